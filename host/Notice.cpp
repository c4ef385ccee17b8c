#include "Notice.h"

#include "ModuleNames.h"

namespace {
const char kCloseQuestion[] =
    "Closing this window will close any windows opened by the screensaver. Are you sure you want to proceed?";
}

LRESULT zkCloseSaverDlg::OnInitDialog(WPARAM, LPARAM) {
    SetWindowTextA(hwnd, DisplayName);
    return 1;
}

LRESULT zkCloseSaverDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    WORD command = LOWORD(wParam);
    if ((command == IDOK || command == IDCANCEL) &&
        MessageBoxA(hwnd, kCloseQuestion, DisplayName, MB_YESNO | MB_ICONINFORMATION) == IDYES) {
        DestroyWindow(hwnd);
        hwnd = nullptr;
        PostMessageA(owner, WM_CLOSE, 0, 0);
    }
    return OnDefault(WM_COMMAND, wParam, lParam);
}

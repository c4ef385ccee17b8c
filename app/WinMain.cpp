// The runtime's entry: find our own names, parse the switch, run one mode.
#include <windows.h>

#include <new>

#include "CSAVER.h"
#include "CommandLine.h"
#include "ModuleNames.h"
#include "RunModes.h"
#include "resource.h"
#include "zkSaver.h"

namespace {

// Settings mode until the settings dialog class is built: the dialog
// template with its title, closed by OK or Cancel.
INT_PTR CALLBACK PlainSettingsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        SetWindowTextA(dialog, DisplayName);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

void RunConfigure(HINSTANCE instance, const SaverArgs& args) {
    DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_SETTINGS), args.parentWindow, PlainSettingsProc, 0);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    InitModuleNames();
    SaverArgs args;
    // The C runtime's argument text has every blank and tab after the program
    // name removed; the switch grammar tells a leading tab from a blank.
    ParseCommandLine(ArgumentText(GetCommandLineA()), args);
    switch (static_cast<unsigned>(args.mode)) {
    case ModeFullScreen:
    case ModePreview:
        if (zkSaver* saver = new (std::nothrow) zkSaver) {
            saver->Run(args, instance, showCommand);
            delete saver;
        }
        break;
    case ModeChangePassword:
        ChangePassword(args);
        break;
    default:
        RunConfigure(instance, args);
        break;
    }
    return 0;
}

// The desktop's password gate before a full-screen saver closes, and the
// password change of password mode. Both dialogs belong to system components.
#include <cstring>

#include "CSAVER.h"
#include "Registry.h"
#include "SystemProc.h"
#include "Text.h"
#include "UniqueHandle.h"

namespace {}  // namespace

UniqueModule LoadSystemLibrary(const char* fileName) {
    char path[MAX_PATH];
    UINT length = GetSystemDirectoryA(path, sizeof path);
    if (length == 0 || length >= sizeof path) return UniqueModule();
    if (!str::Append(path, "\\") || !str::Append(path, fileName)) return UniqueModule();
    return UniqueModule(LoadLibraryA(path));
}

int ReadPasswordPolicy() {
    HKEY key = nullptr;
    const UniqueRegKey desktop(RegKeyOpen(key, HKEY_CURRENT_USER, "Control Panel\\Desktop"));
    if (!desktop) return 0;
    char secure[32];
    RegGetString(key, "ScreenSaverIsSecure", "0", secure, sizeof secure);
    const DWORD usePassword = RegGetDword(key, "ScreenSaveUsePassword", 0);
    return (usePassword == 0 && std::strcmp(secure, "0") == 0) ? 0 : 1;
}

int CSAVER::VerifyPassword() {
    if (!passwordRequired) return 1;
    // A question (or another dialog of ours) is up already: refuse this close.
    if (dialogActive) return 0;
    dialogActive = 1;
    int result = 1;  // without the component the close is allowed
    if (const UniqueModule library = LoadSystemLibrary("PASSWORD.CPL")) {
        using VerifyFn = BOOL(WINAPI*)(HWND);
        if (auto verify = ProcIn<VerifyFn>(library.get(), "VerifyScreenSavePwd")) result = verify(hwnd);
    }
    dialogActive = 0;
    return result;
}

void ChangePassword(const SaverArgs& args) {
    const UniqueModule library = LoadSystemLibrary("MPR.DLL");
    if (!library) return;
    using ChangeFn = DWORD(WINAPI*)(LPCSTR, HWND, DWORD, LPVOID);
    if (auto change = ProcIn<ChangeFn>(library.get(), "PwdChangePasswordA"))
        change("SCRSAVE", args.parentWindow ? args.parentWindow : GetForegroundWindow(), 0, nullptr);
}

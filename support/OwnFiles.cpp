#include "OwnFiles.h"

#include "SystemProc.h"

namespace {

using Disable = BOOL(WINAPI*)(void**);
using Revert = BOOL(WINAPI*)(void*);

// Loaded at run time: 32-bit Windows XP has neither call.
template <typename Function>
Function KernelCall(const char* name) {
    return ProcIn<Function>(GetModuleHandleA("kernel32.dll"), name);
}

}  // namespace

OwnFileView::OwnFileView(bool wanted) {
    if (!wanted) return;
    DWORD saved = GetLastError();
    if (auto disable = KernelCall<Disable>("Wow64DisableWow64FsRedirection")) off_ = disable(&previous_) != 0;
    SetLastError(saved);
}

// The caller reads the error of the open it made inside.
OwnFileView::~OwnFileView() {
    if (!off_) return;
    DWORD saved = GetLastError();
    if (auto revert = KernelCall<Revert>("Wow64RevertWow64FsRedirection")) revert(previous_);
    SetLastError(saved);
}

namespace own {

DWORD ReadText(const char* section, const char* key, const char* fallback, char* out, DWORD size, const char* file) {
    const OwnFileView view;
    return GetPrivateProfileStringA(section, key, fallback, out, size, file);
}

UINT ReadNumber(const char* section, const char* key, int fallback, const char* file) {
    const OwnFileView view;
    return GetPrivateProfileIntA(section, key, fallback, file);
}

bool WriteText(const char* section, const char* key, const char* text, const char* file) {
    const OwnFileView view;
    return WritePrivateProfileStringA(section, key, text, file) != 0;
}

}  // namespace own

#include "CDLG.h"

#include <cstdlib>
#include <cstring>

#include "PathText.h"
#include "Text.h"

CDLG::~CDLG() {
    FreeBindings();
    SetHelp(nullptr, nullptr);
}

LRESULT CDLG::OnContextMenu(WPARAM wParam, LPARAM) {
    if (helpFile && helpIds)
        WinHelpA(reinterpret_cast<HWND>(wParam), helpFile, HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(helpIds));
    return 0;
}

LRESULT CDLG::OnHelp(WPARAM, LPARAM lParam) {
    if (!helpFile || !helpIds) return 0;
    const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
    WinHelpA(static_cast<HWND>(info->hItemHandle), helpFile, HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(helpIds));
    return 1;
}

LRESULT CDLG::OnDefault(UINT, WPARAM, LPARAM) { return 0; }

LRESULT CDLG::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) return OnInitDialog(wParam, lParam);
    return CWIN::Dispatch(message, wParam, lParam);
}

LRESULT CDLG::OnInitDialog(WPARAM, LPARAM) { return 1; }

INT_PTR CDLG::RunModal(CDLG* object, HINSTANCE instance, const char* templateName, HWND parent) {
    return DialogBoxParamA(instance, templateName, parent, DialogProc, reinterpret_cast<LPARAM>(object));
}

HWND CDLG::CreateModeless(CDLG* object, HINSTANCE instance, const char* templateName, HWND parent) {
    return CreateDialogParamA(instance, templateName, parent, DialogProc, reinterpret_cast<LPARAM>(object));
}

HWND CDLG::CreateFromTemplate(CDLG* object, HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND parent) {
    return CreateDialogIndirectParamA(instance, dialogTemplate, parent, DialogProc, reinterpret_cast<LPARAM>(object));
}

INT_PTR CALLBACK CDLG::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    CDLG* object;
    if (message == WM_INITDIALOG) {
        object = reinterpret_cast<CDLG*>(lParam);
        if (object) object->hwnd = dialog;
        SetWindowLongA(dialog, DWL_USER, reinterpret_cast<LONG>(object));
    } else {
        // Messages before WM_INITDIALOG (WM_SETFONT) reach no handler.
        object = reinterpret_cast<CDLG*>(GetWindowLongA(dialog, DWL_USER));
    }
    INT_PTR result = object ? object->Dispatch(message, wParam, lParam) : 0;
    if (message == WM_DESTROY) {
        SetWindowLongA(dialog, DWL_USER, 0);
        if (object) object->hwnd = nullptr;
    }
    return result;
}

int CDLG::SetHelp(const char* helpFileName, const DWORD* helpTable) {
    if (!helpFileName || !helpTable) {
        std::free(helpIds);
        helpIds = nullptr;
        std::free(helpFile);
        helpFile = nullptr;
        return 1;
    }
    char path[kMaxPath];
    if (*helpFileName) {
        str::Copy(path, helpFileName);
    } else {
        DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
        if (length >= sizeof path) length = sizeof path - 1;
        path[length] = '\0';
        // The extension is replaced at the last '.' of the whole path.
        char* dot = std::strrchr(path, '.');
        if (dot) *dot = '\0';
        str::Append(path, ".hlp");
    }

    std::free(helpFile);
    helpFile = static_cast<char*>(std::malloc(std::strlen(path) + 1));
    if (!helpFile) return 0;
    std::strcpy(helpFile, path);

    size_t count = 0;
    while (helpTable[count] != 0) count += 2;
    count += 2;  // the end pair
    std::free(helpIds);
    helpIds = static_cast<DWORD*>(std::malloc(count * sizeof(DWORD)));
    if (!helpIds) return 0;
    std::memcpy(helpIds, helpTable, count * sizeof(DWORD));
    return 1;
}

void CDLG::FreeBindings() {
    std::free(bindings);
    bindings = nullptr;
    bindingCount = 0;
}

/*
 * Binds a dialog window to its CDLG object and passes its messages to the virtual handlers. The
 * creating functions send the object's address along as the init parameter; DialogProc stores it
 * in the window at WM_INITDIALOG and looks it up for later messages. The caller keeps ownership,
 * and the object must outlive the window.
 */
#include "CDLG.h"

LRESULT CDLG::OnContextMenu(WPARAM, LPARAM) { return 0; }
LRESULT CDLG::OnHelp(WPARAM, LPARAM) { return 0; }

LRESULT CDLG::OnDefault(UINT, WPARAM, LPARAM) { return 0; }

LRESULT CDLG::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_INITDIALOG has no row in the message table, so it is routed before the base class sees
    // it.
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
        // The address is kept in a LONG, which holds a whole pointer only in a 32-bit build.
        SetWindowLongA(dialog, DWL_USER, reinterpret_cast<LONG>(object));
    } else {
        // Messages before WM_INITDIALOG (WM_SETFONT) reach no handler.
        object = reinterpret_cast<CDLG*>(GetWindowLongA(dialog, DWL_USER));
    }
    INT_PTR result = object ? object->Dispatch(message, wParam, lParam) : 0;
    // Unbinding comes after Dispatch, so OnDestroy can still use hwnd. The object is touched once
    // more here, so no handler may delete it during WM_DESTROY.
    if (message == WM_DESTROY) {
        SetWindowLongA(dialog, DWL_USER, 0);
        if (object) object->hwnd = nullptr;
    }
    return result;
}

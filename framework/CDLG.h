#pragma once
// Dialog boxes as CWIN objects: the dialog's messages reach the same slots,
// plus OnInitDialog in slot 47. The dialog manager does the default
// processing, so OnDefault returns 0 here.
#include "CWIN.h"

class CDLG : public CWIN {
public:
    CDLG() = default;

    // No dialog of ours carries help: F1 and the context menu are answered
    // here and open nothing.
    LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam) override;            // 4
    LRESULT OnHelp(WPARAM wParam, LPARAM lParam) override;                   // 12
    LRESULT OnDefault(UINT message, WPARAM wParam, LPARAM lParam) override;  // 43
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override;   // 46
    virtual LRESULT OnInitDialog(WPARAM wParam, LPARAM lParam);              // 47

    // Modal from a template resource: the value passed to EndDialog (-1 when
    // the dialog could not be made).
    static INT_PTR RunModal(CDLG* object, HINSTANCE instance, const char* templateName, HWND parent);
    // Modeless from a template resource or from a template in memory: the
    // dialog window, or null.
    static HWND CreateModeless(CDLG* object, HINSTANCE instance, const char* templateName, HWND parent);
    static HWND CreateFromTemplate(CDLG* object, HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND parent);
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
};

// The base of a saver's settings dialog; it adds nothing to CDLG.
class CSAVERDLG : public CDLG {};

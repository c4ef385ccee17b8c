#pragma once
// The modeless notice that keeps the saver alive while what the Execute
// command opened is in use.
#include "CDLG.h"

class zkCloseSaverDlg : public CDLG {
public:
    explicit zkCloseSaverDlg(HWND ownerWindow) : owner(ownerWindow) {}

    HWND owner;  // the saver window: gets WM_CLOSE when the notice is dismissed

    LRESULT OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnInitDialog(WPARAM wParam, LPARAM lParam) override;
};

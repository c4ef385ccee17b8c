#pragma once
// The settings dialog: the package's picture, OK and Cancel, and the sound
// choice in the form the package's flags select.
#include <windows.h>

#include "CDLG.h"
#include "DibWin32.h"
#include "zkPak.h"

class zkSaverDlg : public CSAVERDLG {
public:
    zkSaverDlg();
    ~zkSaverDlg() override;

    LRESULT OnCommand(WPARAM wParam, LPARAM lParam) override;   // 3
    LRESULT OnDrawItem(WPARAM wParam, LPARAM lParam) override;  // 6
    LRESULT OnDestroy(WPARAM wParam, LPARAM lParam) override;   // 8
    LRESULT OnInitDialog(WPARAM wParam, LPARAM lParam) override;

    // Loads the package picture (or the default one) and fits it to the
    // display's colours; no pixels in picture when that fails.
    void PreparePicture();
    // Gives back the picture, the quantiser's storage and the palette; safe
    // to call again or before any preparation.
    void FreePicture();

    cDib picture;
    cQuantizer quantizer;
    HPALETTE gdiPalette = nullptr;
    zkPak pak;

private:
    void FitLayout();
    void ShowSoundForm();
    void ReadSoundForm();
};

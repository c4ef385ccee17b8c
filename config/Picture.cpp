// The settings dialog's picture: loaded from the package or the resources,
// fitted to the display's colours once, drawn unscaled in the owner-drawn button.
#include <cstring>

#include "ModuleNames.h"
#include "OwnFiles.h"
#include "resource.h"
#include "zkSaverDlg.h"

void zkSaverDlg::PreparePicture() {
    std::memset(&picture, 0, sizeof picture);
    std::memset(&quantizer, 0, sizeof quantizer);
    gdiPalette = nullptr;

    if (pak.pictureOffset != 0) {
        int loaded = DIBERR_READ;
        {
            UniqueImageFile file;
            {
                const OwnFileView view;
                file.reset(FileOpenRead(RuntimePath, GENERIC_READ, FILE_SHARE_READ));
            }
            if (!file) return;
            if (FileSeek(file.get(), static_cast<LONG>(pak.pictureOffset), FILE_BEGIN) != INVALID_SET_FILE_POINTER)
                loaded = DibLoadFromHandle(&picture, file.get());
        }
        if (loaded != DIBERR_NONE) {
            DibFree(&picture);
            return;
        }
    } else {
        HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongA(hwnd, GWL_HINSTANCE));
        if (DibLoadResource(&picture, instance, MAKEINTRESOURCEA(IDB_DEFAULT_PICTURE)) != DIBERR_NONE) {
            DibFree(&picture);
            return;
        }
    }

    // Above 256 colours (or without memory for the tree) the picture is shown
    // with its own colours.
    if (QuantInit(&quantizer, 0, 0) != 0) return;

    int err = 0;
    // The loader takes no depth above 8 bits but 24: the ditherer reads it as it is.
    if (picture.header.biBitCount > 8) {
        err = QuantAddDib(&quantizer, &picture);
        if (err == 0 && !QuantBuildPalette(&quantizer, 0, 1)) err = 1;
        if (err == 0) {
            cDitherer ditherer;
            std::memset(&ditherer, 0, sizeof ditherer);
            err = DitherInit(&ditherer, &quantizer, 6, 6, 6, 2);
            if (err == 0) err = DitherDib(&ditherer, &picture);
            DitherFree(&ditherer);
        }
    } else if (!QuantAddColorTable(&quantizer, picture.fileColors, static_cast<int>(DibColorCount(&picture)), 0)) {
        err = 1;
    }

    if (err == 0) {
        gdiPalette = CreatePalette(quantizer.palette);
        // Without a palette the picture keeps its colour table.
        if (gdiPalette) DibUsePaletteIndices(&picture);
    } else {
        // No half-converted picture is shown.
        FreePicture();
    }
}

void zkSaverDlg::FreePicture() {
    QuantFree(&quantizer);
    DibFree(&picture);
    if (gdiPalette) {
        DeleteObject(gdiPalette);
        gdiPalette = nullptr;
    }
}

LRESULT zkSaverDlg::OnDrawItem(WPARAM, LPARAM lParam) {
    if (!picture.bits) return 0;
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    // Every paint draws the same: no focus rectangle, no pushed look.
    const SelectedPalette palette(item->hDC, gdiPalette, FALSE);
    if (gdiPalette) RealizePalette(item->hDC);
    DibDraw(&picture, item->hDC, 0, 0, nullptr, SRCCOPY);
    return 0;
}

// The settings dialog's picture as the screen shows it, on a 256-colour
// palette display and on a true-colour one. The dialog runs in this process,
// so the test can look while it is up. On Wine's 8-bit display a window's own
// surface has a fixed colour table and never shows a realized palette; only
// the screen's device context does. There the dialog's own WM_DRAWITEM
// answer is sent a DRAWITEMSTRUCT for the screen's context at the button's
// place, and the pixels it leaves are read back from the screen.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "CDLG.h"
#include "ModuleNames.h"
#include "SaverFile.h"
#include "TestDir.h"
#include "TestProcess.h"
#include "Text.h"
#include "resource.h"
#include "zkSaverDlg.h"

namespace {

// What the timer saw while the dialog was up.
struct Seen {
    Picture screen;                     // the picture button's top-left, the picture's size
    Picture expected;                   // the same area as the prepared picture says it should look
    std::vector<PALETTEENTRY> palette;  // the dialog's palette, empty when it made none
    int bitCount = 0;                   // the prepared picture's depth
    DWORD ticks = 0;
};

zkSaverDlg* running;
Seen seen;
DWORD started;

COLORREF Rgb(const PALETTEENTRY& e) { return RGB(e.peRed, e.peGreen, e.peBlue); }

// The prepared picture's pixel (x, y), top row first, through the palette in
// index mode or through its own colour table otherwise.
COLORREF PreparedColour(const cDib& dib, const std::vector<PALETTEENTRY>& palette, int x, int y) {
    const uint8_t* row = dib.bits + static_cast<size_t>(dib.header.biHeight - 1 - y) * dib.stride;
    if (dib.header.biBitCount == 24) return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    uint8_t index = row[x];  // 8-bit here: the dialog makes nothing smaller on these displays
    if (dib.colorUse == DIB_PAL_COLORS) return index < palette.size() ? Rgb(palette[index]) : CLR_INVALID;
    const RGBQUAD& c = dib.fileColors[index];
    return RGB(c.rgbRed, c.rgbGreen, c.rgbBlue);
}

// The screen's pixels one by one from its own device context.
Picture ScreenPixels(const RECT& r) {
    Picture picture;
    picture.width = r.right - r.left;
    picture.height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) picture.pixels.push_back(GetPixel(screen, x, y));
    ReleaseDC(nullptr, screen);
    return picture;
}

size_t Differences(const Picture& a, const Picture& b) {
    if (a.pixels.size() != b.pixels.size()) return a.pixels.size() + b.pixels.size();
    size_t wrong = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) wrong += a.pixels[i] != b.pixels[i];
    return wrong;
}

// Looks until the screen shows the prepared picture (or 10 s have passed),
// then closes the dialog.
void CALLBACK Look(HWND, UINT, UINT_PTR id, DWORD) {
    HWND dialog = running->hwnd;
    const cDib& dib = running->picture;
    // A palette is realized as the foreground one only for the foreground window.
    if (GetForegroundWindow() != dialog) SetForegroundWindow(dialog);
    seen = Seen{};
    if (running->gdiPalette) {
        seen.palette.resize(256);
        seen.palette.resize(GetPaletteEntries(running->gdiPalette, 0, 256, seen.palette.data()));
    }
    seen.bitCount = dib.header.biBitCount;
    if (dib.bits) {
        RECT button = ControlRect(dialog, 100);
        const int width = dib.header.biWidth, height = dib.header.biHeight;
        if (running->gdiPalette) {
            HDC screen = GetDC(nullptr);
            SetViewportOrgEx(screen, button.left, button.top, nullptr);
            DRAWITEMSTRUCT item{};
            item.CtlType = ODT_BUTTON;
            item.CtlID = 100;
            item.itemAction = ODA_DRAWENTIRE;
            item.hwndItem = GetDlgItem(dialog, 100);
            item.hDC = screen;
            GetClientRect(item.hwndItem, &item.rcItem);
            SendMessageA(dialog, WM_DRAWITEM, 100, reinterpret_cast<LPARAM>(&item));
            GdiFlush();
            SetViewportOrgEx(screen, 0, 0, nullptr);
            ReleaseDC(nullptr, screen);
        }
        seen.screen = ScreenPixels(RECT{button.left, button.top, button.left + width, button.top + height});
        seen.expected.width = width;
        seen.expected.height = height;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) seen.expected.pixels.push_back(PreparedColour(dib, seen.palette, x, y));
    }
    seen.ticks = GetTickCount() - started;
    if (dib.bits && Differences(seen.screen, seen.expected) != 0 && seen.ticks < kPatienceMs)
        return;  // not painted yet
    KillTimer(nullptr, id);
    EndDialog(dialog, IDOK);
}

// Runs the settings dialog of a saver carrying `picture` (none: the default)
// in this process and returns what the screen showed.
Seen RunDialog(const TestDir& dir, const std::string& picture) {
    std::string saver = dir / "Blue Sea.scr";
    PackageTrailer trailer;
    trailer.settingsFlags = ThreeWaySound;
    EXPECT_TRUE(WriteSaver(saver, trailer, picture));
    str::Copy(RuntimePath, saver.c_str());
    str::Copy(DisplayName, "Blue Sea");
    zkSaverDlg dialog;
    running = &dialog;
    started = GetTickCount();
    UINT_PTR timer = SetTimer(nullptr, 0, 200, Look);
    EXPECT_EQ(IDOK, CDLG::RunModal(&dialog, GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SETTINGS), nullptr));
    KillTimer(nullptr, timer);
    running = nullptr;
    EXPECT_EQ(nullptr, dialog.gdiPalette) << "closing gives the palette back";
    EXPECT_EQ(nullptr, dialog.picture.bits);
    return seen;
}

bool PaletteDisplay() {
    HDC screen = GetDC(nullptr);
    bool palette = (GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) && GetDeviceCaps(screen, SIZEPALETTE) == 256;
    ReleaseDC(nullptr, screen);
    return palette;
}

std::vector<PALETTEENTRY> SystemPalette() {
    std::vector<PALETTEENTRY> system(256);
    HDC screen = GetDC(nullptr);
    GetSystemPaletteEntries(screen, 0, 256, system.data());
    ReleaseDC(nullptr, screen);
    return system;
}

std::string Picture88() { return Bmp8(298, 194, Table88(), Pattern88); }

TEST(OnThePaletteDisplay, DefaultPictureIsDitheredKeepingTheReservedColours) {
    ASSERT_TRUE(PaletteDisplay()) << "run on the 8-bit display";
    TestDir dir("dialogpalette");
    std::vector<PALETTEENTRY> system = SystemPalette();
    Seen s = RunDialog(dir, "");
    EXPECT_EQ(8, s.bitCount);
    ASSERT_EQ(256u, s.palette.size());
    for (int i = 0; i < 256; ++i) {  // the 20 reserved colours sit at both ends
        if (i >= 10 && i < 246) continue;
        EXPECT_EQ(Rgb(system[i]), Rgb(s.palette[i])) << "reserved entry " << i;
    }
    ASSERT_EQ(300, s.screen.width);
    ASSERT_EQ(175, s.screen.height);
    EXPECT_EQ(0u, Differences(s.screen, s.expected)) << "after " << s.ticks << " ms";
    // The picture shows many quantised colours, more than the 20 reserved
    // ones (a palette realized in the background maps it to about 12).
    std::set<COLORREF> colours(s.screen.pixels.begin(), s.screen.pixels.end());
    EXPECT_GT(colours.size(), 40u);
}

TEST(OnThePaletteDisplay, EightBitPictureGetsExactlyItsColours) {
    ASSERT_TRUE(PaletteDisplay()) << "run on the 8-bit display";
    TestDir dir("dialogpalette");
    Seen s = RunDialog(dir, Picture88());
    EXPECT_EQ(8, s.bitCount);
    const std::vector<COLORREF> table = Table88();
    ASSERT_EQ(88u, s.palette.size());
    for (int i = 0; i < 88; ++i) EXPECT_EQ(table[i], Rgb(s.palette[i])) << "entry " << i;
    Picture expected = DecodeBmp(Picture88());
    EXPECT_EQ(0u, Differences(s.screen, expected)) << "after " << s.ticks << " ms";
    EXPECT_EQ(0u, Differences(s.expected, expected)) << "pixel i must draw with entry i";
}

TEST(OnATrueColourDisplay, PicturesAreShownWithoutAPalette) {
    ASSERT_FALSE(PaletteDisplay()) << "run on the 24-bit display";
    TestDir dir("dialogpalette");
    const struct {
        const char* what;
        std::string picture;
        int bitCount;
    } rows[] = {{"the default picture", "", 24}, {"an 8-bit package picture", Picture88(), 8}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Seen s = RunDialog(dir, row.picture);
        EXPECT_TRUE(s.palette.empty());
        EXPECT_EQ(row.bitCount, s.bitCount) << "shown as loaded";
        ASSERT_FALSE(s.screen.pixels.empty());
        EXPECT_EQ(0u, Differences(s.screen, s.expected)) << "after " << s.ticks << " ms";
        if (!row.picture.empty()) {
            EXPECT_EQ(0u, Differences(s.screen, DecodeBmp(row.picture)));
        }
    }
}

}  // namespace

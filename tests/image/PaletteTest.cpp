// The palette paths on a real 256-colour palette display (Wine on an 8-bit
// X server): the screen's facts, palettes that keep the reserved colours,
// and pictures drawn through a realized palette, read back from the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DibWin32.h"
#include "Fixtures.h"
#include "TestBmp.h"

namespace {

bool Same(const PALETTEENTRY& a, const PALETTEENTRY& b) {
    return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue;
}

TEST(PaletteTest, ScreenIsAPaletteDisplayWithReservedColours) {
    EXPECT_EQ(256, DeviceColorCount());
    cDisplay display;
    DisplayQuery(&display);
    EXPECT_TRUE(display.hasPalette);
    EXPECT_EQ(20, display.reservedCount);

    int reserved = 0;
    LOGPALETTE* palette = NewLogPalette(1, 0, &reserved);
    ASSERT_NE(nullptr, palette);
    EXPECT_EQ(256, palette->palNumEntries);
    EXPECT_EQ(20, reserved);
    PALETTEENTRY system[256];
    HDC screen = GetDC(nullptr);
    ASSERT_EQ(256u, GetSystemPaletteEntries(screen, 0, 256, system));
    ReleaseDC(nullptr, screen);
    for (int i = 0; i < 256; ++i) EXPECT_TRUE(Same(system[i], palette->palPalEntry[i])) << i;
    // The first and last reserved entries are black and white.
    EXPECT_TRUE(Same(PALETTEENTRY{0, 0, 0, 0}, palette->palPalEntry[0]));
    EXPECT_TRUE(Same(PALETTEENTRY{255, 255, 255, 0}, palette->palPalEntry[255]));
    MemFree(palette);

    cQuantizer q{};
    ASSERT_EQ(0, QuantInit(&q, 0, 0));
    EXPECT_EQ(4u, q.depth);
    QuantFree(&q);
}

// Draws a picture in index mode through `palette` onto the screen and counts
// the pixels whose screen colour is not the palette entry of their index.
// The screen's own device context is used: Wine 8 gives each window an 8-bit
// surface with a fixed colour table, so a window's pixels never show a
// realized palette, while the screen's do.
int DrawAndCountWrong(cDib* dib, HPALETTE palette, const LOGPALETTE* entries) {
    const int width = dib->header.biWidth, height = dib->header.biHeight;
    struct ScreenDC {
        HDC dc_ = GetDC(nullptr);
        ~ScreenDC() { ReleaseDC(nullptr, dc_); }
        HDC dc() const { return dc_; }
    } window;
    HPALETTE previous = SelectPalette(window.dc(), palette, FALSE);
    EXPECT_GT(RealizePalette(window.dc()), 0u);
    EXPECT_EQ(height, DibDraw(dib, window.dc(), 0, 0, nullptr, SRCCOPY));
    GdiFlush();
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            COLORREF c = GetPixel(window.dc(), x, y);
            const PALETTEENTRY& e = entries->palPalEntry[PixelIndex(*dib, x, height - 1 - y)];
            if (GetRValue(c) != e.peRed || GetGValue(c) != e.peGreen || GetBValue(c) != e.peBlue) {
                if (++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " shows " << std::hex << c << ", entry has "
                                  << int(e.peRed) << " " << int(e.peGreen) << " " << int(e.peBlue);
            }
        }
    }
    SelectPalette(window.dc(), previous, FALSE);
    return wrong;
}

TEST(PaletteTest, TrueColourPhotographIsDitheredKeepingTheReservedColours) {
    cDib dib{};
    ASSERT_EQ(0, DibLoadFile(&dib, FixturePath("rose24.bmp").c_str()));
    cQuantizer q{};
    ASSERT_EQ(0, QuantInit(&q, 0, 0));
    ASSERT_EQ(0, QuantAddDib(&q, &dib));
    LOGPALETTE* entries = QuantBuildPalette(&q, 0, 1);
    ASSERT_NE(nullptr, entries);
    ASSERT_EQ(256, entries->palNumEntries);
    PALETTEENTRY system[256];
    HDC screen = GetDC(nullptr);
    GetSystemPaletteEntries(screen, 0, 256, system);
    ReleaseDC(nullptr, screen);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(Same(system[i], entries->palPalEntry[i])) << i;
    for (int i = 246; i < 256; ++i) EXPECT_TRUE(Same(system[i], entries->palPalEntry[i])) << i;

    ASSERT_EQ(0, DibExpandTo24(nullptr, &dib));
    cDitherer d{};
    ASSERT_EQ(0, DitherInit(&d, &q, 6, 6, 6, 2));
    ASSERT_EQ(0, DitherDib(&d, &dib));
    DitherFree(&d);
    ASSERT_EQ(8, dib.header.biBitCount);

    HPALETTE palette = CreatePalette(entries);
    ASSERT_NE(nullptr, palette);
    DibUsePaletteIndices(&dib);
    EXPECT_EQ(0, DrawAndCountWrong(&dib, palette, entries));
    DeleteObject(palette);
    QuantFree(&q);
    DibFree(&dib);
}

TEST(PaletteTest, PaletteFromAColourTableDrawsPixelIWithEntryI) {
    // 88 table colours, none of them a reserved colour, each pixel its own index.
    TestBmp bmp;
    bmp.width = 22;
    bmp.height = 8;
    bmp.clrUsed = 88;
    for (int i = 0; i < 88; ++i)
        bmp.table.insert(bmp.table.end(), {static_cast<uint8_t>(30 + i * 2), static_cast<uint8_t>(200 - i),
                                           static_cast<uint8_t>(i * 37 % 200 + 20), 0});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 24; ++x) bmp.pixels.push_back(static_cast<uint8_t>(x < 22 ? (y * 22 + x * 5) % 88 : 0));
    std::vector<uint8_t> bytes = bmp.File();
    cDib dib{};
    ASSERT_EQ(0, DibLoadFileFromBytes(&dib, bytes.data(), bytes.size(), nullptr));

    cQuantizer q{};
    ASSERT_EQ(0, QuantInit(&q, 0, 0));
    LOGPALETTE* entries = QuantAddColorTable(&q, dib.fileColors, static_cast<int>(DibColorCount(&dib)), 0);
    ASSERT_NE(nullptr, entries);
    ASSERT_EQ(88, entries->palNumEntries);
    for (int i = 0; i < 88; ++i) {
        EXPECT_EQ(dib.fileColors[i].rgbRed, entries->palPalEntry[i].peRed);
        EXPECT_EQ(dib.fileColors[i].rgbBlue, entries->palPalEntry[i].peBlue);
    }
    HPALETTE palette = CreatePalette(entries);
    ASSERT_NE(nullptr, palette);
    DibUsePaletteIndices(&dib);
    EXPECT_EQ(static_cast<uint32_t>(DIB_PAL_COLORS), dib.colorUse);
    EXPECT_EQ(0, DrawAndCountWrong(&dib, palette, entries));
    DeleteObject(palette);
    QuantFree(&q);
    DibFree(&dib);
}

}  // namespace

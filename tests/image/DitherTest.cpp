// Error diffusion, the damping table, output depths, the cell cache, and the
// expansion of palette pictures, on fixtures small enough to follow by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "Ditherer.h"
#include "Fixtures.h"
#include "TestBmp.h"
#include "TestPictures.h"

namespace {

cDib Grey24(int width, int height, const std::vector<uint8_t>& values) {
    cDib dib = Blank24(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) std::memset(Pixel24(dib, x, y), values[(y * width + x) % values.size()], 3);
    return dib;
}

// A quantiser holding exactly `entries` as its palette, with its lookup tree.
struct Palette {
    cQuantizer q{};
    explicit Palette(const std::vector<PALETTEENTRY>& entries) {
        std::vector<RGBQUAD> table;
        // RGBQUAD stores blue first and PALETTEENTRY red first, so the channels are passed in
        // reverse.
        for (const PALETTEENTRY& e : entries) table.push_back(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
        QuantInitFor(&q, nullptr, 8, 256);
        QuantAddColorTableFor(&q, nullptr, table.data(), static_cast<int>(table.size()), 0);
        // The table has to be added first: the rebuild works from the entries the quantiser then
        // holds.
        QuantRebuildTree(&q);
    }
    ~Palette() { QuantFree(&q); }
};

// Spreads n greys evenly from black to white in whole-number steps: 16 entries lie 17 apart, while
// 3 give 0, 127 and 255. A single entry is black, and the condition also avoids dividing by zero.
std::vector<PALETTEENTRY> Greys(int n) {
    std::vector<PALETTEENTRY> entries;
    for (int i = 0; i < n; ++i) {
        BYTE v = static_cast<BYTE>(n > 1 ? i * 255 / (n - 1) : 0);
        entries.push_back(PALETTEENTRY{v, v, v, 0});
    }
    return entries;
}

// At level 2 errors up to 130 pass whole and only half of the excess counts: 200 becomes 130 + 70
// / 2 = 165, and 255 becomes 130 + 62 = 192. Negative errors mirror this.
TEST(DitherTest, DampingTable) {
    Palette palette(Greys(2));
    cDitherer d{};
    ASSERT_EQ(0, DitherInit(&d, &palette.q, 6, 6, 6, 2));
    // Six bits for each channel make 2^18 cells.
    EXPECT_EQ(262144, d.cacheSize);
    EXPECT_EQ(0, d.errorLimit[0]);
    EXPECT_EQ(129, d.errorLimit[129]);
    EXPECT_EQ(130, d.errorLimit[130]);
    EXPECT_EQ(130, d.errorLimit[131]);
    EXPECT_EQ(131, d.errorLimit[132]);
    EXPECT_EQ(165, d.errorLimit[200]);
    // Both tables are indexed below zero, so errorLimit and clamp must point inside their storage,
    // not at its start.
    EXPECT_EQ(-192, d.errorLimit[-255]);
    EXPECT_EQ(192, d.errorLimit[255]);
    EXPECT_EQ(0, d.clamp[-256]);
    EXPECT_EQ(255, d.clamp[511]);
    // A fresh cache holds -1, which can't be mistaken for a palette index.
    EXPECT_EQ(-1, d.cache[262143]);

    // Initialising again without a free in between must replace the table. Level 1 passes errors
    // unchanged and level 0 drops them.
    ASSERT_EQ(0, DitherInit(&d, &palette.q, 6, 6, 6, 1));
    for (int e = -255; e <= 255; ++e) ASSERT_EQ(e, d.errorLimit[e]);
    ASSERT_EQ(0, DitherInit(&d, &palette.q, 6, 6, 6, 0));
    for (int e = -255; e <= 255; ++e) ASSERT_EQ(0, d.errorLimit[e]);

    std::vector<int32_t> nine;
    ASSERT_EQ(0, DitherInit(&d, &palette.q, 6, 6, 6, 9));
    for (int e = -255; e <= 255; ++e) nine.push_back(d.errorLimit[e]);
    // The vector starts at error -255, so error e sits at e + 255 and this is the entry for 255.
    EXPECT_LT(nine[255 + 255], 255);  // level 9 damps
    ASSERT_EQ(0, DitherInit(&d, &palette.q, 6, 6, 6, 12));
    for (int e = -255; e <= 255; ++e) ASSERT_EQ(nine[e + 255], d.errorLimit[e]) << e;
    DitherFree(&d);
    // A second free must do no harm.
    DitherFree(&d);
    EXPECT_EQ(nullptr, d.tables);
}

TEST(DitherTest, OutputDepthFollowsThePaletteSize) {
    struct {
        int entries;
        int bits;
    } rows[] = {{256, 8}, {17, 8}, {16, 4}, {3, 4}, {2, 1}, {1, 1}};
    // One or two entries give 1 bit, up to 16 give 4 bits, and more give 8. The row sizes sit on
    // both sides of each limit.
    for (auto row : rows) {
        SCOPED_TRACE(row.entries);
        Palette palette(Greys(row.entries));
        // Five values on a width of five make both rows alike: pixel 4 of row 0 is 255 and pixel 0
        // of row 1 is 0.
        cDib dib = Grey24(5, 2, {0, 60, 130, 200, 255});
        cDitherer d{};
        ASSERT_EQ(0, DitherInit(&d, &palette.q, 6, 6, 6, 0));
        ASSERT_EQ(0, DitherDib(&d, &dib));
        EXPECT_EQ(row.bits, dib.header.biBitCount);
        EXPECT_EQ(DibRowStride(5, row.bits), dib.stride);
        EXPECT_EQ(0u, dib.header.biClrUsed);
        EXPECT_EQ(0u, dib.header.biSizeImage);
        EXPECT_EQ(palette.q.palette->palPalEntry[row.entries - 1].peRed, dib.colors[row.entries - 1].rgbRed);
        EXPECT_EQ(0, std::memcmp(dib.colors, dib.fileColors, sizeof dib.colors));
        // Without damping each pixel is its nearest grey; the brightest is the
        // last entry, black the first (or, with 256 greys, 1, which shares
        // black's leaf).
        EXPECT_EQ(row.entries - 1, PixelIndex(dib, 4, 0));
        EXPECT_EQ(row.entries == 256 ? 1 : 0, PixelIndex(dib, 0, 1));
        DitherFree(&d);
        DibFree(&dib);
    }
}

TEST(DitherTest, TwoEntriesSplitAtASumOf384) {
    // Entries chosen so that nearest-colour search would answer otherwise:
    // the two-entry rule looks only at the sum.
    Palette palette({{200, 200, 200, 0}, {250, 250, 250, 0}});
    cDib dib = Grey24(1, 1, {0});
    // Grey 128 is 72 away from entry 0 and 122 from entry 1, so a nearest search would answer 0.
    // Expecting 1 proves that the sum decides.
    dib.bits[0] = 128, dib.bits[1] = 128, dib.bits[2] = 128;  // sum 384
    cDitherer d{};
    ASSERT_EQ(0, DitherInit(&d, &palette.q, 6, 6, 6, 0));
    ASSERT_EQ(0, DitherDib(&d, &dib));
    EXPECT_EQ(1, PixelIndex(dib, 0, 0));
    DibFree(&dib);
    dib = Grey24(1, 1, {0});
    dib.bits[0] = 128, dib.bits[1] = 128, dib.bits[2] = 127;  // sum 383
    // The same ditherer takes a second picture without another DitherInit.
    ASSERT_EQ(0, DitherDib(&d, &dib));
    EXPECT_EQ(0, PixelIndex(dib, 0, 0));
    DitherFree(&d);
    DibFree(&dib);
}

TEST(DitherTest, OnePixelWideStillDiffusesDownwards) {
    // Grey 100 is below the split: black, error +100. The below share, 5/16
    // of it, lifts the next pixel to 131 (sum 393): white.
    Palette palette(Greys(2));
    for (int level : {0, 1}) {
        SCOPED_TRACE(level);
        cDib dib = Grey24(1, 2, {100});
        cDitherer d{};
        ASSERT_EQ(0, DitherInit(&d, &palette.q, 6, 6, 6, level));
        ASSERT_EQ(0, DitherDib(&d, &dib));
        EXPECT_EQ(0, PixelIndex(dib, 0, 0));
        // At level 0 no error is passed on, so the second pixel keeps its sum of 300 and stays
        // black. The expected index therefore equals the level.
        EXPECT_EQ(level, PixelIndex(dib, 0, 1));
        DitherFree(&d);
        DibFree(&dib);
    }
}

TEST(DitherTest, FourBitsOddWidthKeepsTheLastLowNibble) {
    Palette palette(Greys(16));
    cDib dib = Grey24(3, 1, {0x37, 0xFF, 0x80});
    // Byte 1 of the row (green of pixel 0) becomes the byte of pixels 2 and 3.
    cDitherer d{};
    ASSERT_EQ(0, DitherInit(&d, &palette.q, 6, 6, 6, 0));
    ASSERT_EQ(0, DitherDib(&d, &dib));
    // Pixel 2 fills only the high nibble of byte 1. The low nibble belongs to no pixel and must
    // keep the 7 of the original 0x37.
    EXPECT_EQ(0x07, dib.bits[1] & 0x0F);
    EXPECT_EQ(15, PixelIndex(dib, 1, 0));
    DitherFree(&d);
    DibFree(&dib);
}

TEST(DitherTest, ColoursOfOneCellShareTheFirstLookup) {
    // 0 and 3 share a 6-bit cell; 3 alone would be nearest to entry 1.
    Palette palette({{0, 0, 0, 0}, {3, 3, 3, 0}, {255, 255, 255, 0}});
    cDib dib = Grey24(2, 1, {0, 3});
    cDitherer d{};
    ASSERT_EQ(0, DitherInit(&d, &palette.q, 6, 6, 6, 0));
    ASSERT_EQ(0, DitherDib(&d, &dib));
    EXPECT_EQ(0, PixelIndex(dib, 0, 0));
    EXPECT_EQ(0, PixelIndex(dib, 1, 0));
    DitherFree(&d);
    DibFree(&dib);

    dib = Grey24(1, 1, {3});
    // A new cache has no answer for the cell yet, so 3 is now looked up itself and finds entry 1.
    ASSERT_EQ(0, DitherInit(&d, &palette.q, 6, 6, 6, 0));
    ASSERT_EQ(0, DitherDib(&d, &dib));
    EXPECT_EQ(1, PixelIndex(dib, 0, 0));
    DitherFree(&d);
    DibFree(&dib);
}

// Progress callback: a nonzero return stops the work once the percentage reaches the user value.
int32_t StopAtRow(int32_t percent, uint32_t user) { return percent >= static_cast<int32_t>(user); }

TEST(DitherTest, CancelAndCallbackStopWithThe24BitHeader) {
    Palette palette(Greys(4));
    cDib dib = Grey24(4, 4, {10, 90});
    dib.transparent = 1;
    cDitherer d{};
    ASSERT_EQ(0, DitherInit(&d, &palette.q, 6, 6, 6, 2));
    dib.cancel = 1;
    EXPECT_EQ(DIBERR_CANCELLED, DitherDib(&d, &dib));
    EXPECT_EQ(24, dib.header.biBitCount);
    // The transparent flag is cleared even when the run is cancelled.
    EXPECT_EQ(0u, dib.transparent);
    dib.cancel = 0;
    d.progressProc = StopAtRow;
    d.progressUser = 50;
    EXPECT_EQ(DIBERR_CANCELLED, DitherDib(&d, &dib));
    // Row 2 of 4 is 50 percent, the first value at which the callback stops.
    EXPECT_EQ(2, dib.progress);
    EXPECT_EQ(24, dib.header.biBitCount);
    dib.header.biBitCount = 8;
    // The callback is still set, yet the format code is expected, so the depth has to be checked
    // before any row is reported.
    EXPECT_EQ(DIBERR_FORMAT, DitherDib(&d, &dib));
    DitherFree(&d);
    DibFree(&dib);
}

TEST(DitherTest, RealPhotographConvertsInPlace) {
    std::vector<uint8_t> bytes = ReadFixture("rose24.bmp");
    cDib dib{};
    ASSERT_EQ(0, DibLoadFileFromBytes(&dib, bytes.data(), bytes.size(), nullptr));
    const int width = dib.header.biWidth, height = dib.header.biHeight;
    // Dithering overwrites the pixels and changes the stride, so both are kept for the comparisons
    // below.
    std::vector<uint8_t> original(dib.bits, dib.bits + uint64_t{dib.stride} * height);
    const uint32_t stride24 = dib.stride;

    cDisplay display{};
    display.colorCount = 256;
    display.hasPalette = 1;
    display.reservedCount = 20;
    // A red ramp makes kept entries easy to recognise: system entry i is (i, 0, 0).
    for (int i = 0; i < 256; ++i) display.systemPalette[i] = PALETTEENTRY{static_cast<BYTE>(i), 0, 0, 0};
    cQuantizer q{};
    ASSERT_EQ(0, QuantInitFor(&q, &display, 0, 0));
    ASSERT_EQ(0, QuantAddDib(&q, &dib));
    ASSERT_NE(nullptr, QuantBuildPaletteFor(&q, &display, 0, 1));
    cDitherer d{};
    ASSERT_EQ(0, DibExpandTo24(nullptr, &dib));  // already 24 bits: nothing to do
    EXPECT_EQ(0, std::memcmp(original.data(), dib.bits, original.size()));
    ASSERT_EQ(0, DitherInit(&d, &q, 6, 6, 6, 0));
    ASSERT_EQ(0, DitherDib(&d, &dib));
    ASSERT_EQ(8, dib.header.biBitCount);
    // Entry 5 is among the reserved ones at the low end, so it must still be the system's (5, 0,
    // 0).
    EXPECT_EQ(0, dib.colors[5].rgbGreen);
    EXPECT_EQ(5, dib.colors[5].rgbRed);

    // Without damping the result is each pixel's cell looked up once, in
    // order: replaying that on the kept original shows that no source byte
    // was overwritten before it was read.
    std::map<int, int> cells;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &original[y * stride24 + 3 * x];
            // Red fills bits 0 to 5, green 6 to 11 and blue 12 to 17, the pixel bytes being blue,
            // green, red. Red 255 with green 4 and blue 0 gives 63 + 64 = 127.
            int cell = (p[2] >> 2) | (p[1] >> 2) << 6 | (p[0] >> 2) << 12;
            auto found = cells.find(cell);
            // Only the first colour met in a cell is looked up, so this loop must visit pixels in
            // the same order as DitherDib.
            if (found == cells.end()) found = cells.emplace(cell, QuantNearest(&q, p[2], p[1], p[0])).first;
            ASSERT_EQ(found->second, PixelIndex(dib, x, y)) << x << "," << y;
        }
    }
    DitherFree(&d);
    DibFree(&dib);

    // With the system's damping the picture stays close to the photograph.
    ASSERT_EQ(0, DibLoadFileFromBytes(&dib, bytes.data(), bytes.size(), nullptr));
    ASSERT_EQ(0, DitherInit(&d, &q, 6, 6, 6, 2));
    ASSERT_EQ(0, DitherDib(&d, &dib));
    long total = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &original[y * stride24 + 3 * x];
            const RGBQUAD& c = dib.colors[PixelIndex(dib, x, y)];
            total += std::abs(c.rgbBlue - p[0]) + std::abs(c.rgbGreen - p[1]) + std::abs(c.rgbRed - p[2]);
        }
    // The mean difference per channel must stay under 12 of 255. The 3.0 makes the division a
    // floating-point one.
    EXPECT_LT(total / (3.0 * width * height), 12.0);
    DitherFree(&d);
    DibFree(&dib);
    QuantFree(&q);
}

TEST(DitherTest, ExpandTo24LikeImageMagick) {
    for (const char* name : {"rose8", "rose4", "rose1", "rle4"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = ReadFixture(std::string(name) + ".bmp");
        std::vector<uint8_t> rgb = ReadFixture(std::string(name) + ".rgb");
        cDib dib{};
        ASSERT_EQ(0, DibLoadFileFromBytes(&dib, bytes.data(), bytes.size(), nullptr));
        ASSERT_EQ(0, DibExpandTo24(nullptr, &dib));
        ASSERT_EQ(24, dib.header.biBitCount);
        EXPECT_EQ(DibRowStride(dib.header.biWidth, 24), dib.stride);
        int wrong = 0;
        for (int y = 0; y < dib.header.biHeight; ++y)
            for (int x = 0; x < dib.header.biWidth; ++x) {
                // The .rgb fixture has three bytes a pixel, red first, and no padding between
                // rows, unlike the picture's own rows.
                const uint8_t* p = &rgb[(y * dib.header.biWidth + x) * 3];
                wrong += PixelColor(dib, x, y) != (static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]);
            }
        EXPECT_EQ(0, wrong);
        DibFree(&dib);
    }
}

TEST(DitherTest, ExpandTo24TransparentIndexBecomesItsColour) {
    TestBmp bmp;
    bmp.bitCount = 4;
    bmp.width = 2;
    bmp.height = 1;
    // The first byte holds two pixels, index 3 and then index 15; the zeros pad the row to four
    // bytes.
    bmp.pixels = {0x3F, 0, 0, 0};
    std::vector<uint8_t> bytes = bmp.File();
    cDib dib{};
    ASSERT_EQ(0, DibLoadFileFromBytes(&dib, bytes.data(), bytes.size(), nullptr));
    dib.transparent = 1;
    dib.transparentColor = 3;
    // Copied before the expansion, so the check doesn't depend on what that does to the table.
    const RGBQUAD c = dib.fileColors[3];
    ASSERT_EQ(0, DibExpandTo24(nullptr, &dib));
    // The index becomes a colour with red in the lowest byte, the COLORREF order.
    EXPECT_EQ(static_cast<uint32_t>(c.rgbRed | c.rgbGreen << 8 | c.rgbBlue << 16), dib.transparentColor);
    DibFree(&dib);
}

TEST(DitherTest, ExpandTo24RefusesOtherDepthsAndStopsOnCancel) {
    TestBmp bmp;
    bmp.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::vector<uint8_t> bytes = bmp.File();
    cDib dib{};
    ASSERT_EQ(0, DibLoadFileFromBytes(&dib, bytes.data(), bytes.size(), nullptr));
    uint8_t* before = dib.bits;
    dib.cancel = 1;
    EXPECT_EQ(DIBERR_CANCELLED, DibExpandTo24(nullptr, &dib));
    // A cancelled expansion must leave the old pixel buffer and depth in place.
    EXPECT_EQ(before, dib.bits);
    EXPECT_EQ(8, dib.header.biBitCount);
    dib.cancel = 0;
    dib.header.biBitCount = 16;
    EXPECT_EQ(DIBERR_FORMAT, DibExpandTo24(nullptr, &dib));
    dib.header.biBitCount = 8;
    // An 8-bit picture wider than the 24-bit rule cannot become 24 bits.
    dib.header.biWidth = 30000;
    // Only the header was widened and the buffer is still small, so the width must be refused
    // before any pixel is read.
    EXPECT_EQ(DIBERR_FORMAT, DibExpandTo24(nullptr, &dib));
    DibFree(&dib);
}

}  // namespace

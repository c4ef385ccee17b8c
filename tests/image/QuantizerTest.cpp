// The colour tree, reduction, palettes and lookup on pictures whose results
// can be worked out by hand.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Fixtures.h"
#include "Quantizer.h"
#include "TestBmp.h"
#include "TestPictures.h"

namespace {

// A 256-colour palette display with 20 reserved colours, its system palette
// made of values no quantised colour in these tests has.
cDisplay PaletteDisplay() {
    return ::PaletteDisplay([](int i) {
        return PALETTEENTRY{static_cast<BYTE>(i), static_cast<BYTE>(i ^ 0x5A), 7, 0};
    });
}

// A display without a palette of its own: hasPalette, reservedCount and systemPalette all stay
// zero. The tests pass 2, 16, or -1 for a display of more than 256 colours.
cDisplay StandardDisplay(int colors) {
    cDisplay display{};
    display.colorCount = colors;
    return display;
}

// A 24-bit picture from (r, g, b) rows, top row first.
struct Rgb {
    uint8_t r, g, b;
};
cDib TrueColour(const std::vector<std::vector<Rgb>>& rows) {
    const int height = static_cast<int>(rows.size());
    cDib dib = Blank24(static_cast<int>(rows[0].size()), height);
    for (int top = 0; top < height; ++top)
        for (size_t x = 0; x < rows[top].size(); ++x) {
            uint8_t* p = Pixel24(dib, static_cast<int>(x), height - 1 - top);
            p[0] = rows[top][x].b;
            p[1] = rows[top][x].g;
            p[2] = rows[top][x].r;
        }
    return dib;
}

// The flags count too, so an entry with the right colour but a stray peFlags value is not the
// same.
bool Same(const PALETTEENTRY& a, const PALETTEENTRY& b) {
    return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue && a.peFlags == b.peFlags;
}

// Quantised entries from 10 upward: those that no longer hold the system
// palette's value (no system entry here has blue 7 by chance in a quantised colour).
int QuantisedEntries(const LOGPALETTE* palette, const cDisplay& display) {
    // Counting stops at the first entry equal to the system palette's, so the quantised entries
    // must lie without a gap. If 10 to 73 are quantised and 74 is not, the result is 64. The limit
    // of 246 leaves out the ten reserved entries at the upper end, which makes 236 the largest
    // result.
    int i = 10;
    while (i < 246 && !Same(display.systemPalette[i], palette->palPalEntry[i])) ++i;
    return i - 10;
}

TEST(QuantizerTest, InitDerivesTheDepthAndRefusesCountsOutsideAPalette) {
    const cDisplay trueColour = StandardDisplay(-1);
    // The expected depth rises at powers of four: 64 is 4 to the 3rd and gives 3, 256 is 4 to the
    // 4th and gives 4, and small counts stay at 2. A refused count leaves the depth at 0.
    struct {
        int count;
        int result;
        uint32_t depth;
    } rows[] = {{1, 0, 2}, {63, 0, 2}, {64, 0, 3}, {255, 0, 3}, {256, 0, 4}, {257, -1, 0}, {-5, -1, 0}};
    for (auto row : rows) {
        SCOPED_TRACE(row.count);
        cQuantizer q{};
        EXPECT_EQ(row.result, QuantInitFor(&q, nullptr, 0, row.count));
        EXPECT_EQ(row.depth, q.depth);
        QuantFree(&q);
    }
    cQuantizer q{};
    // Colour count 0 asks the display: one of more than 256 colours answers -1.
    EXPECT_EQ(-1, QuantInitFor(&q, &trueColour, 0, 0));
    // A refused init has allocated no root, so the same object can be initialised again below
    // without a QuantFree in between.
    EXPECT_EQ(nullptr, q.root);
    const cDisplay palette = PaletteDisplay();
    // The same count of 0 now succeeds, because this display has 256 colours; the depth is the one
    // that an explicit 256 gives above. The root already exists and is the one node counted.
    EXPECT_EQ(0, QuantInitFor(&q, &palette, 0, 0));
    EXPECT_EQ(4u, q.depth);
    EXPECT_EQ(1u, q.nodeCount);
    QuantFree(&q);
    // An explicit depth takes the place of the one derived from the count and is capped at 8, as a
    // colour component has only eight bits to branch on.
    EXPECT_EQ(0, QuantInitFor(&q, nullptr, 12, 16));
    EXPECT_EQ(8u, q.depth);
    QuantFree(&q);
}

TEST(QuantizerTest, ComponentsAtTheCentreGoToTheLowerHalf) {
    cQuantizer q{};
    ASSERT_EQ(0, QuantInitFor(&q, nullptr, 2, 16));
    ASSERT_EQ(0, QuantInsertColor(&q, 128, 128, 128, 1, 0));
    // Bit n of childMask stands for child n. All three components equal the centre 128 and count
    // as lower, so the colour goes to child 0.
    EXPECT_EQ(0x01, q.root->childMask);
    ASSERT_EQ(0, QuantInsertColor(&q, 129, 128, 200, 1, 0));
    // Red adds 4, green 2 and blue 1 to the child number when above the centre. Red 129 and blue
    // 200 are above and green 128 is not, which gives child 5 and mask bit 0x20.
    EXPECT_EQ(0x01 | 0x20, q.root->childMask);
    // A child's centre is the middle of its own half: 192 for the upper half of red, 64 for the
    // lower half of green.
    EXPECT_EQ(192, q.root->child[5]->midRed);
    EXPECT_EQ(64, q.root->child[5]->midGreen);
    QuantFree(&q);
}

TEST(QuantizerTest, ASinglePixelWeighsTwoAndARunOfFiveSix) {
    cDib dib =
        TrueColour({{{0, 0, 0}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}}});
    cQuantizer q{};
    ASSERT_EQ(0, QuantInitFor(&q, nullptr, 0, 256));
    ASSERT_EQ(0, QuantAddDib(&q, &dib));
    EXPECT_EQ(2u, q.root->child[0]->weight);
    EXPECT_EQ(6u, q.root->child[7]->weight);
    EXPECT_EQ(2u, q.colorCount);
    QuantFree(&q);
    DibFree(&dib);
}

TEST(QuantizerTest, OneLeafGivesItsRoundedWeightedAverage) {
    // Both colours fall into one depth-4 leaf; the first weighs 2, the run of two 3.
    // red (2*100 + 3*103) / 5 = 101.8 -> 102, green 51.2 -> 51, blue 182.4 -> 182.
    cDib dib = TrueColour({{{100, 50, 180}, {103, 52, 184}, {103, 52, 184}}});
    const cDisplay display = PaletteDisplay();
    cQuantizer q{};
    ASSERT_EQ(0, QuantInitFor(&q, &display, 0, 0));
    ASSERT_EQ(0, QuantAddDib(&q, &dib));
    EXPECT_EQ(1u, q.colorCount);
    LOGPALETTE* palette = QuantBuildPaletteFor(&q, &display, 0, 1);
    ASSERT_NE(nullptr, palette);
    // The quantizer keeps the palette it returns, so the test must not free it. QuantFree releases
    // it and clears q.palette, after which the local pointer is no longer valid.
    EXPECT_EQ(palette, q.palette);
    EXPECT_EQ(256, palette->palNumEntries);
    // 0x300 is the version number that Windows expects in a LOGPALETTE.
    EXPECT_EQ(0x300, palette->palVersion);
    // Half of the 20 reserved entries lie at the lower end, in 0 to 9, so 10 is the first index
    // open to a quantised colour.
    EXPECT_EQ(10, q.firstFree);
    EXPECT_TRUE(Same(PALETTEENTRY{102, 51, 182, 0}, palette->palPalEntry[10]));
    for (int i = 0; i < 256; ++i) {
        if (i == 10) continue;
        EXPECT_TRUE(Same(display.systemPalette[i], palette->palPalEntry[i])) << i;
    }
    // The colour asked for need not be in the picture: 101, 51, 182 falls into the same leaf as
    // the two inserted colours and so finds entry 10.
    EXPECT_EQ(10, QuantNearest(&q, 101, 51, 182));
    QuantFree(&q);
    EXPECT_EQ(nullptr, q.palette);
    DibFree(&dib);
}

TEST(QuantizerTest, UpTo236ColoursArePaletteEntriesFromTenUpward) {
    // 6 x 6 x 6 = 216 colours in distinct depth-4 leaves, one pixel each.
    std::vector<Rgb> row;
    std::set<uint32_t> colours;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) {
                row.push_back(
                    {static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51), static_cast<uint8_t>(b * 51)});
                colours.insert(static_cast<uint32_t>(r * 51) << 16 | g * 51 << 8 | b * 51);
            }
    cDib dib = TrueColour({row});
    const cDisplay display = PaletteDisplay();
    cQuantizer q{};
    ASSERT_EQ(0, QuantInitFor(&q, &display, 0, 0));
    ASSERT_EQ(0, QuantAddDib(&q, &dib));
    EXPECT_EQ(216u, q.colorCount);
    LOGPALETTE* palette = QuantBuildPaletteFor(&q, &display, 0, 1);
    ASSERT_NE(nullptr, palette);
    std::set<uint32_t> entries;
    for (int i = 10; i < 226; ++i) {
        const PALETTEENTRY& e = palette->palPalEntry[i];
        entries.insert(static_cast<uint32_t>(e.peRed) << 16 | e.peGreen << 8 | e.peBlue);
    }
    EXPECT_EQ(colours, entries);
    for (int i = 226; i < 256; ++i) EXPECT_TRUE(Same(display.systemPalette[i], palette->palPalEntry[i])) << i;
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(Same(display.systemPalette[i], palette->palPalEntry[i])) << i;
    // Every colour of the picture finds its own entry.
    for (const Rgb& c : row) {
        const PALETTEENTRY& e = palette->palPalEntry[QuantNearest(&q, c.r, c.g, c.b)];
        EXPECT_TRUE(e.peRed == c.r && e.peGreen == c.g && e.peBlue == c.b);
    }
    QuantFree(&q);
    DibFree(&dib);
}

TEST(QuantizerTest, MoreColoursThanFreeEntriesArePrunedIntoTheFreeEntries) {
    std::vector<std::vector<Rgb>> rows;
    for (int r = 0; r < 16; ++r) {
        std::vector<Rgb> row;
        for (int g = 0; g < 16; ++g)
            for (int b = 0; b < 16; ++b)
                row.push_back(
                    {static_cast<uint8_t>(r * 17), static_cast<uint8_t>(g * 17), static_cast<uint8_t>(b * 17)});
        rows.push_back(row);
    }
    cDib dib = TrueColour(rows);
    const cDisplay display = PaletteDisplay();
    cQuantizer q{};
    ASSERT_EQ(0, QuantInitFor(&q, &display, 0, 0));
    ASSERT_EQ(0, QuantAddDib(&q, &dib));
    EXPECT_GT(q.colorCount, 236u);
    LOGPALETTE* palette = QuantBuildPaletteFor(&q, &display, 0, 1);
    ASSERT_NE(nullptr, palette);
    // 4096 leaves of weight 2 each: the pass at 2 leaves 512 depth-3 nodes of
    // weight 16, still too many; the pass at 16 leaves the 64 depth-2 nodes.
    EXPECT_EQ(64, QuantisedEntries(palette, display));
    for (int i = 74; i < 256; ++i) EXPECT_TRUE(Same(display.systemPalette[i], palette->palPalEntry[i])) << i;
    QuantFree(&q);
    DibFree(&dib);
}

TEST(QuantizerTest, SixteenColourDisplayGetsTheStandardColoursUnpruned) {
    cDib dib = TrueColour({{{250, 5, 5}, {10, 10, 10}}});
    const cDisplay display = StandardDisplay(16);
    cQuantizer q{};
    ASSERT_EQ(0, QuantInitFor(&q, &display, 0, 0));
    ASSERT_EQ(0, QuantAddDib(&q, &dib));
    LOGPALETTE* palette = QuantBuildPaletteFor(&q, &display, 0, 1);
    ASSERT_NE(nullptr, palette);
    ASSERT_EQ(16, palette->palNumEntries);
    // The picture's two colours do not appear: the palette holds the 16 fixed colours, and lookup
    // maps the picture onto them.
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(Same(kStandardColors[i], palette->palPalEntry[i])) << i;
    EXPECT_EQ(9, QuantNearest(&q, 250, 5, 5));
    EXPECT_EQ(0, QuantNearest(&q, 10, 10, 10));
    EXPECT_EQ(15, QuantNearest(&q, 255, 255, 255));
    QuantFree(&q);
    DibFree(&dib);

    // A larger palette on such a display: eight at each end, white between.
    int reserved = 0;
    // This palette belongs to no quantizer, so the test frees it itself with MemFree. With 40
    // entries the upper eight standard colours start at 40 - 8 = 32.
    LOGPALETTE* wide = NewLogPaletteFor(&display, 1, 40, &reserved);
    ASSERT_NE(nullptr, wide);
    EXPECT_EQ(16, reserved);
    EXPECT_TRUE(Same(kStandardColors[7], wide->palPalEntry[7]));
    EXPECT_TRUE(Same(PALETTEENTRY{255, 255, 255, 0}, wide->palPalEntry[20]));
    EXPECT_TRUE(Same(kStandardColors[8], wide->palPalEntry[32]));
    MemFree(wide);
}

TEST(QuantizerTest, TwoColourDisplayPaletteIsBlackThenWhite) {
    const cDisplay display = StandardDisplay(2);
    // A start value of -1 shows that the function really writes the count. The requested size 0
    // below takes the display's own number of colours.
    int reserved = -1;
    LOGPALETTE* palette = NewLogPaletteFor(&display, 1, 0, &reserved);
    ASSERT_NE(nullptr, palette);
    EXPECT_EQ(2, palette->palNumEntries);
    EXPECT_EQ(2, reserved);
    EXPECT_TRUE(Same(PALETTEENTRY{0, 0, 0, 0}, palette->palPalEntry[0]));
    EXPECT_TRUE(Same(PALETTEENTRY{255, 255, 255, 0}, palette->palPalEntry[1]));
    MemFree(palette);
    // Without a display, a size of 0 has nothing to be taken from, and 257 is more than a palette
    // can hold.
    EXPECT_EQ(nullptr, NewLogPaletteFor(nullptr, 0, 0, &reserved));
    EXPECT_EQ(nullptr, NewLogPaletteFor(nullptr, 0, 257, &reserved));
}

TEST(QuantizerTest, LookupTiesGoToTheLargerIndexInALeafAndTheFirstVisitedOtherwise) {
    // 0 and 1 share a depth-8 leaf, as do two equal colours: the leaf keeps the later index.
    const RGBQUAD table[] = {{0, 0, 0, 0}, {0, 0, 1, 0}, {50, 50, 50, 0}, {50, 50, 50, 0}, {0, 0, 200, 0}};
    const cDisplay display = StandardDisplay(2);
    cQuantizer q{};
    ASSERT_EQ(0, QuantInitFor(&q, nullptr, 8, 256));
    ASSERT_NE(nullptr, QuantAddColorTableFor(&q, &display, table, 5, 0));
    // Entry 0 matches exactly, yet the answer is 1: the shared leaf holds one index only, and the
    // later insertion replaced the earlier.
    EXPECT_EQ(1, QuantNearest(&q, 0, 0, 0));
    EXPECT_EQ(1, QuantNearest(&q, 1, 0, 0));
    EXPECT_EQ(3, QuantNearest(&q, 50, 50, 50));
    QuantFree(&q);

    // Red 12 (index 0) and 10 (index 1) are both 1 from 11; the search meets 10 first.
    const RGBQUAD pair[] = {{0, 0, 12, 0}, {0, 0, 10, 0}};
    ASSERT_EQ(0, QuantInitFor(&q, nullptr, 8, 256));
    ASSERT_NE(nullptr, QuantAddColorTableFor(&q, nullptr, pair, 2, 0));
    EXPECT_EQ(1, QuantNearest(&q, 11, 0, 0));
    // From 13 there is no tie: 12 is 1 away and 10 is 3 away, so index 0 wins although it is
    // visited later.
    EXPECT_EQ(0, QuantNearest(&q, 13, 0, 0));
    QuantFree(&q);
}

TEST(QuantizerTest, ColourTableWithoutReserveIsCopied) {
    RGBQUAD table[88];
    for (int i = 0; i < 88; ++i)
        table[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(2 * i), static_cast<BYTE>(255 - i), 99};
    cQuantizer q{};
    ASSERT_EQ(0, QuantInitFor(&q, nullptr, 0, 256));
    LOGPALETTE* palette = QuantAddColorTableFor(&q, nullptr, table, 88, 0);
    ASSERT_NE(nullptr, palette);
    ASSERT_EQ(88, palette->palNumEntries);
    for (int i = 0; i < 88; ++i)
        EXPECT_TRUE(
            Same(PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0}, palette->palPalEntry[i]));
    QuantFree(&q);
}

TEST(QuantizerTest, TooManyNodesMergeTheDeepestLevel) {
    cQuantizer q{};
    ASSERT_EQ(0, QuantInitFor(&q, nullptr, 8, 256));
    // 64^3 distinct depth-8 leaves and their parents pass the node limit.
    for (int r = 0; r < 256 && q.depth == 8; r += 4)
        for (int g = 0; g < 256 && q.depth == 8; g += 4)
            for (int b = 0; b < 256 && q.depth == 8; b += 4)
                ASSERT_EQ(0, QuantInsertColor(&q, static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                              static_cast<uint8_t>(b), 2, 0));
    // The loops end as soon as the depth changes, so exactly one level has been merged here, and
    // the merge has brought the node count back within the limit.
    EXPECT_EQ(7u, q.depth);
    EXPECT_LE(q.nodeCount, kQuantMaxNodes);
    const cDisplay display = PaletteDisplay();
    // The tree must still be usable after the merge, not merely smaller.
    EXPECT_NE(nullptr, QuantBuildPaletteFor(&q, &display, 0, 1));
    QuantFree(&q);
}

// The user value is the callback's answer, so one function serves both cases: 1 stops the work and
// 0 lets it go on.
int32_t StopAtOnce(int32_t, uint32_t user) { return static_cast<int32_t>(user); }

TEST(QuantizerTest, FormatCancelAndCallbackStopClassification) {
    cDib dib = TrueColour({{{1, 2, 3}, {250, 5, 6}}, {{7, 250, 9}, {1, 1, 250}}});
    cQuantizer q{};
    ASSERT_EQ(0, QuantInitFor(&q, nullptr, 0, 256));
    // Only the header changes; the buffer still holds 24-bit rows, so these depths have to be
    // refused, not read.
    dib.header.biBitCount = 1;
    EXPECT_EQ(DIBERR_FORMAT, QuantAddDib(&q, &dib));
    dib.header.biBitCount = 32;
    EXPECT_EQ(DIBERR_FORMAT, QuantAddDib(&q, &dib));
    dib.header.biBitCount = 24;
    q.progressProc = StopAtOnce;
    q.progressUser = 1;
    EXPECT_EQ(DIBERR_CANCELLED, QuantAddDib(&q, &dib));
    // The callback now lets the work go on, so the next cancellation can come only from the cancel
    // flag.
    q.progressUser = 0;
    q.cancel = 1;
    EXPECT_EQ(DIBERR_CANCELLED, QuantAddDib(&q, &dib));
    // The test clears the flag itself. That the next call succeeds shows that a cancelled one
    // leaves the quantizer usable.
    q.cancel = 0;
    ASSERT_EQ(0, QuantAddDib(&q, &dib));
    // A reduction stopped by cancel gives no palette.
    q.cancel = 1;
    const cDisplay display = PaletteDisplay();
    // The four pixels lie in four different children of the root, more than the 3 entries asked
    // for, so a reduction has to start and meets the flag.
    EXPECT_EQ(nullptr, QuantBuildPaletteFor(&q, &display, 3, 0));
    EXPECT_EQ(nullptr, q.palette);
    QuantFree(&q);
    DibFree(&dib);
}

TEST(QuantizerTest, PaletteOfARealPhotographKeepsTheReservedEntries) {
    std::vector<uint8_t> bytes = ReadFixture("rose24.bmp");
    cDib dib{};
    ASSERT_EQ(0, DibLoadFileFromBytes(&dib, bytes.data(), bytes.size(), nullptr));
    const cDisplay display = PaletteDisplay();
    cQuantizer q{};
    ASSERT_EQ(0, QuantInitFor(&q, &display, 0, 0));
    ASSERT_EQ(0, QuantAddDib(&q, &dib));
    LOGPALETTE* palette = QuantBuildPaletteFor(&q, &display, 0, 1);
    ASSERT_NE(nullptr, palette);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(Same(display.systemPalette[i], palette->palPalEntry[i]));
    for (int i = 246; i < 256; ++i) EXPECT_TRUE(Same(display.systemPalette[i], palette->palPalEntry[i]));
    // The photograph has more colours than free entries: all 236 are used or nearly.
    EXPECT_GT(QuantisedEntries(palette, display), 150);
    QuantFree(&q);
    DibFree(&dib);
}

}  // namespace

// QuantNearest against the plain walk it replaces: a post-order search of the
// subtree of the last node's parent, first of equal distances winning. The
// answers, and the best distance left behind, must be the same for every tree
// the quantiser can hold when it is asked.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Fixtures.h"
#include "Quantizer.h"
#include "TestPictures.h"

namespace {

struct Best {
    uint32_t distance = 0xFFFFFFFFu;
    int32_t index = 0;
};

void ReferenceWalk(const cQuantizer& q, const cColorNode* node, int r, int g, int b, Best* best) {
    for (const cColorNode* child : node->child)
        if (child) ReferenceWalk(q, child, r, g, b, best);
    if (node->count == 0 || node->index < 0 || node->index >= q.palette->palNumEntries) return;
    const PALETTEENTRY& e = q.palette->palPalEntry[node->index];
    uint32_t distance = static_cast<uint32_t>((e.peRed - r) * (e.peRed - r) + (e.peGreen - g) * (e.peGreen - g) +
                                              (e.peBlue - b) * (e.peBlue - b));
    if (distance < best->distance) {
        best->distance = distance;
        best->index = node->index;
    }
}

Best ReferenceNearest(const cQuantizer& q, int red, int green, int blue) {
    Best best;
    if (!q.root || !q.palette) return best;
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    int r = clamp(red), g = clamp(green), b = clamp(blue);
    const cColorNode* node = q.root;
    for (;;) {
        int id = (r > node->midRed ? 1 : 0) | (g > node->midGreen ? 2 : 0) | (b > node->midBlue ? 4 : 0);
        if (!(node->childMask & (1u << id)) || !node->child[id]) break;
        node = node->child[id];
    }
    ReferenceWalk(q, node->parent, r, g, b, &best);
    return best;
}

// Asks both about `colours` and about a grid over the whole cube, and counts
// the differences rather than stopping at the first, so a failure says how
// far off the lookup is.
void ExpectSameAnswers(cQuantizer* q, const std::vector<uint32_t>& colours) {
    int asked = 0, differ = 0;
    auto ask = [&](int r, int g, int b) {
        Best want = ReferenceNearest(*q, r, g, b);
        int got = QuantNearest(q, r, g, b);
        ++asked;
        if (got != want.index || q->bestIndex != want.index || q->bestDistance != want.distance) {
            if (differ++ < 5)
                ADD_FAILURE() << "(" << r << ", " << g << ", " << b << "): " << got << " at " << q->bestDistance
                              << ", the walk gives " << want.index << " at " << want.distance;
        }
    };
    for (uint32_t c : colours) ask(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF);
    for (int r = 0; r < 256; r += 9)
        for (int g = 1; g < 256; g += 10)
            for (int b = 2; b < 256; b += 11) ask(r, g, b);
    // Out-of-range components are clamped first.
    ask(-40, 300, 128);
    ask(999, -1, 256);
    EXPECT_EQ(0, differ) << "of " << asked;
}

// A display of 256 entries, 20 of them reserved at the ends, as a palette
// display of the system has.
cDisplay PaletteDisplay() { return ::PaletteDisplay(SpreadColour); }

// Deterministic pseudo-random bytes.
struct Noise {
    uint32_t state;
    uint8_t Next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<uint8_t>(state >> 24);
    }
};

cDib Picture(int width, int height, uint32_t seed) {
    cDib dib = Blank24(width, height);
    Noise noise{seed};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = Pixel24(dib, x, y);
            // Smooth gradients with some grain, and a few runs of one colour.
            p[0] = static_cast<uint8_t>(x * 255 / width + (noise.Next() & 15));
            p[1] = static_cast<uint8_t>(y * 255 / height + (noise.Next() & 31));
            p[2] = static_cast<uint8_t>((x + y) * 127 / (width + height) + (noise.Next() & 63));
            if (x % 17 < 4 && x > 0) std::memcpy(p, p - 3, 3);
        }
    return dib;
}

std::vector<uint32_t> ColoursOf(const cDib& dib) {
    std::vector<uint32_t> colours;
    for (int y = 0; y < dib.header.biHeight; ++y)
        for (int x = 0; x < dib.header.biWidth; ++x) {
            const uint8_t* p = dib.bits + y * dib.stride + 3 * x;
            colours.push_back(uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
        }
    return colours;
}

// Builds the palette of the picture for the display on q (freshly, so a
// quantiser that held an earlier palette follows the new tree) and checks
// every answer against the plain search.
void ExpectSameAnswersForPicture(cQuantizer* q, const cDisplay& display, const cDib& dib) {
    ASSERT_EQ(0, QuantInitFor(q, &display, 0, 0));
    ASSERT_EQ(0, QuantAddDib(q, &dib));
    ASSERT_NE(nullptr, QuantBuildPaletteFor(q, &display, 0, 1));
    ExpectSameAnswers(q, ColoursOf(dib));
}

}  // namespace

TEST(NearestTest, PhotographPaletteOnAPaletteDisplay) {
    std::vector<uint8_t> bytes = ReadFixture("rose24.bmp");
    cDib dib{};
    ASSERT_EQ(0, DibLoadFileFromBytes(&dib, bytes.data(), bytes.size(), nullptr));
    cQuantizer q{};
    ExpectSameAnswersForPicture(&q, PaletteDisplay(), dib);
    QuantFree(&q);
    DibFree(&dib);
}

TEST(NearestTest, FullPaletteFromAGrainyPicture) {
    cDib dib = Picture(160, 100, 7);
    cQuantizer q{};
    ExpectSameAnswersForPicture(&q, PaletteDisplay(), dib);
    // A second palette from the same quantiser: the lookup follows the new tree.
    cDib other = Picture(64, 64, 99);
    ExpectSameAnswersForPicture(&q, PaletteDisplay(), other);
    QuantFree(&q);
    DibFree(&other);
    DibFree(&dib);
}

TEST(NearestTest, ColourTablesWithSharedLeavesBeforeAndAfterTheRebuild) {
    for (int count : {1, 2, 3, 16, 100, 256}) {
        SCOPED_TRACE(count);
        Noise noise{static_cast<uint32_t>(count)};
        std::vector<RGBQUAD> table;
        for (int i = 0; i < count; ++i) {
            // Every fourth entry repeats or nearly repeats an earlier one.
            if (i > 0 && i % 4 == 0) {
                RGBQUAD e = table[noise.Next() % i];
                if (noise.Next() & 1) e.rgbRed = static_cast<BYTE>(e.rgbRed ^ 1);
                table.push_back(e);
            } else {
                table.push_back(RGBQUAD{noise.Next(), noise.Next(), noise.Next(), 0});
            }
        }
        cQuantizer q{};
        ASSERT_EQ(0, QuantInitFor(&q, nullptr, 0, 256));
        ASSERT_NE(nullptr, QuantAddColorTableFor(&q, nullptr, table.data(), count, 0));
        // The classification tree itself answers, shallow leaves and all.
        ExpectSameAnswers(&q, {});
        ASSERT_EQ(0, QuantRebuildTree(&q));
        ExpectSameAnswers(&q, {});
        QuantFree(&q);
    }
}

TEST(NearestTest, StandardColoursOnA16ColourDisplay) {
    cDisplay display{};
    display.colorCount = 16;
    cDib dib = Picture(50, 40, 3);
    cQuantizer q{};
    ExpectSameAnswersForPicture(&q, display, dib);
    QuantFree(&q);
    DibFree(&dib);
}

TEST(NearestTest, NoPaletteAnswersZero) {
    cQuantizer q{};
    EXPECT_EQ(0, QuantNearest(&q, 10, 20, 30));
    ASSERT_EQ(0, QuantInitFor(&q, nullptr, 0, 256));
    ASSERT_EQ(0, QuantInsertColor(&q, 200, 10, 10, 1, 5));
    EXPECT_EQ(0, QuantNearest(&q, 200, 10, 10));
    EXPECT_EQ(0xFFFFFFFFu, q.bestDistance);
    QuantFree(&q);
}

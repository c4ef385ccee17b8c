// Our decoding against ImageMagick's, pixel for pixel, on files that
// ImageMagick wrote (and RLE4 files it only decoded).
#include <gtest/gtest.h>

#include <string>

#include "Dib.h"
#include "Fixtures.h"
#include "TestBmp.h"

namespace {

// The reference holds red, green, blue bytes row by row without padding, in the row order
// PixelColor uses. A failed size check returns from this helper only, before any access past the
// end of the data.
void ExpectSameAsReference(const cDib& dib, const std::vector<uint8_t>& rgb) {
    const int width = dib.header.biWidth, height = dib.header.biHeight;
    ASSERT_EQ(static_cast<size_t>(width) * height * 3, rgb.size());
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            uint32_t expected = static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
            // Every wrong pixel is counted, but only the first five are printed, so a badly
            // decoded picture does not flood the log.
            if (PixelColor(dib, x, y) != expected && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << PixelColor(dib, x, y)
                              << ", ImageMagick has " << expected;
        }
    }
    EXPECT_EQ(0, wrong);
}

struct Reference {
    const char* name;
    int bitCount;
    uint32_t compression;
};

// The bytes used must equal the file size, so a table or stream read too short or too long fails
// even when the pixels match. Compression is compared through fileCompression, as the header says
// BI_RGB after decoding.
TEST(DibReferenceTest, DecodesLikeImageMagick) {
    const Reference files[] = {
        {"rose24", 24, BI_RGB}, {"rose8", 8, BI_RGB}, {"rose8rle", 8, BI_RLE8}, {"rose4", 4, BI_RGB},
        {"rose1", 1, BI_RGB},   {"rle4", 4, BI_RLE4}, {"rle8", 8, BI_RLE8},
    };
    for (const Reference& file : files) {
        SCOPED_TRACE(file.name);
        std::vector<uint8_t> bmp = ReadFixture(std::string(file.name) + ".bmp");
        std::vector<uint8_t> rgb = ReadFixture(std::string(file.name) + ".rgb");
        ASSERT_FALSE(bmp.empty());
        cDib dib{};
        uint64_t used = 0;
        ASSERT_EQ(0, DibLoadFileFromBytes(&dib, bmp.data(), bmp.size(), &used));
        EXPECT_EQ(bmp.size(), used);
        EXPECT_EQ(file.bitCount, dib.header.biBitCount);
        EXPECT_EQ(file.compression, dib.fileCompression);
        ExpectSameAsReference(dib, rgb);
        DibFree(&dib);
    }
}

TEST(DibReferenceTest, TopDownFileDecodesLikeItsBottomUpOriginal) {
    std::vector<uint8_t> bmp = ReadFixture("rose24.bmp");
    ASSERT_GT(bmp.size(), 54u);
    // Rewrite ImageMagick's bottom-up file as top-down: reverse the rows and
    // negate biHeight.
    int32_t width, height;
    // Width, height and the pixel offset sit at bytes 18, 22 and 10 of the file. They are copied
    // out because those addresses are not aligned for an int32_t.
    std::memcpy(&width, &bmp[18], 4);
    std::memcpy(&height, &bmp[22], 4);
    uint32_t offset;
    std::memcpy(&offset, &bmp[10], 4);
    // 54 is 14 + 40, so no colour table lies between the headers and the rows.
    ASSERT_EQ(54u, offset);
    // Rounds a row up to 4 bytes: 5 pixels give (15 + 3) / 4 * 4 = 16.
    const size_t stride = (3 * width + 3) / 4 * 4;
    std::vector<uint8_t> flipped(bmp.begin(), bmp.begin() + offset);
    for (int32_t row = height - 1; row >= 0; --row)
        flipped.insert(flipped.end(), bmp.begin() + offset + row * stride, bmp.begin() + offset + (row + 1) * stride);
    int32_t negative = -height;
    std::memcpy(&flipped[22], &negative, 4);

    cDib dib{};
    ASSERT_EQ(0, DibLoadFileFromBytes(&dib, flipped.data(), flipped.size(), nullptr));
    EXPECT_EQ(height, dib.header.biHeight);
    ExpectSameAsReference(dib, ReadFixture("rose24.rgb"));
    DibFree(&dib);
}

}  // namespace

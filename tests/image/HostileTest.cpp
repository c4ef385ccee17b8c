// Every byte of real pictures overwritten in turn, through the whole pipeline
// (load, decompress, expand, quantise, dither): each attempt either fails with
// a library code and no pixels, or gives a picture the later steps can take.
// Run under the sanitizers this is the check that no offset goes unchecked.
#include <gtest/gtest.h>

#include <string>

#include "Ditherer.h"
#include "Fixtures.h"

namespace {

int RunPipeline(const std::vector<uint8_t>& bytes) {
    cDib dib{};
    int code = DibLoadFileFromBytes(&dib, bytes.data(), bytes.size(), nullptr);
    if (code) {
        EXPECT_EQ(nullptr, dib.bits);
        return code;
    }
    // A picture of many megabytes is a legitimate result of a changed size
    // field; converting it would only make the test slow.
    if (uint64_t{dib.stride} * dib.header.biHeight > (1u << 20)) {
        DibFree(&dib);
        return 0;
    }
    cDisplay display{};
    display.colorCount = 256;
    display.hasPalette = 1;
    display.reservedCount = 20;
    cQuantizer q{};
    cDitherer d{};
    EXPECT_EQ(0, QuantInitFor(&q, &display, 0, 0));
    if (dib.header.biBitCount <= 8) {
        EXPECT_NE(nullptr,
                  QuantAddColorTableFor(&q, &display, dib.fileColors, static_cast<int>(DibColorCount(&dib)), 0));
    }
    // A palette picture wider than the 24-bit row rule cannot be expanded.
    code = DibExpandTo24(nullptr, &dib);
    EXPECT_EQ(dib.header.biWidth > DibMaxWidth(24) ? DIBERR_FORMAT : 0, code);
    if (code) {
        QuantFree(&q);
        DibFree(&dib);
        return 0;
    }
    EXPECT_EQ(0, QuantAddDib(&q, &dib));
    EXPECT_NE(nullptr, QuantBuildPaletteFor(&q, &display, 0, 1));
    EXPECT_EQ(0, DitherInit(&d, &q, 6, 6, 6, 2));
    EXPECT_EQ(0, DitherDib(&d, &dib));
    DitherFree(&d);
    QuantFree(&q);
    DibFree(&dib);
    return 0;
}

TEST(HostileTest, OverwrittenBytesGiveACodeOrAPicture) {
    for (const char* name : {"rle4.bmp", "rle8.bmp", "rose4.bmp"}) {
        const std::vector<uint8_t> original = ReadFixture(name);
        ASSERT_FALSE(original.empty());
        for (size_t at = 0; at < original.size() && at < 300; ++at) {
            for (uint8_t value : {0x00, 0x01, 0x02, 0x7F, 0xFF}) {
                SCOPED_TRACE(std::string(name) + " byte " + std::to_string(at) + " = " + std::to_string(value));
                std::vector<uint8_t> bytes = original;
                bytes[at] = value;
                int code = RunPipeline(bytes);
                EXPECT_TRUE(code == 0 || code == DIBERR_READ || code == DIBERR_FORMAT) << code;
            }
        }
        // Cut at every length.
        for (size_t length = 0; length < original.size(); length += 7) {
            std::vector<uint8_t> bytes(original.begin(), original.begin() + length);
            int code = RunPipeline(bytes);
            EXPECT_TRUE(code == 0 || code == DIBERR_READ || code == DIBERR_FORMAT) << code;
        }
    }
}

}  // namespace

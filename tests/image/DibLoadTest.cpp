// Loading BMP bytes: hand-made malformed pictures, run-length edge cases and
// the choices for what a source does not supply.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Dib.h"
#include "TestBmp.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the valid picture that most rows below spoil: 4 x 3 at 8 bits, stride 4, so rows need no
// padding. The first stored row is the bottom one, so PixelIndex(x, y) is y * 4 + x + 1, for
// example 9 at (0, 2).
TestBmp Plain8() {
    TestBmp bmp;
    bmp.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    return bmp;
}

// Wraps a raw stream without checking it, so a caller can pass a broken one. In a stream, 4, 1
// means four pixels of index 1, while a leading 0 is an escape: 0, 0 ends the line, 0, 1 ends the
// bitmap, 0, 2, dx, dy moves, and 0, n with n from 3 up copies n pixels as they stand.
TestBmp Rle8(std::vector<uint8_t> stream, int width = 4, int height = 3) {
    TestBmp bmp;
    bmp.width = width;
    bmp.height = height;
    bmp.compression = BI_RLE8;
    bmp.pixels = std::move(stream);
    return bmp;
}

// Reuses Rle8 for size and stream, then overrides both depth and compression, since the loader
// refuses a mismatched pair. Run counts are pixels, not bytes: 0, 3 is followed by two data bytes.
TestBmp Rle4(std::vector<uint8_t> stream, int width, int height = 1) {
    TestBmp bmp = Rle8(std::move(stream), width, height);
    bmp.bitCount = 4;
    bmp.compression = BI_RLE4;
    return bmp;
}

// Applies one edit to a fresh Plain8 before it is turned into bytes, so that edit is the only
// thing a row can be refused for. The pixel bytes stay as they were even when the header then
// claims another size.
template <typename F>
Bytes Changed(F change) {
    TestBmp bmp = Plain8();
    change(bmp);
    return bmp.File();
}

// The bytes come from a function, so each picture is built only when the test reaches its row.
struct Malformed {
    const char* what;
    std::function<Bytes()> bytes;
    int code;
};

const Malformed kMalformed[] = {
    {"empty input", [] { return Bytes{}; }, DIBERR_READ},
    {"file header cut at 10 bytes",
     [] {
         Bytes b = Plain8().File();
         b.resize(10);
         return b;
     },
     DIBERR_READ},
    {"53 bytes: information header one short",
     [] {
         Bytes b = Plain8().File();
         b.resize(53);
         return b;
     },
     DIBERR_READ},
    {"signature BA instead of BM", [] { return Changed([](TestBmp& b) { b.type = 0x4142; }); }, DIBERR_FORMAT},
    {"16 bits per pixel", [] { return Changed([](TestBmp& b) { b.bitCount = 16; }); }, DIBERR_FORMAT},
    {"32 bits per pixel", [] { return Changed([](TestBmp& b) { b.bitCount = 32; }); }, DIBERR_FORMAT},
    {"2 bits per pixel", [] { return Changed([](TestBmp& b) { b.bitCount = 2; }); }, DIBERR_FORMAT},
    {"1 bit with RLE8",
     [] {
         return Changed([](TestBmp& b) {
             b.bitCount = 1;
             b.compression = BI_RLE8;
         });
     },
     DIBERR_FORMAT},
    {"24 bits with RLE8",
     [] {
         return Changed([](TestBmp& b) {
             b.bitCount = 24;
             b.compression = BI_RLE8;
         });
     },
     DIBERR_FORMAT},
    {"8 bits with RLE4", [] { return Changed([](TestBmp& b) { b.compression = BI_RLE4; }); }, DIBERR_FORMAT},
    {"4 bits with RLE8",
     [] {
         return Changed([](TestBmp& b) {
             b.bitCount = 4;
             b.compression = BI_RLE8;
         });
     },
     DIBERR_FORMAT},
    {"8 bits with bit fields (3)", [] { return Changed([](TestBmp& b) { b.compression = 3; }); }, DIBERR_FORMAT},
    {"embedded JPEG (4)", [] { return Changed([](TestBmp& b) { b.compression = 4; }); }, DIBERR_FORMAT},
    {"300 table colours",
     [] {
         return Changed([](TestBmp& b) {
             b.clrUsed = 300;
             b.table.assign(1200, 0);
         });
     },
     DIBERR_FORMAT},
    {"width 0", [] { return Changed([](TestBmp& b) { b.width = 0; }); }, DIBERR_FORMAT},
    {"negative width", [] { return Changed([](TestBmp& b) { b.width = -4; }); }, DIBERR_FORMAT},
    {"height 0", [] { return Changed([](TestBmp& b) { b.height = 0; }); }, DIBERR_FORMAT},
    {"height INT32_MIN: no positive counterpart", [] { return Changed([](TestBmp& b) { b.height = INT32_MIN; }); },
     DIBERR_FORMAT},
    {"24 bits, 21845 wide: 3w + 3 passes 16 bits (the old rule wraps to stride 0)",
     [] {
         return Changed([](TestBmp& b) {
             b.bitCount = 24;
             b.width = 21845;
         });
     },
     DIBERR_FORMAT},
    {"8 bits, 65533 wide: w + 3 passes 16 bits", [] { return Changed([](TestBmp& b) { b.width = 65533; }); },
     DIBERR_FORMAT},
    {"1 bit, 65505 wide: w + 31 passes 16 bits",
     [] {
         return Changed([](TestBmp& b) {
             b.bitCount = 1;
             b.width = 65505;
         });
     },
     DIBERR_FORMAT},
    {"8 bits, 4 x 70000000: 280 MB of rows, above the 256 MiB cap",
     [] { return Changed([](TestBmp& b) { b.height = 70000000; }); }, DIBERR_FORMAT},
    {"24 bits, 21844 x 65536: stride * height wraps 32 bits",
     [] {
         return Changed([](TestBmp& b) {
             b.bitCount = 24;
             b.width = 21844;
             b.height = 65536;
         });
     },
     DIBERR_FORMAT},
    {"biSizeImage 0xFFFFFFFF", [] { return Changed([](TestBmp& b) { b.sizeImage = 0xFFFFFFFF; }); }, DIBERR_FORMAT},
    {"top-down run-length picture",
     [] {
         TestBmp b = Rle8({4, 1, 0, 1});
         b.height = -3;
         return b.File();
     },
     DIBERR_FORMAT},
    {"colour table cut after 100 of 256 entries",
     [] {
         Bytes b = Plain8().File();
         b.resize(54 + 400);
         return b;
     },
     DIBERR_READ},
    {"RLE8 without end of bitmap",
     [] {
         return Rle8({4, 1, 0, 0, 4, 2, 0, 0}).File();
     },
     DIBERR_FORMAT},
    {"RLE8 with biSizeImage 0",
     [] {
         TestBmp b = Rle8({4, 1, 0, 1});
         b.sizeImage = 0;
         return b.File();
     },
     DIBERR_FORMAT},
    {"RLE8 stream of one byte", [] { return Rle8({4}).File(); }, DIBERR_FORMAT},
    {"RLE8 escape without its second byte",
     [] {
         return Rle8({4, 1, 0}).File();
     },
     DIBERR_FORMAT},
    {"RLE8 delta without dx, dy",
     [] {
         return Rle8({0, 2, 1}).File();
     },
     DIBERR_FORMAT},
    {"RLE8 absolute run of 5 with 3 bytes",
     [] {
         return Rle8({0, 5, 1, 2, 3}).File();
     },
     DIBERR_FORMAT},
    {"RLE8 run in the row above the top",
     [] {
         return Rle8({0, 0, 0, 0, 0, 0, 1, 9, 0, 1}).File();
     },
     DIBERR_FORMAT},
    {"RLE8 delta past the top, then a run",
     [] {
         return Rle8({0, 2, 0, 200, 1, 9, 0, 1}).File();
     },
     DIBERR_FORMAT},
    {"RLE8 absolute run above the top",
     [] {
         return Rle8({0, 2, 0, 3, 0, 3, 1, 2, 3, 0, 0, 1}).File();
     },
     DIBERR_FORMAT},
    {"RLE4 absolute run of 3 with 1 byte",
     [] {
         return Rle4({0, 3, 0x12}, 4).File();
     },
     DIBERR_FORMAT},
    {"RLE4 run above the top",
     [] {
         return Rle4({0, 0, 2, 0x11, 0, 1}, 4).File();
     },
     DIBERR_FORMAT},
};

// Each row starts from a zeroed cDib, and no DibFree follows, because a failed load must leave no
// pixels behind. The trace names the row, as all rows share the same two checks.
TEST(DibLoadTest, MalformedPicturesGiveTheirCodeAndNoPixels) {
    for (const Malformed& row : kMalformed) {
        SCOPED_TRACE(row.what);
        Bytes bytes = row.bytes();
        cDib dib{};
        EXPECT_EQ(row.code, DibLoadFileFromBytes(&dib, bytes.data(), bytes.size(), nullptr));
        EXPECT_EQ(nullptr, dib.bits);
    }
}

// A packed picture starts at the 40-byte information header, without the 14-byte file header, so
// 39 bytes are one too few.
TEST(DibLoadTest, PackedHeaderCutShortIsAReadError) {
    Bytes packed = Plain8().Packed();
    cDib dib{};
    EXPECT_EQ(DIBERR_READ, DibLoadFromBytes(&dib, packed.data(), 39, nullptr));
    EXPECT_EQ(nullptr, dib.bits);
}

// The flag is checked after the headers are read and before any pixels are kept, so biWidth is
// filled in although the load fails. DibFree also clears the flag; otherwise the next load into
// the same cDib would be cancelled too.
TEST(DibLoadTest, CancelBeforeTheLoadStopsOnceTheHeadersAreRead) {
    Bytes bytes = Plain8().File();
    cDib dib{};
    dib.cancel = 1;
    EXPECT_EQ(DIBERR_CANCELLED, DibLoadFileFromBytes(&dib, bytes.data(), bytes.size(), nullptr));
    EXPECT_EQ(nullptr, dib.bits);
    EXPECT_EQ(4, dib.header.biWidth);
    DibFree(&dib);
    EXPECT_EQ(0u, dib.cancel);
}

// At 8 bits a biClrUsed of 0 means all 256 entries, or 1024 bytes, so the load uses 14 + 40 + 1024
// + 12 = 1090 bytes. Checking entry 255 proves the table was read to its end, and index 9 at (0,
// 2) that the pixels start right behind it.
TEST(DibLoadTest, EightBitWithoutClrUsedReadsTheFullTable) {
    TestBmp bmp = Plain8();
    Bytes bytes = bmp.File();
    cDib dib{};
    uint64_t used = 0;
    ASSERT_EQ(0, DibLoadFileFromBytes(&dib, bytes.data(), bytes.size(), &used));
    EXPECT_EQ(14u + 40 + 1024 + 12, used);
    EXPECT_EQ(40u, dib.header.biSize);
    EXPECT_EQ(4u, dib.stride);
    EXPECT_EQ(255, dib.fileColors[255].rgbBlue);
    // After a load the working table equals the file's own. The two part later, when palette
    // indices or mask colours are written into the working one.
    EXPECT_EQ(0, std::memcmp(dib.colors, dib.fileColors, sizeof dib.colors));
    EXPECT_EQ(9, PixelIndex(dib, 0, 2));
    DibFree(&dib);
    EXPECT_EQ(nullptr, dib.bits);
}

// True-colour pixels do not use the table, but its 16 * 4 = 64 bytes still lie before them and
// must be consumed, or the pixel would be taken from the table. The pixel's bytes are blue, green,
// red, so 11 22 33 reads as 0x332211; the fourth byte pads the row to 4.
TEST(DibLoadTest, TrueColourWithClrUsedReadsItsTableBeforeThePixels) {
    TestBmp bmp;
    bmp.bitCount = 24;
    bmp.width = 1;
    bmp.height = 1;
    bmp.clrUsed = 16;
    bmp.pixels = {0x11, 0x22, 0x33, 0};
    Bytes bytes = bmp.File();
    cDib dib{};
    uint64_t used = 0;
    ASSERT_EQ(0, DibLoadFileFromBytes(&dib, bytes.data(), bytes.size(), &used));
    EXPECT_EQ(14u + 40 + 64 + 4, used);
    EXPECT_EQ(16u, DibColorCount(&dib));
    EXPECT_EQ(0x332211u, PixelColor(dib, 0, 0));
    DibFree(&dib);
}

// The loader reads on from the end of the table and does not seek to bfOffBits. With biSizeImage
// at 12 it takes A0 to A3 as row 0, 1 to 4 as row 1 and 5 to 8 as row 2; the last four bytes stay
// unread.
TEST(DibLoadTest, AGapBeforeThePixelsIsReadAsTheFirstRows) {
    TestBmp bmp = Plain8();
    bmp.pixels.insert(bmp.pixels.begin(), {0xA0, 0xA1, 0xA2, 0xA3});  // bfOffBits would skip these
    bmp.sizeImage = 12;
    Bytes bytes = bmp.File();
    cDib dib{};
    ASSERT_EQ(0, DibLoadFileFromBytes(&dib, bytes.data(), bytes.size(), nullptr));
    EXPECT_EQ(0xA0, PixelIndex(dib, 0, 0));
    EXPECT_EQ(5, PixelIndex(dib, 0, 2));
    DibFree(&dib);
}

TEST(DibLoadTest, PixelsTheSourceDoesNotSupplyAreZero) {
    // A pixel read that ends early still loads.
    Bytes bytes = Plain8().File();
    // Seven of the twelve pixel bytes remain. The last one, 7, belongs to (2, 1), so (3, 1) and
    // the whole of row 2 must be zero rather than leftover memory.
    bytes.resize(bytes.size() - 5);
    cDib dib{};
    ASSERT_EQ(0, DibLoadFileFromBytes(&dib, bytes.data(), bytes.size(), nullptr));
    EXPECT_EQ(7, PixelIndex(dib, 2, 1));
    EXPECT_EQ(0, PixelIndex(dib, 3, 1));
    EXPECT_EQ(0, PixelIndex(dib, 3, 2));
    DibFree(&dib);

    // biSizeImage below stride * height: the rows are still held in full.
    TestBmp small = Plain8();
    // A stated size of 4 limits the read to the first row, although the source holds all three.
    // Rows 1 and 2 must still exist and be zero.
    small.sizeImage = 4;
    bytes = small.File();
    ASSERT_EQ(0, DibLoadFileFromBytes(&dib, bytes.data(), bytes.size(), nullptr));
    EXPECT_EQ(4, PixelIndex(dib, 3, 0));
    EXPECT_EQ(0, PixelIndex(dib, 0, 1));
    EXPECT_EQ(0, PixelIndex(dib, 3, 2));
    DibFree(&dib);
}

// The file's first row, 1 to 4, is the top of the picture and must end up as the last stored row,
// y = 2, with 9 to 12 moving to y = 0. biHeight turns positive, so later code has a single row
// order to deal with.
TEST(DibLoadTest, TopDownRowsAreFlippedIntoBottomUpOrder) {
    TestBmp bmp = Plain8();
    bmp.height = -3;
    Bytes bytes = bmp.File();
    cDib dib{};
    ASSERT_EQ(0, DibLoadFileFromBytes(&dib, bytes.data(), bytes.size(), nullptr));
    EXPECT_EQ(3, dib.header.biHeight);
    EXPECT_EQ(9, PixelIndex(dib, 0, 0));
    EXPECT_EQ(5, PixelIndex(dib, 0, 1));
    EXPECT_EQ(4, PixelIndex(dib, 3, 2));
    DibFree(&dib);
}

// No length is passed here: the headers alone tell where a picture ends, which is what allows
// several to lie back to back. The first takes 40 + 1024 + 12 = 1076 bytes, and the second must
// start exactly there.
TEST(DibLoadTest, LoadFromMemoryGivesTheAddressAfterThePixels) {
    TestBmp first = Plain8();
    TestBmp second = Plain8();
    second.bitCount = 1;
    second.width = 3;
    second.height = 2;
    // One-bit pixels start at the highest bit: 0x80 sets column 0 of the bottom row and 0x40 sets
    // column 1 of the row above. Each row is padded to 4 bytes.
    second.pixels = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
    Bytes both = first.Packed();
    Bytes tail = second.Packed();
    both.insert(both.end(), tail.begin(), tail.end());

    cDib dib{};
    const void* next = nullptr;
    ASSERT_EQ(0, DibLoadFromMemory(&dib, both.data(), &next));
    EXPECT_EQ(both.data() + first.Packed().size(), next);
    DibFree(&dib);
    // The same variable is source and result. That works because its old value is passed before
    // the call writes the new address.
    ASSERT_EQ(0, DibLoadFromMemory(&dib, next, &next));
    EXPECT_EQ(both.data() + both.size(), next);
    EXPECT_EQ(1, PixelIndex(dib, 0, 0));
    EXPECT_EQ(1, PixelIndex(dib, 1, 1));
    EXPECT_EQ(0, PixelIndex(dib, 2, 1));
    DibFree(&dib);
}

// Flattens the picture in stored order, bottom row first and without row padding, so it compares
// directly with the expected lists.
std::vector<int> Rows(const cDib& dib) {
    std::vector<int> pixels;
    for (int y = 0; y < dib.header.biHeight; ++y)
        for (int x = 0; x < dib.header.biWidth; ++x) pixels.push_back(PixelIndex(dib, x, y));
    return pixels;
}

struct RleCase {
    const char* what;
    TestBmp bmp;
    std::vector<int> pixels;  // bottom row first
};

TEST(DibLoadTest, RunLengthStreamsDecodeToKnownPixels) {
    const RleCase cases[] = {
        {"RLE8: odd absolute run with padding, end of line, delta, end of bitmap",
         Rle8({0, 3, 1, 2, 3, 0, 1, 4, 0, 0, 2, 5, 0, 0, 0, 2, 2, 0, 1, 6, 0, 1}),
         {1, 2, 3, 4, 5, 5, 0, 0, 0, 0, 6, 0}},
        {"RLE8: delta moving up a row keeps the column",
         Rle8({1, 7, 0, 2, 2, 1, 1, 8, 0, 1}),
         {7, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0}},
        {"RLE8: an early end of bitmap leaves the rest zero", Rle8({2, 5, 0, 1}), {5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"RLE8: runs past the row's end are dropped and their bytes consumed",
         Rle8({6, 9, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 1, 3, 0, 1}, 4, 2),
         {9, 9, 9, 9, 3, 0, 0, 0}},
        {"RLE4: absolute run of 3 takes 2 bytes, no padding", Rle4({0, 3, 0x12, 0x30, 1, 0x40, 0, 1}, 4), {1, 2, 3, 4}},
        {"RLE4: absolute run of 5 takes 3 bytes and a padding byte",
         Rle4({0, 5, 0x12, 0x34, 0x50, 0xEE, 1, 0x60, 0, 1}, 6),
         {1, 2, 3, 4, 5, 6}},
        {"RLE4: delta of 3 puts the next pixel in the second byte's low nibble",
         Rle4({0, 2, 3, 0, 1, 0x70, 0, 1}, 6),
         {0, 0, 0, 7, 0, 0}},
        {"RLE4: an encoded run alternates high and low nibble", Rle4({5, 0xAB, 0, 1}, 5), {10, 11, 10, 11, 10}},
    };
    for (const RleCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = c.bmp.File();
        cDib dib{};
        ASSERT_EQ(0, DibLoadFileFromBytes(&dib, bytes.data(), bytes.size(), nullptr));
        EXPECT_EQ(c.pixels, Rows(dib));
        EXPECT_EQ(static_cast<uint32_t>(BI_RGB), dib.header.biCompression);
        EXPECT_EQ(0u, dib.header.biSizeImage);
        EXPECT_EQ(c.bmp.compression, dib.fileCompression);
        DibFree(&dib);
    }
}

TEST(DibLoadTest, RleFourBitLowNibbleKeepsTheHighOne) {
    // A delta of one pixel, then one pixel: the byte keeps its zero high nibble
    // and the next run starts in the high nibble of the following byte.
    Bytes bytes = Rle4({0, 2, 1, 0, 1, 0x50, 2, 0x66, 0, 1}, 4).File();
    cDib dib{};
    ASSERT_EQ(0, DibLoadFileFromBytes(&dib, bytes.data(), bytes.size(), nullptr));
    // Raw bytes are checked because the packing matters here. The run's colour 5 comes from the
    // high nibble of 0x50 but is drawn at column 1, the low nibble of the first byte.
    EXPECT_EQ(0x05, dib.bits[0]);
    EXPECT_EQ(0x66, dib.bits[1]);
    DibFree(&dib);
}

// Rows round up to whole 32-bit units: 33 pixels at 1 bit need two units, 8 bytes, and 3 pixels at
// 24 bits are 72 bits, so three units or 12 bytes.
TEST(DibLoadTest, RowStrideAndImageSizeAreWide) {
    EXPECT_EQ(4u, DibRowStride(1, 1));
    EXPECT_EQ(8u, DibRowStride(33, 1));
    EXPECT_EQ(4u, DibRowStride(8, 4));
    EXPECT_EQ(8u, DibRowStride(9, 4));
    EXPECT_EQ(8u, DibRowStride(5, 8));
    EXPECT_EQ(12u, DibRowStride(3, 24));
    // 3 * 21846 + 3 = 65541 would wrap to 5 in 16 bits and give stride 4.
    EXPECT_EQ(65540u, DibRowStride(21846, 24));
    EXPECT_EQ(0u, DibRowStride(0, 8));
    cDib dib{};
    dib.header.biHeight = 100000;
    dib.stride = 65540;
    // 65540 * 100000 does not fit in 32 bits, so the product must be formed in 64. A biSizeImage
    // other than 0 wins over the product, as the 7 below shows.
    EXPECT_EQ(6554000000ull, DibImageSize(&dib));
    dib.header.biSizeImage = 7;
    EXPECT_EQ(7u, DibImageSize(&dib));
}

// Palette indices are 16-bit values written over the 4-byte colour entries. The 88 indices
// therefore cover only entries 0 to 43, and the marker in entry 100, at byte 400, must survive.
TEST(DibLoadTest, PaletteIndicesAndMaskColors) {
    cDib dib{};
    dib.header.biBitCount = 8;
    dib.header.biClrUsed = 88;
    dib.fileColors[3] = RGBQUAD{10, 20, 30, 0};
    dib.colors[100] = RGBQUAD{1, 2, 3, 4};
    DibUsePaletteIndices(&dib);
    EXPECT_EQ(static_cast<uint32_t>(DIB_PAL_COLORS), dib.colorUse);
    for (int i = 0; i < 88; ++i) EXPECT_EQ(i, DibPaletteIndex(dib.colors, i));
    // Beyond the 88 indices (176 bytes) the table is not written.
    EXPECT_EQ(1, dib.colors[100].rgbBlue);

    // With biClrUsed at 0 the count is the full 256 for 8 bits, so index 255 is written as well.
    dib.header.biClrUsed = 0;
    DibUsePaletteIndices(&dib);
    EXPECT_EQ(255, DibPaletteIndex(dib.colors, 255));

    // The transparent index is split over two tables: the image table has 0 in its place, the mask
    // table has 255 there and 0 everywhere else.
    dib.transparent = 1;
    dib.transparentColor = 3;
    DibUsePaletteIndices(&dib);  // builds the mask tables too
    EXPECT_EQ(0, DibPaletteIndex(DibImageColors(&dib), 3));
    EXPECT_EQ(4, DibPaletteIndex(DibImageColors(&dib), 4));
    EXPECT_EQ(255, DibPaletteIndex(DibMaskColors(&dib), 3));
    EXPECT_EQ(0, DibPaletteIndex(DibMaskColors(&dib), 4));

    // The same split with real colours. Entry 3 has red 30 in the file's table, so a 0 in the
    // image table shows it was blacked out, while the mask table has white there and black
    // elsewhere.
    dib.colorUse = DIB_RGB_COLORS;
    DibBuildMaskColors(&dib);
    EXPECT_EQ(0, DibImageColors(&dib)[3].rgbRed);
    EXPECT_EQ(255, DibMaskColors(&dib)[3].rgbGreen);
    EXPECT_EQ(0, DibMaskColors(&dib)[2].rgbGreen);

    // A 24-bit picture has no indices to map, so the call must leave it on RGB colours.
    cDib rgb{};
    rgb.header.biBitCount = 24;
    DibUsePaletteIndices(&rgb);
    EXPECT_EQ(static_cast<uint32_t>(DIB_RGB_COLORS), rgb.colorUse);
}

}  // namespace

// The Win32 side on the 24-bit display: loading from files and resources,
// the screen's colour facts, and drawing into real device contexts, read
// back pixel by pixel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DibWin32.h"
#include "Fixtures.h"
#include "TestBmp.h"

namespace {

// GetTempPathA returns the folder with its trailing backslash, so the name is simply appended.
std::string TempPath(const char* name) {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    return std::string(dir) + name;
}

// CREATE_ALWAYS replaces what an earlier run left behind. The count is checked after the handle is
// closed, so a short write does not leave the file open; a failed check ends this helper, not the
// calling test.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(bytes.size(), written);
}

// Counts the pixels that differ from the reference and reports only the total, each comparison
// adding 0 or 1.
void ExpectLikeReference(const cDib& dib, const char* name) {
    std::vector<uint8_t> rgb = ReadFixture(std::string(name) + ".rgb");
    ASSERT_EQ(static_cast<size_t>(dib.header.biWidth) * dib.header.biHeight * 3, rgb.size());
    int wrong = 0;
    for (int y = 0; y < dib.header.biHeight; ++y)
        for (int x = 0; x < dib.header.biWidth; ++x) {
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * dib.header.biWidth + x) * 3];
            wrong += PixelColor(dib, x, y) != (static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]);
        }
    EXPECT_EQ(0, wrong);
}

// Progress must reach its total by the end of the load, also for a run-length file. The second
// load reuses the freed cDib and fails at opening, which must leave it without pixels.
TEST(DibWin32Test, LoadFileCountsProgressAndMatchesImageMagick) {
    cDib dib{};
    ASSERT_EQ(0, DibLoadFile(&dib, FixturePath("rose8rle.bmp").c_str()));
    EXPECT_EQ(dib.progressTotal, dib.progress);
    EXPECT_GT(dib.progressTotal, 1024);
    EXPECT_EQ(static_cast<uint32_t>(BI_RLE8), dib.fileCompression);
    ExpectLikeReference(dib, "rose8rle");
    DibFree(&dib);

    EXPECT_EQ(DIBERR_OPEN, DibLoadFile(&dib, FixturePath("no-such.bmp").c_str()));
    EXPECT_EQ(nullptr, dib.bits);
}

// The picture lies between 100 filler bytes and 3 trailing ones. Loading starts at the handle's
// current position and must stop right behind the picture, so that a caller can go on reading
// whatever follows it.
TEST(DibWin32Test, LoadFromHandleAtAnOffsetLeavesThePositionAfterThePixels) {
    std::vector<uint8_t> bmp = ReadFixture("rose4.bmp");
    std::vector<uint8_t> bytes(100, 0x5A);  // what precedes a package's picture
    bytes.insert(bytes.end(), bmp.begin(), bmp.end());
    bytes.insert(bytes.end(), {1, 2, 3});
    const std::string path = TempPath("scrkit-image-offset.bin");
    WriteBytes(path, bytes);

    FileHandle* file = FileOpenRead(path.c_str(), GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(nullptr, file);
    cDib dib{};
    EXPECT_EQ(100u, FileSeek(file, 100, FILE_BEGIN));
    ASSERT_EQ(0, DibLoadFromHandle(&dib, file));
    EXPECT_EQ(100u + bmp.size(), FileSeek(file, 0, FILE_CURRENT));
    ExpectLikeReference(dib, "rose4");
    DibFree(&dib);

    // An offset that points at garbage: no "BM", no picture.
    FileSeek(file, 7, FILE_BEGIN);
    EXPECT_EQ(DIBERR_FORMAT, DibLoadFromHandle(&dib, file));
    EXPECT_EQ(nullptr, dib.bits);
    // Inside the picture, past its start: the file header is not found either.
    FileSeek(file, 102, FILE_BEGIN);
    EXPECT_EQ(DIBERR_FORMAT, DibLoadFromHandle(&dib, file));
    // Near the end: too short for the file header.
    FileSeek(file, static_cast<LONG>(bytes.size() - 10), FILE_BEGIN);
    EXPECT_EQ(DIBERR_READ, DibLoadFromHandle(&dib, file));
    FileClose(file);
    // The file was opened with read sharing only, so it can be deleted only after FileClose.
    EXPECT_TRUE(FileDelete(path.c_str()));
    // Cleared first, so the code checked below can only come from the failed open.
    SetLastError(0);
    EXPECT_EQ(nullptr, FileOpenRead(path.c_str(), GENERIC_READ, FILE_SHARE_READ));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());  // freeing the holder keeps it
}

// Loads from the test program's own resources, so bitmaps 2001 and 2002 must be linked into it
// with the same pictures as the two fixtures. A missing number and a missing name must give the
// same error.
TEST(DibWin32Test, LoadResource) {
    HINSTANCE self = GetModuleHandleA(nullptr);
    cDib dib{};
    ASSERT_EQ(0, DibLoadResource(&dib, self, MAKEINTRESOURCEA(2001)));
    ExpectLikeReference(dib, "rose8rle");
    DibFree(&dib);
    ASSERT_EQ(0, DibLoadResource(&dib, self, MAKEINTRESOURCEA(2002)));
    ExpectLikeReference(dib, "rose24");
    DibFree(&dib);
    EXPECT_EQ(DIBERR_RESOURCE, DibLoadResource(&dib, self, MAKEINTRESOURCEA(2999)));
    EXPECT_EQ(DIBERR_RESOURCE, DibLoadResource(&dib, self, "NOSUCHBITMAP"));
    EXPECT_EQ(nullptr, dib.bits);
}

// These results hold only on a display without a palette: the colour count is -1, the quantizer
// builds no tree, and a palette whose size is left to the display is not made.
TEST(DibWin32Test, TrueColourDisplayHasNoPaletteToFit) {
    EXPECT_EQ(-1, DeviceColorCount());
    cQuantizer q{};
    EXPECT_EQ(-1, QuantInit(&q, 0, 0));
    EXPECT_EQ(nullptr, q.root);
    int reserved = -1;
    EXPECT_EQ(nullptr, NewLogPalette(1, 0, &reserved));
    // A palette asked for with a size gets the standard colours at its ends.
    LOGPALETTE* palette = NewLogPalette(1, 20, &reserved);
    ASSERT_NE(nullptr, palette);
    // Of the 20 entries 16 are reserved for the standard colours, which leaves four for a
    // picture's own.
    EXPECT_EQ(16, reserved);
    EXPECT_EQ(255, palette->palPalEntry[19].peRed);
    EXPECT_EQ(128, palette->palPalEntry[1].peRed);
    MemFree(palette);
}

// A 24-bit memory surface to draw into, filled with one colour.
struct Surface {
    // Created by its initializer, before the constructor body runs, so the body can already use
    // it.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    Surface(int width, int height, COLORREF fill) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        previous = SelectObject(dc, bitmap);
        HBRUSH brush = CreateSolidBrush(fill);
        RECT all{0, 0, width, height};
        FillRect(dc, &all, brush);
        DeleteObject(brush);
    }
    // The old bitmap goes back first, because a bitmap cannot be deleted while it is selected into
    // a device context.
    ~Surface() {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

// A COLORREF has red in its lowest byte, PixelColor in its highest; this turns RGB(1, 2, 3), which
// is 0x030201, into 0x010203 so the two compare.
uint32_t Rgb(COLORREF c) { return GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c); }

TEST(DibWin32Test, DrawIsUnscaledAtItsCorner) {
    cDib dib{};
    ASSERT_EQ(0, DibLoadFile(&dib, FixturePath("rose8.bmp").c_str()));
    const int width = dib.header.biWidth, height = dib.header.biHeight;
    // The 20 extra pixels leave a border of the fill colour around the picture, and the probes
    // after the loop look just left of it, right of it and below it.
    Surface surface(width + 20, height + 20, RGB(1, 2, 3));
    EXPECT_EQ(height, DibDraw(&dib, surface.dc, 5, 7, nullptr, SRCCOPY));
    int wrong = 0;
    // PixelColor counts rows from the top as the surface does, so y needs no flip; PixelIndex
    // counts from the first stored row.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) wrong += Rgb(GetPixel(surface.dc, 5 + x, 7 + y)) != PixelColor(dib, x, y);
    EXPECT_EQ(0, wrong);
    EXPECT_EQ(RGB(1, 2, 3), GetPixel(surface.dc, 4, 7));
    EXPECT_EQ(RGB(1, 2, 3), GetPixel(surface.dc, 5 + width, 7 + height - 1));
    EXPECT_EQ(RGB(1, 2, 3), GetPixel(surface.dc, 5, 7 + height));
    DibFree(&dib);
}

TEST(DibWin32Test, TransparentIndexLeavesTheBackground) {
    TestBmp bmp;
    bmp.bitCount = 8;
    bmp.width = 4;
    bmp.height = 1;
    bmp.clrUsed = 3;
    // Entries are stored blue, green, red, reserved, so 0, 0, 255, 0 is red.
    bmp.table = {0, 0, 255, 0, /**/ 0, 255, 0, 0, /**/ 255, 0, 0, 0};  // red, green, blue
    bmp.pixels = {0, 1, 2, 1};
    std::vector<uint8_t> bytes = bmp.File();
    cDib dib{};
    ASSERT_EQ(0, DibLoadFileFromBytes(&dib, bytes.data(), bytes.size(), nullptr));
    dib.transparent = 1;
    dib.transparentColor = 1;  // green
    // Must come after the transparent index is set and before drawing, since it derives the image
    // and mask tables from that index. A picture with a palette then needs no mask bitmap and no
    // second device context.
    DibBuildMaskColors(&dib);
    Surface surface(4, 1, RGB(40, 50, 60));
    EXPECT_EQ(1, DibDraw(&dib, surface.dc, 0, 0, nullptr, SRCCOPY));
    EXPECT_EQ(RGB(255, 0, 0), GetPixel(surface.dc, 0, 0));
    EXPECT_EQ(RGB(40, 50, 60), GetPixel(surface.dc, 1, 0));
    EXPECT_EQ(RGB(0, 0, 255), GetPixel(surface.dc, 2, 0));
    EXPECT_EQ(RGB(40, 50, 60), GetPixel(surface.dc, 3, 0));
    DibFree(&dib);
}

TEST(DibWin32Test, TransparentColourWithAMaskBitmapLeavesTheBackground) {
    TestBmp bmp;
    bmp.bitCount = 24;
    bmp.width = 3;
    bmp.height = 1;
    bmp.pixels = {0, 0, 200, /**/ 10, 200, 10, /**/ 200, 0, 0, /**/ 0, 0, 0};  // red-ish, green-ish, blue-ish
    std::vector<uint8_t> bytes = bmp.File();
    cDib dib{};
    ASSERT_EQ(0, DibLoadFileFromBytes(&dib, bytes.data(), bytes.size(), nullptr));
    dib.transparent = 1;
    // Without a palette this is a colour, not an index, and the mask bitmap tells which pixels it
    // covers.
    dib.transparentColor = RGB(10, 200, 10);
    // A set bit means transparent: 0x40 is 0100 0000, the second pixel. CreateBitmap expects rows
    // padded to 16 bits, hence two bytes.
    const uint8_t maskRow[2] = {0x40, 0};  // the middle pixel is transparent
    HBITMAP mask = CreateBitmap(3, 1, 1, 1, maskRow);
    ASSERT_NE(nullptr, mask);
    DibSetMaskBitmap(&dib, mask);
    HDC maskDC = CreateCompatibleDC(nullptr);

    Surface surface(3, 1, RGB(40, 50, 60));
    EXPECT_EQ(1, DibDraw(&dib, surface.dc, 0, 0, maskDC, SRCCOPY));
    EXPECT_EQ(RGB(200, 0, 0), GetPixel(surface.dc, 0, 0));
    EXPECT_EQ(RGB(40, 50, 60), GetPixel(surface.dc, 1, 0));
    EXPECT_EQ(RGB(0, 0, 200), GetPixel(surface.dc, 2, 0));
    // The target's colours are put back.
    EXPECT_EQ(RGB(255, 255, 255), GetBkColor(surface.dc));
    // White behind black text is what a new device context starts with, so these two checks notice
    // if drawing the mask left other colours set.
    EXPECT_EQ(RGB(0, 0, 0), GetTextColor(surface.dc));
    // Deleted before DibFree, so the mask bitmap cannot still be selected into it when it is
    // deleted.
    DeleteDC(maskDC);

    // The picture owns its mask bitmap.
    DibFree(&dib);
    // GetObjectType returns 0 for a handle that no longer exists, which shows that DibFree deleted
    // the bitmap.
    EXPECT_EQ(0u, GetObjectType(mask));
    EXPECT_EQ(nullptr, DibMaskBitmap(&dib));
}

}  // namespace

#pragma once
// The few Win32 records the image core shares with GDI. On Windows they are
// the real ones; on the Linux host the same layout is declared here, so the
// portable computation compiles and is tested there unchanged.
#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
// Fixed at 32 bits because long has 64 on 64-bit Linux, which would move the fields behind it.
typedef int32_t LONG;
typedef uint32_t COLORREF;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

// Blue comes first here and red first in PALETTEENTRY, so a copy between the two has to go field
// by field.
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

// The array of one marks where the entries start; a block for n entries takes 4 + 4 * n bytes,
// 1028 for 256.
struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};

#define BI_RGB 0
#define BI_RLE8 1
#define BI_RLE4 2
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1
#endif

static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");
static_assert(offsetof(BITMAPINFOHEADER, biWidth) == 4, "biWidth");
static_assert(offsetof(BITMAPINFOHEADER, biHeight) == 8, "biHeight");
static_assert(offsetof(BITMAPINFOHEADER, biPlanes) == 12, "biPlanes");
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == 14, "biBitCount");
static_assert(offsetof(BITMAPINFOHEADER, biCompression) == 16, "biCompression");
static_assert(offsetof(BITMAPINFOHEADER, biSizeImage) == 20, "biSizeImage");
static_assert(offsetof(BITMAPINFOHEADER, biClrUsed) == 32, "biClrUsed");
static_assert(offsetof(BITMAPINFOHEADER, biClrImportant) == 36, "biClrImportant");
static_assert(sizeof(RGBQUAD) == 4 && offsetof(RGBQUAD, rgbRed) == 2, "RGBQUAD is blue, green, red, reserved");
static_assert(sizeof(PALETTEENTRY) == 4 && offsetof(PALETTEENTRY, peBlue) == 2,
              "PALETTEENTRY is red, green, blue, flags");
static_assert(offsetof(LOGPALETTE, palNumEntries) == 2 && offsetof(LOGPALETTE, palPalEntry) == 4, "LOGPALETTE");

#pragma once
// The in-memory device-independent bitmap shared by the whole image library,
// its result codes, and the loaders that work on bytes in memory. Platform
// free: the file, resource and drawing calls live in DibWin32.h.
#include <cstdint>
#include <cstring>

#include "DibTypes.h"

enum {
    DIBERR_NONE = 0,
    DIBERR_CREATE = 2,
    DIBERR_OPEN = 3,
    DIBERR_READ = 4,
    DIBERR_WRITE = 5,
    DIBERR_FORMAT = 10,
    DIBERR_MEMORY = 14,
    DIBERR_RESOURCE = 16,
    DIBERR_CANCELLED = 22,
};

// A picture comes from a package and is not trusted: everything outside
// these limits is refused with DIBERR_FORMAT before any buffer is sized.
constexpr uint64_t kDibMaxImageBytes = 256ull << 20;
constexpr uint32_t kDibMaxColors = 256;

// Plain record, zero-filled by its owner before first use. `header` and
// `colors` together form the BITMAPINFO that the drawing calls take.
struct cDib {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];      // RGBQUADs, or 16-bit palette indices in index mode
    RGBQUAD fileColors[256];  // the table as loaded
    uint8_t* bits;            // stride * height bytes at least, bottom row first
    uint32_t colorUse;
    uint32_t stride;
    uint32_t transparent;
    uint32_t fileCompression;
    uint32_t cancel;
    int32_t progress;
    int32_t progressTotal;
    uint32_t transparentColor;
    uint8_t mask[2048];  // maskBitmap at 24 bits; maskColors + imageColors otherwise
};
static_assert(offsetof(cDib, colors) == sizeof(BITMAPINFOHEADER), "colors must follow header");

inline RGBQUAD* DibMaskColors(cDib* dib) { return reinterpret_cast<RGBQUAD*>(dib->mask); }
inline RGBQUAD* DibImageColors(cDib* dib) { return reinterpret_cast<RGBQUAD*>(dib->mask + 1024); }
inline void* DibMaskBitmap(const cDib* dib) {
    void* handle;
    std::memcpy(&handle, dib->mask, sizeof handle);
    return handle;
}
inline void DibSetMaskBitmap(cDib* dib, void* handle) { std::memcpy(dib->mask, &handle, sizeof handle); }

// Entry i of a table in index mode: a 16-bit number packed from the table's start.
inline uint16_t DibPaletteIndex(const RGBQUAD* table, int i) {
    uint16_t value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(table) + 2 * i, 2);
    return value;
}
inline void DibSetPaletteIndex(RGBQUAD* table, int i, uint16_t value) {
    std::memcpy(reinterpret_cast<uint8_t*>(table) + 2 * i, &value, 2);
}

uint32_t DibColorCount(const cDib* dib);
// Bytes per row, padded to 4; computed wide so that no width wraps. 0 for width <= 0.
uint64_t DibRowStride(int64_t width, uint32_t bitCount);
// Widest picture the 16-bit row rule holds for at this depth.
int32_t DibMaxWidth(uint32_t bitCount);
uint64_t DibImageSize(const cDib* dib);
int DibCheckHeader(cDib* dib);

// Source of bytes for the loader: returns the bytes read (fewer at the end),
// or -1 when the read fails.
struct cDibReader {
    void* context;
    int64_t (*read)(void* context, void* buffer, uint32_t count);
};
// Loads a BMP (with its 14-byte file header when `fileHeader`) from `reader`.
// `countProgress` keeps progress/progressTotal as the file loader does.
int DibLoadFromReader(cDib* dib, cDibReader* reader, bool fileHeader, bool countProgress);

// A packed bitmap (no file header) of `size` bytes at `data`; `used`, when
// given, receives the bytes taken. Every read is checked against `size`.
int DibLoadFromBytes(cDib* dib, const void* data, uint64_t size, uint64_t* used);
// A BMP file image ("BM" header first) of `size` bytes.
int DibLoadFileFromBytes(cDib* dib, const void* data, uint64_t size, uint64_t* used);
// A packed bitmap whose caller vouches that it is complete: its extent is
// taken from its own header, and reading stays within that extent.
int DibLoadFromMemory(cDib* dib, const void* data, const void** next);

int DibDecompress(cDib* dib);
void DibFree(cDib* dib);

// Index mode and transparent-colour tables; no platform call.
void DibUsePaletteIndices(cDib* dib);
void DibBuildMaskColors(cDib* dib);

// The library's heap: sizes in 64 bits so that no request is cut on i686.
void* MemAllocZeroed(uint64_t size);
void* MemAlloc(uint64_t size);
void MemFree(void* block);

/*
 * Loads Windows bitmaps from a byte source into a cDib and prepares the color tables used to draw
 * them. The loading entry points all end in DibLoadFromReader, which decodes the header, has
 * DibCheckHeader refuse what the code cannot hold, reads the color table and pixels, and leaves
 * plain bottom-up rows, flipped or run-length decoded where needed. The cDib owns its pixel block,
 * which comes from the allocators here and is released by DibFree. The palette and mask functions
 * work on a loaded picture, because each header check resets the fields they depend on.
 */
#include "Dib.h"

#include <cstdlib>

#include "LittleEndian.h"

namespace {

constexpr uint16_t kBmpSignature = 0x4D42;  // "BM"

// The header is decoded field by field rather than copied, so the result does
// not depend on the host's byte order or padding.
void DecodeInfoHeader(const uint8_t* p, BITMAPINFOHEADER* h) {
    h->biSize = le::Read32(p);
    h->biWidth = static_cast<LONG>(le::Read32(p + 4));
    // The cast keeps the sign: a negative height marks rows stored from the top down, which
    // DibLoadFromReader later flips.
    h->biHeight = static_cast<LONG>(le::Read32(p + 8));
    h->biPlanes = le::Read16(p + 12);
    h->biBitCount = le::Read16(p + 14);
    h->biCompression = le::Read32(p + 16);
    h->biSizeImage = le::Read32(p + 20);
    h->biXPelsPerMeter = static_cast<LONG>(le::Read32(p + 24));
    h->biYPelsPerMeter = static_cast<LONG>(le::Read32(p + 28));
    h->biClrUsed = le::Read32(p + 32);
    h->biClrImportant = le::Read32(p + 36);
}

// Reads exactly `count` bytes unless the source ends: the byte count, or -1.
int64_t ReadAll(cDibReader* reader, void* buffer, uint64_t count) {
    uint64_t done = 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (done < count) {
        uint64_t left = count - done;
        // A reader may return less than asked, hence the loop; the 1 GiB cap keeps each request
        // within the reader's 32-bit count.
        uint32_t chunk = left > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(left);
        int64_t got = reader->read(reader->context, out + done, chunk);
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<uint64_t>(got);
    }
    return static_cast<int64_t>(done);
}

struct MemorySource {
    const uint8_t* data;
    uint64_t size;
    uint64_t position;
};

// Keeps position at or below size, so the subtraction cannot wrap. At the end it returns 0, which
// ReadAll takes as the end of the source, and the copy is skipped so that a null data pointer is
// not touched.
int64_t ReadMemory(void* context, void* buffer, uint32_t count) {
    MemorySource* source = static_cast<MemorySource*>(context);
    uint64_t left = source->size - source->position;
    uint64_t take = count < left ? count : left;
    if (take) std::memcpy(buffer, source->data + source->position, static_cast<size_t>(take));
    source->position += take;
    return static_cast<int64_t>(take);
}

// Swaps rows from the outside in; with three rows, 0 and 2 change places and 1 stays. The height
// must be at least 1, or height - 1 would wrap; DibCheckHeader refuses zero.
void FlipRows(uint8_t* bits, uint64_t stride, uint64_t height) {
    uint8_t* row = static_cast<uint8_t*>(MemAlloc(stride));
    if (!row) return;  // cannot fail for a stride the loader accepted; keep the rows as they are
    for (uint64_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::memcpy(row, bits + top * stride, static_cast<size_t>(stride));
        std::memcpy(bits + top * stride, bits + bottom * stride, static_cast<size_t>(stride));
        std::memcpy(bits + bottom * stride, row, static_cast<size_t>(stride));
    }
    MemFree(row);
}

// One decoder for both run-length formats. Pixels beyond the row's width are
// dropped but their bytes are still consumed, so the stream stays in step; a
// pixel in a row above the picture is broken data.
int DecodeRle(cDib* dib, bool four) {
    const uint64_t width = static_cast<uint64_t>(dib->header.biWidth);
    const uint64_t height = static_cast<uint64_t>(dib->header.biHeight);
    const uint64_t stride = dib->stride;
    // Decoding goes into a fresh zeroed block, so pixels the stream skips keep index 0. On failure
    // dib->bits is left untouched for the caller to free.
    uint8_t* out = static_cast<uint8_t*>(MemAllocZeroed(stride * height));
    if (!out) return DIBERR_MEMORY;

    const uint8_t* src = dib->bits;
    // A run-length picture has to state its size in the header: with zero no code is read and the
    // result is DIBERR_FORMAT.
    const uint64_t size = dib->header.biSizeImage;
    uint64_t pos = 0, row = 0, x = 0;

    // Four-bit pixels are packed two to a byte, the left one in the high half: x = 3 lands in the
    // low half of byte 1. The other half is preserved.
    auto put = [&](uint8_t value) -> bool {
        if (row >= height) return false;
        if (x < width) {
            uint8_t* byte = out + row * stride + (four ? x / 2 : x);
            if (!four)
                *byte = value;
            else if (x % 2 == 0)
                *byte = static_cast<uint8_t>((*byte & 0x0F) | (value & 0x0F) << 4);
            else
                *byte = static_cast<uint8_t>((*byte & 0xF0) | (value & 0x0F));
        }
        ++x;
        return true;
    };

    int code = DIBERR_FORMAT;  // running out of codes before end-of-bitmap
    while (pos + 2 <= size) {
        uint8_t count = src[pos], value = src[pos + 1];
        pos += 2;
        if (count != 0) {
            bool ok = true;
            // A four-bit run alternates the two halves of its value: count 5 with value 0x1A gives
            // 1, A, 1, A, 1.
            for (unsigned i = 0; i < count && ok; ++i)
                ok = put(four ? static_cast<uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
            if (!ok) break;
            continue;
        }
        if (value == 0) {  // end of line
            ++row;
            x = 0;
        } else if (value == 1) {  // end of bitmap
            code = DIBERR_NONE;
            break;
        } else if (value == 2) {  // delta
            if (pos + 2 > size) break;
            // A delta may move beyond the right edge or the last row without error; the position
            // is judged only when the next pixel is put.
            x += src[pos];
            row += src[pos + 1];
            pos += 2;
        } else {  // absolute run of `value` pixels
            // Absolute runs are padded to an even byte count: five four-bit pixels take 3 bytes
            // and occupy 4. Only the real bytes must be present; a missing pad byte at the very
            // end is tolerated by the clamp below.
            uint64_t bytes = four ? (value + 1u) / 2 : value;
            uint64_t padded = bytes + (bytes % 2);
            if (pos + bytes > size) break;
            bool ok = true;
            for (unsigned i = 0; i < value && ok; ++i) {
                uint8_t b = src[pos + (four ? i / 2 : i)];
                ok = put(four ? static_cast<uint8_t>(i % 2 == 0 ? b >> 4 : b & 0x0F) : b);
            }
            if (!ok) break;
            pos = pos + padded <= size ? pos + padded : size;
        }
    }
    if (code != DIBERR_NONE) {
        MemFree(out);
        return code;
    }
    // The decoded block replaces the compressed one, and the header now describes plain rows, so a
    // second DibDecompress does nothing and DibImageSize computes the size from the stride. The
    // original format remains in fileCompression.
    MemFree(dib->bits);
    dib->bits = out;
    dib->header.biCompression = BI_RGB;
    dib->header.biSizeImage = 0;
    return DIBERR_NONE;
}

}  // namespace

// A null result means a zero size as well as a lack of memory. The SIZE_MAX test matters where
// size_t is 32 bits, since the cast would otherwise cut the size short.
void* MemAllocZeroed(uint64_t size) {
    if (size == 0 || size > SIZE_MAX) return nullptr;
    return std::calloc(1, static_cast<size_t>(size));
}

void* MemAlloc(uint64_t size) {
    if (size == 0 || size > SIZE_MAX) return nullptr;
    return std::malloc(static_cast<size_t>(size));
}

void MemFree(void* block) { std::free(block); }

// A zero biClrUsed means the full table for the depth, such as 16 entries at 4 bits, and none at
// 24. The count fits the fixed tables only after DibCheckHeader has limited biClrUsed.
uint32_t DibColorCount(const cDib* dib) {
    if (dib->header.biClrUsed) return dib->header.biClrUsed;
    if (dib->header.biBitCount <= 8) return 1u << dib->header.biBitCount;
    return 0;
}

// Rows are rounded up to a multiple of four bytes. Ten pixels at 4 bits give 17 / 8 * 4 = 8 bytes;
// five at 24 bits give 18 / 4 * 4 = 16. Any depth not listed is computed as 24 bits.
uint64_t DibRowStride(int64_t width, uint32_t bitCount) {
    if (width <= 0) return 0;
    uint64_t w = static_cast<uint64_t>(width);
    switch (bitCount) {
    case 1: return (w + 31) / 32 * 4;
    case 4: return (w + 7) / 8 * 4;
    case 8: return (w + 3) / 4 * 4;
    default: return (3 * w + 3) / 4 * 4;
    }
}

// The largest width for which the rounding sum in DibRowStride still fits 16 bits: at 24 bits
// 21844, as 3 * 21844 + 3 = 65535.
int32_t DibMaxWidth(uint32_t bitCount) {
    switch (bitCount) {
    case 1: return 65535 - 31;
    case 4: return 65535 - 7;
    case 8: return 65535 - 3;
    default: return (65535 - 3) / 3;
    }
}

// Needs dib->stride when the header gives no size. The height can still be negative here, because
// DibLoadFromMemory asks before any flip has made it positive.
uint64_t DibImageSize(const cDib* dib) {
    if (dib->header.biSizeImage) return dib->header.biSizeImage;
    int64_t height = dib->header.biHeight;
    if (height < 0) height = -height;
    return static_cast<uint64_t>(dib->stride) * static_cast<uint64_t>(height);
}

// Also resets the drawing state and overwrites biSize, even when it then refuses the header. The
// original compression is noted now because decoding changes biCompression.
int DibCheckHeader(cDib* dib) {
    BITMAPINFOHEADER& h = dib->header;
    dib->colorUse = DIB_RGB_COLORS;
    dib->transparent = 0;
    dib->fileCompression = h.biCompression;
    h.biSize = sizeof(BITMAPINFOHEADER);

    bool ok = (h.biBitCount == 1 && h.biCompression == BI_RGB) ||
              (h.biBitCount == 4 && (h.biCompression == BI_RGB || h.biCompression == BI_RLE4)) ||
              (h.biBitCount == 8 && (h.biCompression == BI_RGB || h.biCompression == BI_RLE8)) ||
              (h.biBitCount == 24 && h.biCompression == BI_RGB);
    if (!ok || h.biClrUsed > kDibMaxColors) return DIBERR_FORMAT;

    // Pictures outside the model: no pixels, rows the 16-bit rule cannot
    // describe, or more pixel bytes than any picture of ours needs.
    if (h.biWidth <= 0 || h.biWidth > DibMaxWidth(h.biBitCount)) return DIBERR_FORMAT;
    if (h.biHeight == 0 || h.biHeight == INT32_MIN) return DIBERR_FORMAT;
    // Run-length rows have no top-down form.
    if (h.biHeight < 0 && h.biCompression != BI_RGB) return DIBERR_FORMAT;
    // Widened to 64 bits before multiplying, so that a huge height cannot wrap round and pass the
    // size limit.
    uint64_t height = static_cast<uint64_t>(h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight);
    if (DibRowStride(h.biWidth, h.biBitCount) * height > kDibMaxImageBytes) return DIBERR_FORMAT;
    if (h.biSizeImage > kDibMaxImageBytes) return DIBERR_FORMAT;

    return dib->cancel ? DIBERR_CANCELLED : DIBERR_NONE;
}

// Drops dib->bits without freeing it, so a cDib that holds a picture must go through DibFree
// first. On any error bits ends up null. The pixels are taken to follow the color table directly.
// The cancel flag is looked at between steps, not during a read.
int DibLoadFromReader(cDib* dib, cDibReader* reader, bool fileHeader, bool countProgress) {
    dib->bits = nullptr;
    uint8_t raw[40];
    if (fileHeader) {
        if (ReadAll(reader, raw, 14) != 14) return DIBERR_READ;
        if (le::Read16(raw) != kBmpSignature) return DIBERR_FORMAT;
    }
    if (ReadAll(reader, raw, 40) != 40) return DIBERR_READ;
    DecodeInfoHeader(raw, &dib->header);
    if (dib->cancel) return DIBERR_CANCELLED;
    if (int code = DibCheckHeader(dib)) return code;

    uint32_t colorCount = DibColorCount(dib);
    uint64_t tableBytes = 4ull * colorCount;
    if (tableBytes) {
        uint8_t table[4 * kDibMaxColors];
        if (ReadAll(reader, table, tableBytes) != static_cast<int64_t>(tableBytes)) return DIBERR_READ;
        for (uint32_t i = 0; i < colorCount; ++i) {
            dib->fileColors[i] = RGBQUAD{table[4 * i], table[4 * i + 1], table[4 * i + 2], table[4 * i + 3]};
        }
    }
    // Entries the table does not supply are black, not what an earlier picture left.
    std::memset(dib->fileColors + colorCount, 0, sizeof(RGBQUAD) * (kDibMaxColors - colorCount));
    // fileColors keeps the colors as read, while colors is the working table that
    // DibUsePaletteIndices may overwrite with palette indices.
    std::memcpy(dib->colors, dib->fileColors, sizeof dib->colors);
    if (dib->cancel) return DIBERR_CANCELLED;

    BITMAPINFOHEADER& h = dib->header;
    const bool topDown = h.biHeight < 0;
    if (topDown) h.biHeight = -h.biHeight;
    uint64_t stride = DibRowStride(h.biWidth, h.biBitCount);
    dib->stride = static_cast<uint32_t>(stride);
    uint64_t imageSize = DibImageSize(dib);
    if (countProgress) {
        // Progress moves in jumps: with a 1024-byte table and 1000 image bytes the total is 2524,
        // the value becomes 1000 before the pixels are read, and it reaches the total at the end,
        // also on failure.
        dib->progressTotal = static_cast<int32_t>(tableBytes + imageSize + imageSize / 2);
        dib->progress = static_cast<int32_t>(imageSize);
    }

    // Uncompressed rows are always held at their full size, whatever
    // biSizeImage claims, and what the source does not supply stays zero.
    uint64_t full = stride * static_cast<uint64_t>(h.biHeight);
    // With a stride of 16, 10 rows and a claimed size of 100, 160 bytes are allocated and 100
    // read. Flipping relies on all rows being there. Compressed data gets just its own size.
    uint64_t allocation = imageSize;
    if (h.biCompression == BI_RGB && allocation < full) allocation = full;
    dib->bits = static_cast<uint8_t*>(MemAllocZeroed(allocation));
    int code = DIBERR_NONE;
    if (!dib->bits) {
        code = DIBERR_MEMORY;
    } else {
        // A short read is no error in itself. A run-length stream cut before its end-of-bitmap
        // code still fails, since the zeros that follow decode as line ends.
        if (ReadAll(reader, dib->bits, imageSize) < 0) code = DIBERR_READ;
        if (dib->cancel) code = DIBERR_CANCELLED;
        if (code == DIBERR_NONE) {
            if (topDown) FlipRows(dib->bits, stride, static_cast<uint64_t>(h.biHeight));
            code = DibDecompress(dib);
        }
        if (code != DIBERR_NONE) {
            MemFree(dib->bits);
            dib->bits = nullptr;
        }
    }
    if (countProgress) dib->progress = dib->progressTotal;
    return code;
}

namespace {
// Null data counts as an empty source and gives DIBERR_READ. The bytes consumed are reported on
// failure too.
int LoadFromBytes(cDib* dib, const void* data, uint64_t size, uint64_t* used, bool withFileHeader) {
    MemorySource source{static_cast<const uint8_t*>(data), data ? size : 0, 0};
    cDibReader reader{&source, ReadMemory};
    int code = DibLoadFromReader(dib, &reader, withFileHeader, false);
    if (used) *used = source.position;
    return code;
}
}  // namespace

int DibLoadFromBytes(cDib* dib, const void* data, uint64_t size, uint64_t* used) {
    return LoadFromBytes(dib, data, size, used, false);
}

int DibLoadFileFromBytes(cDib* dib, const void* data, uint64_t size, uint64_t* used) {
    return LoadFromBytes(dib, data, size, used, true);
}

// No length is passed, so the caller must guarantee 40 readable bytes and, for a valid header,
// everything it claims. A 10 by 5 picture at 4 bits with zero biClrUsed and biSizeImage spans 40 +
// 64 + 40 = 144 bytes, and next then points just past them.
int DibLoadFromMemory(cDib* dib, const void* data, const void** next) {
    // The extent the header claims; an invalid header fails the same way in
    // the loader, after reading only its 40 bytes.
    cDib probe{};
    DecodeInfoHeader(static_cast<const uint8_t*>(data), &probe.header);
    uint64_t size = 40;
    if (DibCheckHeader(&probe) == DIBERR_NONE) {
        probe.stride = static_cast<uint32_t>(DibRowStride(probe.header.biWidth, probe.header.biBitCount));
        size += 4ull * DibColorCount(&probe) + DibImageSize(&probe);
    }
    uint64_t used = 0;
    int code = DibLoadFromBytes(dib, data, size, &used);
    if (next) *next = static_cast<const uint8_t*>(data) + used;
    return code;
}

int DibDecompress(cDib* dib) {
    if (dib->header.biCompression == BI_RLE4) return DecodeRle(dib, true);
    if (dib->header.biCompression == BI_RLE8) return DecodeRle(dib, false);
    return DIBERR_NONE;
}

void DibFree(cDib* dib) {
    MemFree(dib->bits);
    dib->bits = nullptr;
#ifdef _WIN32
    // The bit count decides whether there is a mask bitmap to delete, so this must run before
    // another header is loaded into the same cDib.
    if (dib->header.biBitCount > 8) {
        if (void* mask = DibMaskBitmap(dib)) DeleteObject(static_cast<HGDIOBJ>(mask));
        DibSetMaskBitmap(dib, nullptr);
    }
#endif
    // A set cancel flag makes further loads return DIBERR_CANCELLED; clearing it makes the cDib
    // usable again.
    dib->cancel = 0;
}

// Replaces the working colors with the identity mapping, entry i naming palette slot i. Loading
// resets colorUse, so this has to be repeated after each load. The mask tables are rebuilt because
// they depend on colorUse.
void DibUsePaletteIndices(cDib* dib) {
    if (dib->header.biBitCount > 8) return;
    dib->colorUse = DIB_PAL_COLORS;
    uint32_t count = DibColorCount(dib);
    for (uint32_t i = 0; i < count; ++i) DibSetPaletteIndex(dib->colors, static_cast<int>(i), static_cast<uint16_t>(i));
    if (dib->transparent) DibBuildMaskColors(dib);
}

// Builds two tables for the same pixels: in the mask table only the transparent entry is white and
// the rest are black; in the image table that entry is black and the others keep their color.
void DibBuildMaskColors(cDib* dib) {
    uint32_t t = dib->transparentColor & 0xFF;  // an index into a table of 256 at most
    RGBQUAD* maskColors = DibMaskColors(dib);
    RGBQUAD* imageColors = DibImageColors(dib);
    std::memset(maskColors, 0, 1024);
    if (dib->colorUse == DIB_PAL_COLORS) {
        std::memcpy(imageColors, dib->colors, 1024);
        // Slots 0 and 255 take the place of black and white in the other branch, so the selected
        // palette has to hold those colors there.
        DibSetPaletteIndex(imageColors, static_cast<int>(t), 0);
        DibSetPaletteIndex(maskColors, static_cast<int>(t), 255);
    } else {
        std::memcpy(imageColors, dib->fileColors, 1024);
        imageColors[t].rgbBlue = imageColors[t].rgbGreen = imageColors[t].rgbRed = 0;
        maskColors[t].rgbBlue = maskColors[t].rgbGreen = maskColors[t].rgbRed = 255;
    }
}

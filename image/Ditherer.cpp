/*
 * Converts pictures between 24-bit and palette form. DitherInit builds the clamp, cache and error
 * tables in one block; DitherDib then adds the carried error to each pixel, picks a palette entry
 * through the cache or QuantNearest, and spreads what is left over to pixels still to come. The
 * quantiser must hold its palette before DitherDib runs, and a changed palette needs a new
 * DitherInit, because cached choices outlive one picture. DibExpandTo24 goes the other way and
 * uses a cDitherer just for its progress callback.
 */
#include "Ditherer.h"

#include <cstring>

namespace {

int ClampBits(int bits) { return bits < 1 ? 1 : bits > 8 ? 8 : bits; }

bool ReportProgress(const cDitherer* d, int32_t row, int32_t total) {
    return d && d->progressProc && d->progressProc(PercentOf(row, total), d->progressUser);
}

}  // namespace

// Frees the tables of an earlier call, so the record must be zero-filled before the first one. The
// progress callback is cleared too and has to be set afterwards.
int DitherInit(cDitherer* d, cQuantizer* q, int redBits, int greenBits, int blueBits, int damping) {
    d->quantizer = q;
    d->progressProc = nullptr;
    d->progressUser = 0;
    // More than 8 bits of a component select nothing more, and keep the cache bounded.
    d->redBits = ClampBits(redBits);
    d->greenBits = ClampBits(greenBits);
    d->blueBits = ClampBits(blueBits);
    d->cacheBits = d->redBits + d->greenBits + d->blueBits;
    d->cacheSize = 1 << d->cacheBits;
    // A cell number holds red in its lowest bits, then green, then blue. With 5 bits of each, red
    // 255 gives 255 >> 3 = 31, green starts at bit 5 and blue at bit 10.
    d->redShift = 8 - d->redBits;
    d->redPos = 0;
    d->greenShift = 8 - d->greenBits;
    d->greenPos = d->redBits;
    d->blueShift = 8 - d->blueBits;
    d->bluePos = d->redBits + d->greenBits;

    MemFree(d->tables);
    // One block: 768 bytes of clamp for -256 to 511, the 16-bit cache, then 512 limits for errors
    // -255 to 256. The cache has at least 8 cells and a power of two of them, so the 32-bit limits
    // behind it stay aligned.
    d->tables = MemAlloc(768 + 2ull * static_cast<uint64_t>(d->cacheSize) + 2048);
    if (!d->tables) {
        d->cache = nullptr;
        d->errorLimit = nullptr;
        d->clamp = nullptr;
        return DIBERR_MEMORY;
    }
    uint8_t* base = static_cast<uint8_t*>(d->tables);
    d->clamp = base + 256;
    for (int v = -256; v < 512; ++v) d->clamp[v] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    d->cache = reinterpret_cast<int16_t*>(base + 768);
    for (int32_t i = 0; i < d->cacheSize; ++i) d->cache[i] = -1;
    d->errorLimit = reinterpret_cast<int32_t*>(base + 768 + 2 * static_cast<size_t>(d->cacheSize)) + 255;

    int32_t* limit = d->errorLimit;
    // With damping below 1 the table stays zero, so no error is carried and a pixel gets its plain
    // match.
    for (int e = -255; e <= 256; ++e) limit[e] = 0;
    if (damping >= 1) {
        // Above 9 the doubling period would be 0; such levels act as 9.
        int level = damping > 9 ? 9 : damping;
        // The limit grows with the error, ever more slowly as step doubles once per period.
        // Damping 1 has period 256, which e does not reach, so limit[e] = e. Damping 4 has period
        // 32: errors up to 33 are kept, then 34 and 35 both give 34, and 36 and 37 give 35.
        int32_t out = 1, step = 1, countdown = 1;
        const int period = 256 >> (level - 1);
        for (int e = 1; e <= 255; ++e) {
            limit[e] = out;
            limit[-e] = -out;
            if (--countdown <= 0) {
                countdown = step;
                ++out;
            }
            if (step < 256 && e % period == 0) step *= 2;
        }
    }
    return 0;
}

// Works in place: an output row starts no later than its source row and needs fewer bytes per
// pixel, so writing stays behind reading. A cancelled picture is partly overwritten under its old
// 24-bit header and can only be discarded.
int DitherDib(cDitherer* d, cDib* dib) {
    const cQuantizer* q = d->quantizer;
    BITMAPINFOHEADER& h = dib->header;
    if (!d->tables || !q || !q->palette || q->palette->palNumEntries == 0) return DIBERR_FORMAT;
    if (h.biBitCount != 24 || !dib->bits || h.biWidth <= 0 || h.biHeight <= 0) return DIBERR_FORMAT;
    const int32_t width = h.biWidth, height = h.biHeight;
    const LOGPALETTE* palette = q->palette;
    const int n = palette->palNumEntries;
    const uint32_t outBits = n > 16 ? 8 : n >= 3 ? 4 : 1;
    const uint64_t outStride = DibRowStride(width, outBits);

    dib->progress = 0;
    dib->progressTotal = height;
    const uint64_t cells = static_cast<uint64_t>(width) + 2;
    // Two rows of three sums per pixel, with a spare cell at both ends. Pixel x uses cell x + 1,
    // so the shares that fall left of the first pixel or right of the last stay inside the block.
    int32_t* errors = static_cast<int32_t*>(MemAllocZeroed(2 * 3 * cells * sizeof(int32_t)));
    if (!errors) return DIBERR_MEMORY;

    const int32_t* limit = d->errorLimit;
    const uint8_t* clamp = d->clamp;
    int code = DIBERR_NONE;
    for (int32_t k = 0; k < height && code == DIBERR_NONE; ++k) {
        dib->progress = k;
        if (ReportProgress(d, k, height)) {
            code = DIBERR_CANCELLED;
            break;
        }
        // The rows swap roles by parity. Cells are zeroed as they are used, so a finished row can
        // collect for the next one.
        int32_t* current = errors + (k % 2 == 0 ? 0 : 3 * cells);
        int32_t* next = errors + (k % 2 == 0 ? 3 * cells : 0);
        const uint8_t* src = dib->bits + static_cast<uint64_t>(k) * dib->stride;
        uint8_t* out = dib->bits + static_cast<uint64_t>(k) * outStride;
        for (int32_t x = 0; x < width; ++x) {
            if (dib->cancel) {
                code = DIBERR_CANCELLED;
                break;
            }
            int32_t* e = current + 3 * (x + 1);
            // Errors arrive in 1/16 units; what reaches one pixel stays within +-255.
            auto damped = [limit](int32_t error) {
                int32_t whole = error >> 4;
                return limit[whole < -255 ? -255 : whole > 255 ? 255 : whole];
            };
            // Sums lie red, green, blue, but pixels blue, green, red. A byte plus a damped error
            // falls in -255 to 510, inside the clamp table.
            int blue = clamp[src[3 * x] + damped(e[2])];
            int green = clamp[src[3 * x + 1] + damped(e[1])];
            int red = clamp[src[3 * x + 2] + damped(e[0])];

            int index;
            // The sum of the components runs to 765, and 384 splits it: 3 * 127 = 381 gives entry
            // 0, 3 * 128 = 384 gives entry 1. This counts on entry 0 being the dark one.
            if (n == 2) {
                index = (red + green + blue) / 384;
            } else {
                int cell = (red >> d->redShift) << d->redPos | (green >> d->greenShift) << d->greenPos |
                           (blue >> d->blueShift) << d->bluePos;
                // The first colour to reach a cell decides for the later ones that share it.
                if (d->cache[cell] < 0)
                    d->cache[cell] = static_cast<int16_t>(QuantNearest(d->quantizer, red, green, blue));
                index = d->cache[cell];
            }
            if (index >= n) index = n - 1;
            const PALETTEENTRY& chosen = palette->palPalEntry[index];
            int32_t error[3] = {red - chosen.peRed, green - chosen.peGreen, blue - chosen.peBlue};

            if (outBits == 8) {
                out[x] = static_cast<uint8_t>(index);
            } else if (outBits == 4) {
                uint8_t& byte = out[x / 2];
                byte = x % 2 == 0 ? static_cast<uint8_t>((byte & 0x0F) | index << 4)
                                  : static_cast<uint8_t>((byte & 0xF0) | index);
            } else {
                uint8_t& byte = out[x / 8];
                // The byte still holds old picture data and the pixels just set bits, so it is
                // cleared at its first pixel.
                if (x % 8 == 0) byte = 0;
                if (index) byte = static_cast<uint8_t>(byte | 0x80 >> (x % 8));
            }

            int32_t* right = current + 3 * (x + 2);
            int32_t* below = next + 3 * (x + 1);
            for (int c = 0; c < 3; ++c) {
                e[c] = 0;
                // The shares 7, 3, 5 and 1 add up to the 16 that damped divides by. An error of 32
                // sends 14 to the right and 6, 10 and 2 to the next row.
                right[c] += 7 * error[c];
                below[c - 3] += 3 * error[c];
                below[c] += 5 * error[c];
                below[c + 3] += error[c];
            }
        }
    }
    MemFree(errors);

    if (code == DIBERR_NONE) {
        h.biClrUsed = h.biClrImportant = h.biSizeImage = 0;
        h.biBitCount = static_cast<WORD>(outBits);
        dib->stride = static_cast<uint32_t>(outStride);
        std::memset(dib->colors, 0, sizeof dib->colors);
        for (int i = 0; i < n; ++i) {
            const PALETTEENTRY& p = palette->palPalEntry[i];
            dib->colors[i] = RGBQUAD{p.peBlue, p.peGreen, p.peRed, 0};
        }
        std::memcpy(dib->fileColors, dib->colors, sizeof dib->colors);
        dib->colorUse = DIB_RGB_COLORS;
    }
    dib->transparent = 0;
    return code;
}

void DitherFree(cDitherer* d) {
    MemFree(d->tables);
    d->tables = nullptr;
    d->cache = nullptr;
    d->errorLimit = nullptr;
    d->clamp = nullptr;
}

// The rows go to a separate buffer and bits is exchanged at the end, so a refusal, a cancel or a
// lack of memory leaves the old picture whole.
int DibExpandTo24(cDitherer* progress, cDib* dib) {
    BITMAPINFOHEADER& h = dib->header;
    if (h.biBitCount == 24) return 0;
    if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8) return DIBERR_FORMAT;
    if (!dib->bits || h.biWidth <= 0 || h.biHeight <= 0) return DIBERR_FORMAT;
    const int32_t width = h.biWidth, height = h.biHeight;
    // The result must itself be a picture the library accepts.
    if (width > DibMaxWidth(24)) return DIBERR_FORMAT;
    const uint64_t newStride = DibRowStride(width, 24);
    if (newStride * static_cast<uint64_t>(height) > kDibMaxImageBytes) return DIBERR_FORMAT;

    dib->progress = 0;
    dib->progressTotal = height;
    // Zero-filled, so the row padding is never uninitialised memory.
    uint8_t* expanded = static_cast<uint8_t*>(MemAllocZeroed(newStride * static_cast<uint64_t>(height)));
    if (!expanded) return DIBERR_MEMORY;

    const uint32_t bitCount = h.biBitCount;
    for (int32_t k = 0; k < height; ++k) {
        dib->progress = k;
        if (ReportProgress(progress, k, height)) {
            MemFree(expanded);
            return DIBERR_CANCELLED;
        }
        const uint8_t* src = dib->bits + static_cast<uint64_t>(k) * dib->stride;
        uint8_t* out = expanded + static_cast<uint64_t>(k) * newStride;
        for (int32_t x = 0; x < width; ++x) {
            if (dib->cancel) {
                MemFree(expanded);
                return DIBERR_CANCELLED;
            }
            // The leftmost pixel sits in the highest bits. At 1 bit, pixel 10 is in byte 1,
            // shifted right by 7 - 2 = 5.
            uint8_t index = bitCount == 8   ? src[x]
                            : bitCount == 4 ? static_cast<uint8_t>(x % 2 == 0 ? src[x / 2] >> 4 : src[x / 2] & 0x0F)
                                            : static_cast<uint8_t>(src[x / 8] >> (7 - x % 8) & 1);
            // Read from fileColors because DibDraw overwrites colors for transparent pictures.
            const RGBQUAD& c = dib->fileColors[index];
            out[3 * x] = c.rgbBlue;
            out[3 * x + 1] = c.rgbGreen;
            out[3 * x + 2] = c.rgbRed;
        }
    }
    MemFree(dib->bits);
    dib->bits = expanded;
    // The key turns from a palette index into a colour with red in the low byte, the form DibDraw
    // hands to SetBkColor.
    if (dib->transparent) {
        const RGBQUAD& c = dib->fileColors[dib->transparentColor & 0xFF];
        dib->transparentColor = static_cast<uint32_t>(c.rgbRed) | c.rgbGreen << 8 | c.rgbBlue << 16;
    }
    h.biBitCount = 24;
    dib->stride = static_cast<uint32_t>(newStride);
    h.biClrUsed = h.biClrImportant = h.biSizeImage = 0;
    return 0;
}

#pragma once
// Builds BMP bytes by hand, field by field, so that each test states exactly
// which field is broken.
#include <cstdint>
#include <string>
#include <vector>

#include "Dib.h"

struct TestBmp {
    uint16_t type = 0x4D42;
    uint32_t headerSize = 40;
    int32_t width = 4;
    int32_t height = 3;
    uint16_t planes = 1;
    uint16_t bitCount = 8;
    uint32_t compression = 0;
    int64_t sizeImage = -1;  // -1: the pixel bytes' length
    uint32_t clrUsed = 0;
    std::vector<uint8_t> table;  // colour table bytes; empty: a grey ramp for the depth
    std::vector<uint8_t> pixels;

    uint32_t TableEntries() const {
        if (clrUsed) return clrUsed;
        return bitCount <= 8 ? 1u << bitCount : 0;
    }
    std::vector<uint8_t> Packed() const {
        std::vector<uint8_t> out;
        auto u16 = [&](uint32_t v) {
            out.push_back(static_cast<uint8_t>(v));
            out.push_back(static_cast<uint8_t>(v >> 8));
        };
        auto u32 = [&](uint32_t v) {
            u16(v & 0xFFFF);
            u16(v >> 16);
        };
        u32(headerSize);
        u32(static_cast<uint32_t>(width));
        u32(static_cast<uint32_t>(height));
        u16(planes);
        u16(bitCount);
        u32(compression);
        u32(sizeImage < 0 ? static_cast<uint32_t>(pixels.size()) : static_cast<uint32_t>(sizeImage));
        u32(2835);
        u32(2835);
        u32(clrUsed);
        u32(0);
        if (!table.empty()) {
            out.insert(out.end(), table.begin(), table.end());
        } else {
            uint32_t n = TableEntries();
            for (uint32_t i = 0; i < n && n <= 256; ++i) {
                uint8_t v = static_cast<uint8_t>(n > 1 ? i * 255 / (n - 1) : 0);
                // blue, green, red differ so that a swapped order shows
                out.insert(out.end(), {v, static_cast<uint8_t>(v ^ 0x55), static_cast<uint8_t>(255 - v), 0});
            }
        }
        out.insert(out.end(), pixels.begin(), pixels.end());
        return out;
    }
    std::vector<uint8_t> File() const {
        std::vector<uint8_t> packed = Packed();
        std::vector<uint8_t> out = {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8)};
        uint32_t size = static_cast<uint32_t>(packed.size() + 14);
        uint32_t offBits = 14 + 40 + 4 * (table.empty() ? TableEntries() : static_cast<uint32_t>(table.size() / 4));
        for (uint32_t v : {size, 0u, offBits})
            for (int s = 0; s < 32; s += 8) out.push_back(static_cast<uint8_t>(v >> s));
        out.insert(out.end(), packed.begin(), packed.end());
        return out;
    }
};

// Pixel index (or byte value) at column x, row y counted from the bottom.
inline int PixelIndex(const cDib& dib, int x, int y) {
    const uint8_t* row = dib.bits + static_cast<size_t>(y) * dib.stride;
    switch (dib.header.biBitCount) {
    case 1: return row[x / 8] >> (7 - x % 8) & 1;
    case 4: return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
    default: return row[x];
    }
}

// Colour as 0xRRGGBB at column x, row y counted from the top.
inline uint32_t PixelColor(const cDib& dib, int x, int yFromTop) {
    int y = dib.header.biHeight - 1 - yFromTop;
    if (dib.header.biBitCount == 24) {
        const uint8_t* p = dib.bits + static_cast<size_t>(y) * dib.stride + 3 * x;
        return static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
    }
    const RGBQUAD& c = dib.fileColors[PixelIndex(dib, x, y)];
    return static_cast<uint32_t>(c.rgbRed) << 16 | c.rgbGreen << 8 | c.rgbBlue;
}

#pragma once
// Pictures and displays made in memory, for the image core's tests and its fuzz target.
#include <cstdint>

#include "Dib.h"
#include "Quantizer.h"

// A 24-bit picture of the size with every pixel 0; rows lie bottom-up, as in a BMP.
inline cDib Blank24(int width, int height) {
    cDib dib{};
    dib.header.biSize = 40;
    dib.header.biWidth = width;
    dib.header.biHeight = height;
    dib.header.biPlanes = 1;
    dib.header.biBitCount = 24;
    dib.stride = static_cast<uint32_t>(DibRowStride(width, 24));
    dib.bits = static_cast<uint8_t*>(MemAllocZeroed(uint64_t{dib.stride} * static_cast<uint64_t>(height)));
    return dib;
}

// The blue, green and red bytes of a 24-bit pixel; row counts in memory order.
inline uint8_t* Pixel24(const cDib& dib, int x, int row) {
    return dib.bits + static_cast<uint64_t>(row) * dib.stride + 3 * static_cast<uint64_t>(x);
}

// A spread of colours over the whole cube, entry by entry.
inline PALETTEENTRY SpreadColour(int i) {
    return PALETTEENTRY{static_cast<BYTE>(i * 37), static_cast<BYTE>(i * 11), static_cast<BYTE>(255 - i), 0};
}

// A 256-colour palette display with 20 reserved colours, as a palette display
// of the system has; entry(i) gives its system palette.
inline cDisplay PaletteDisplay(PALETTEENTRY (*entry)(int i)) {
    cDisplay display{};
    display.colorCount = 256;
    display.hasPalette = 1;
    display.reservedCount = 20;
    for (int i = 0; i < 256; ++i) display.systemPalette[i] = entry(i);
    return display;
}

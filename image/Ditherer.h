#pragma once
// Floyd-Steinberg conversion of a 24-bit picture to the quantiser's palette,
// in place, with damped errors and a per-cell cache of palette look-ups; and
// the expansion of palette pictures to 24 bits. Platform free.
#include <cstdint>

#include "Dib.h"
#include "Quantizer.h"

struct cDitherer {
    cQuantizer* quantizer;
    int32_t redBits, greenBits, blueBits;
    int32_t cacheBits;
    int32_t cacheSize;
    int32_t redShift, redPos;
    int32_t greenShift, greenPos;
    int32_t blueShift, bluePos;
    void* tables;
    int16_t* cache;
    int32_t* errorLimit;
    uint8_t* clamp;
    ColorProgressProc progressProc;
    uint32_t progressUser;
};

int DitherInit(cDitherer* d, cQuantizer* q, int redBits, int greenBits, int blueBits, int damping);
int DitherDib(cDitherer* d, cDib* dib);
void DitherFree(cDitherer* d);
int DibExpandTo24(cDitherer* progress, cDib* dib);

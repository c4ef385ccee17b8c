#pragma once
// Octree colour quantisation: classifies a picture's colours, reduces them to
// the free entries of a palette, and maps any colour to a nearby entry.
// Platform free: what the screen offers comes in as a cDisplay; the Win32
// library reads it from the screen (DibWin32.h).
#include <cstdint>

#include "Dib.h"

typedef int32_t (*ColorProgressProc)(int32_t percent, uint32_t user);

struct cColorNode {
    cColorNode* parent;
    cColorNode* child[8];
    uint8_t id;
    uint8_t level;
    uint8_t childMask;
    uint8_t midRed, midGreen, midBlue;
    uint32_t weight;
    uint32_t count;
    // Sums are 64 bits wide: a large picture of light colours exceeds 32.
    uint64_t sumRed, sumGreen, sumBlue;
    int32_t index;
    // This subtree's candidates in the lookup table: entries searchFirst up to
    // searchEnd, in the order the search visits them.
    uint32_t searchFirst, searchEnd;
};

struct cQuantizer {
    LOGPALETTE* palette;
    cColorNode* root;
    uint32_t colorCount;
    uint32_t depth;
    uint32_t pruneLimit;
    uint32_t nextPruneLimit;
    uint32_t bestDistance;
    int32_t squares[511];
    uint32_t nodeCount;
    int32_t freeNodes;
    cColorNode* nextNode;
    void* blocks;
    ColorProgressProc progressProc;
    uint32_t progressUser;
    int32_t bestIndex;
    int32_t firstFree;
    uint32_t cancel;
    int32_t progress;
    int32_t progressTotal;
    // The lookup table: every candidate node's colour in search order, built by
    // the first QuantNearest after the tree or the palette changed, and dropped
    // whenever they change through these functions.
    void* lookup;
};

// What a display offers for palettes: its colour count (DeviceColorCount's
// answer, -1 above 256 colours), whether it has a hardware palette, and then
// its reserved count and system palette.
struct cDisplay {
    int32_t colorCount;
    uint32_t hasPalette;
    int32_t reservedCount;
    PALETTEENTRY systemPalette[256];
};

constexpr uint32_t kQuantNodeBlock = 2048;
constexpr uint32_t kQuantMaxNodes = 266817;

extern const PALETTEENTRY kStandardColors[16];

// Size in bytes of a LOGPALETTE of n entries; palettes are freed with MemFree.
uint64_t LogPaletteBytes(int n);

// n / d for d > 0, bit by bit: on 32-bit Windows the compiler's own 64-bit
// division brings two library objects and their unwind tables along.
uint64_t DivideWide(uint64_t n, uint64_t d);

// part / whole in hundredths, for 0 <= part and 0 < whole.
int32_t PercentOf(int64_t part, int64_t whole);

// `display` may be null when nothing is asked of the screen (a colour count
// given, no reserve flag).
int QuantInitFor(cQuantizer* q, const cDisplay* display, int depth, int colorCount);
int QuantInsertColor(cQuantizer* q, uint8_t r, uint8_t g, uint8_t b, uint32_t weight, int32_t index);
int QuantAddDib(cQuantizer* q, const cDib* dib);
LOGPALETTE* NewLogPaletteFor(const cDisplay* display, int reserve, int entries, int* reservedCount);
int QuantReduce(cQuantizer* q, uint32_t target);
void QuantAssignColors(cQuantizer* q);
int QuantRebuildTree(cQuantizer* q);
int QuantNearest(cQuantizer* q, int red, int green, int blue);
LOGPALETTE* QuantBuildPaletteFor(cQuantizer* q, const cDisplay* display, int entries, int reserve);
LOGPALETTE* QuantAddColorTableFor(cQuantizer* q, const cDisplay* display, const RGBQUAD* table, int count, int reserve);
void QuantFree(cQuantizer* q);

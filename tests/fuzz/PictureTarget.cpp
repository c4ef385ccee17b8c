// The settings dialog's picture path on untrusted bytes: a package's picture
// is whatever the file holds at its offset.
#include <cstring>

#include "Ditherer.h"
#include "FuzzTargets.h"
#include "Quantizer.h"
#include "TestPictures.h"

namespace {

// Pictures the loader accepts may still claim up to 256 MB of pixels. Above
// these sizes they are not loaded, or loaded but not converted: the limits
// themselves are unit-tested, and here every run must stay fast.
constexpr uint64_t kLoadLimit = 16u << 20;
constexpr uint64_t kConvertLimit = 1u << 16;

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool ClaimsTooMuch(const uint8_t* data, size_t size) {
    if (size < 54) return false;
    const int64_t width = static_cast<int32_t>(Le32(data + 18));
    int64_t height = static_cast<int32_t>(Le32(data + 22));
    if (height < 0) height = -height;
    const uint32_t bitCount = static_cast<uint32_t>(data[28] | data[29] << 8);
    const uint32_t sizeImage = Le32(data + 34);
    return DibRowStride(width, bitCount) * static_cast<uint64_t>(height) > kLoadLimit || sizeImage > kLoadLimit;
}

cDisplay PaletteDisplay() {
    // The ten static colours at each end, a spread of colours between.
    cDisplay display = ::PaletteDisplay(SpreadColour);
    for (int i = 0; i < 8; ++i) {
        display.systemPalette[i] = kStandardColors[i];
        display.systemPalette[248 + i] = kStandardColors[8 + i];
    }
    return display;
}

cDisplay TrueColourDisplay() {
    cDisplay display{};
    display.colorCount = -1;
    return display;
}

void CheckPixelsIndexPalette(const cDib& dib, int entries) {
    const uint32_t bits = dib.header.biBitCount;
    for (int32_t y = 0; y < dib.header.biHeight; ++y) {
        const uint8_t* row = dib.bits + static_cast<uint64_t>(y) * dib.stride;
        for (int32_t x = 0; x < dib.header.biWidth; ++x) {
            int index = bits == 8   ? row[x]
                        : bits == 4 ? (x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F)
                                    : (row[x / 8] >> (7 - x % 8) & 1);
            FUZZ_CHECK(index < entries);
        }
    }
}

// Quantises a 24-bit picture to q's palette and dithers it; the result holds
// only indices of that palette.
void Dither(cQuantizer* q, cDib* dib, int damping) {
    cDitherer d{};
    FUZZ_CHECK(DitherInit(&d, q, 6, 6, 6, damping) == 0);
    int code = DitherDib(&d, dib);
    DitherFree(&d);
    FUZZ_CHECK(code == 0);
    const int entries = q->palette->palNumEntries;
    FUZZ_CHECK(dib->header.biBitCount == (entries > 16 ? 8 : entries >= 3 ? 4 : 1));
    FUZZ_CHECK(dib->stride == DibRowStride(dib->header.biWidth, dib->header.biBitCount));
    CheckPixelsIndexPalette(*dib, entries);
}

// Loads the picture; false when the loader refused it (and then holds nothing).
bool Load(cDib* dib, const uint8_t* data, size_t size) {
    uint64_t used = 0;
    int code = DibLoadFileFromBytes(dib, data, size, &used);
    FUZZ_CHECK(used <= size);
    if (code != DIBERR_NONE) {
        FUZZ_CHECK(dib->bits == nullptr);
        return false;
    }
    const BITMAPINFOHEADER& h = dib->header;
    FUZZ_CHECK(dib->bits != nullptr);
    FUZZ_CHECK(h.biCompression == BI_RGB);
    FUZZ_CHECK(h.biWidth > 0 && h.biHeight > 0);
    FUZZ_CHECK(dib->stride == DibRowStride(h.biWidth, h.biBitCount));
    FUZZ_CHECK(DibDecompress(dib) == DIBERR_NONE);
    if (uint64_t{dib->stride} * static_cast<uint64_t>(h.biHeight) > kConvertLimit) {
        DibFree(dib);
        return false;
    }
    // The last byte decides whether the picture has a transparent colour.
    dib->transparent = size > 0 && (data[size - 1] & 1);
    dib->transparentColor = size > 1 ? data[size - 2] : 0;
    return true;
}

// What the settings dialog does on a palette display.
void OnPaletteDisplay(const uint8_t* data, size_t size, const cDisplay& display) {
    cDib dib{};
    if (!Load(&dib, data, size)) return;
    cQuantizer q{};
    FUZZ_CHECK(QuantInitFor(&q, &display, 0, 0) == 0);
    if (dib.header.biBitCount > 8) {
        FUZZ_CHECK(QuantAddDib(&q, &dib) == 0);
        LOGPALETTE* palette = QuantBuildPaletteFor(&q, &display, 0, 1);
        FUZZ_CHECK(palette != nullptr && palette->palNumEntries == 256);
        FUZZ_CHECK(DibExpandTo24(nullptr, &dib) == 0);
        Dither(&q, &dib, 2);
    } else {
        const int count = static_cast<int>(DibColorCount(&dib));
        LOGPALETTE* palette = QuantAddColorTableFor(&q, &display, dib.fileColors, count, 0);
        FUZZ_CHECK(palette != nullptr && palette->palNumEntries == count);
        DibUsePaletteIndices(&dib);
        FUZZ_CHECK(dib.colorUse == DIB_PAL_COLORS);
        for (int i = 0; i < count; ++i) FUZZ_CHECK(DibPaletteIndex(dib.colors, i) == i);
    }
    QuantFree(&q);
    DibFree(&dib);
}

// A true-colour display asks for no palette; a caller that wants an 8-bit
// picture anyway expands it and quantises to 256 colours with the standard
// colours reserved.
void OnTrueColourDisplay(const uint8_t* data, size_t size, const cDisplay& display) {
    cDib dib{};
    if (!Load(&dib, data, size)) return;
    cQuantizer q{};
    FUZZ_CHECK(QuantInitFor(&q, &display, 0, 0) != 0);
    const int32_t width = dib.header.biWidth, height = dib.header.biHeight;
    int code = DibExpandTo24(nullptr, &dib);
    if (width > DibMaxWidth(24)) {
        FUZZ_CHECK(code == DIBERR_FORMAT);
    } else {
        FUZZ_CHECK(code == 0);
        FUZZ_CHECK(dib.header.biBitCount == 24 && dib.header.biWidth == width && dib.header.biHeight == height);
        FUZZ_CHECK(QuantInitFor(&q, &display, 0, 256) == 0);
        FUZZ_CHECK(QuantAddDib(&q, &dib) == 0);
        LOGPALETTE* palette = QuantBuildPaletteFor(&q, &display, 256, 1);
        FUZZ_CHECK(palette != nullptr && palette->palNumEntries == 256);
        Dither(&q, &dib, 0);
    }
    QuantFree(&q);
    DibFree(&dib);
}

}  // namespace

void FuzzPicture(const uint8_t* data, size_t size) {
    static const cDisplay palette = PaletteDisplay();
    static const cDisplay trueColour = TrueColourDisplay();
    if (ClaimsTooMuch(data, size)) return;
    OnPaletteDisplay(data, size, palette);
    OnTrueColourDisplay(data, size, trueColour);
}

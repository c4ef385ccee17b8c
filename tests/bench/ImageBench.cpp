// The settings dialog's picture work on a palette display, timed in-process:
// classify, reduce to the free entries of a 256-colour palette with 20
// reserved colours, dither. Prints; asserts nothing.
//   image_bench PHOTO.bmp OUT.bmp       time one conversion, write its result
//   image_bench --psnr PHOTO.bmp OTHER.bmp   PSNR of OTHER against PHOTO
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Ditherer.h"
#include "Quantizer.h"

namespace {

std::vector<uint8_t> ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Load(const char* path, cDib* dib) {
    std::vector<uint8_t> bytes = ReadFile(path);
    int code = DibLoadFileFromBytes(dib, bytes.data(), bytes.size(), nullptr);
    if (code != DIBERR_NONE) std::fprintf(stderr, "image_bench: %s: the loader says %d\n", path, code);
    return code == DIBERR_NONE;
}

// The colour of pixel (x, y), rows counted from the bottom, as blue, green, red.
const uint8_t* Pixel(const cDib& dib, int x, int y, uint8_t out[3]) {
    const uint8_t* row = dib.bits + static_cast<size_t>(y) * dib.stride;
    if (dib.header.biBitCount == 24) return row + 3 * x;
    int bits = dib.header.biBitCount, perByte = 8 / bits;
    int index = row[x / perByte] >> ((perByte - 1 - x % perByte) * bits) & ((1 << bits) - 1);
    const RGBQUAD& c = dib.fileColors[index];
    out[0] = c.rgbBlue;
    out[1] = c.rgbGreen;
    out[2] = c.rgbRed;
    return out;
}

double Psnr(const cDib& a, const cDib& b) {
    double sum = 0;
    for (int y = 0; y < a.header.biHeight; ++y)
        for (int x = 0; x < a.header.biWidth; ++x) {
            uint8_t pa[3], pb[3];
            const uint8_t* ca = Pixel(a, x, y, pa);
            const uint8_t* cb = Pixel(b, x, y, pb);
            for (int i = 0; i < 3; ++i) sum += (ca[i] - cb[i]) * (ca[i] - cb[i]);
        }
    double mse = sum / (3.0 * a.header.biWidth * a.header.biHeight);
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

// A 256-colour palette display whose system palette holds Windows' 20 static
// colours at its ends, as a real one does.
cDisplay PaletteDisplay() {
    static const PALETTEENTRY kStatic[20] = {
        {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
        {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
        {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
        {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
    };
    cDisplay display{};
    display.colorCount = 256;
    display.hasPalette = 1;
    display.reservedCount = 20;
    for (int i = 0; i < 10; ++i) {
        display.systemPalette[i] = kStatic[i];
        display.systemPalette[246 + i] = kStatic[10 + i];
    }
    return display;
}

// What the settings dialog does with a 24-bit picture on that display.
int Convert(cDib* dib, const cDisplay& display) {
    cQuantizer q{};
    int err = QuantInitFor(&q, &display, 0, 0);
    if (err == 0) err = QuantAddDib(&q, dib);
    if (err == 0 && !QuantBuildPaletteFor(&q, &display, 0, 1)) err = 1;
    if (err == 0) {
        cDitherer d{};
        DibExpandTo24(&d, dib);
        err = DitherInit(&d, &q, 6, 6, 6, 2);
        if (err == 0) err = DitherDib(&d, dib);
        DitherFree(&d);
    }
    QuantFree(&q);
    return err;
}

void Put32(std::string& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>(v >> (8 * i));
}

bool Save8(const char* path, const cDib& dib) {
    const uint64_t pixels = uint64_t{dib.stride} * dib.header.biHeight;
    std::string b = "BM";
    Put32(b, static_cast<uint32_t>(54 + 1024 + pixels));
    Put32(b, 0);
    Put32(b, 54 + 1024);
    Put32(b, 40);
    Put32(b, static_cast<uint32_t>(dib.header.biWidth));
    Put32(b, static_cast<uint32_t>(dib.header.biHeight));
    Put32(b, 1 | uint32_t{dib.header.biBitCount} << 16);
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& c = dib.fileColors[i];
        b += {static_cast<char>(c.rgbBlue), static_cast<char>(c.rgbGreen), static_cast<char>(c.rgbRed), 0};
    }
    b.append(reinterpret_cast<const char*>(dib.bits), static_cast<size_t>(pixels));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(b.data(), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--psnr") == 0) {
        cDib a{}, b{};
        if (!Load(argv[2], &a) || !Load(argv[3], &b)) return 1;
        if (a.header.biWidth != b.header.biWidth || a.header.biHeight != b.header.biHeight) {
            std::fprintf(stderr, "image_bench: the pictures differ in size\n");
            return 1;
        }
        std::printf("%.2f\n", Psnr(a, b));
        DibFree(&a);
        DibFree(&b);
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: image_bench PHOTO.bmp OUT.bmp | image_bench --psnr PHOTO.bmp OTHER.bmp\n");
        return 2;
    }
    const cDisplay display = PaletteDisplay();
    cDib original{};
    if (!Load(argv[1], &original) || original.header.biBitCount != 24) return 1;
    // One timed conversion a call: scripts/bench-image runs it in turns with
    // ImageMagick and takes the median.
    cDib result{};
    if (!Load(argv[1], &result)) return 1;
    auto start = std::chrono::steady_clock::now();
    int err = Convert(&result, display);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (err != 0) {
        std::fprintf(stderr, "image_bench: conversion failed (%d)\n", err);
        return 1;
    }
    if (!Save8(argv[2], result)) return 1;
    std::printf("%.1f %.2f\n", ms, Psnr(original, result));
    DibFree(&result);
    DibFree(&original);
    return 0;
}

#pragma once
// Any picture the user gives for the settings dialog, in the BMP form the
// runtime reads. BMPs it reads are kept as they are, or with their bytes
// rearranged (CheckPicture); every other BMP, and PNG, JPEG, GIF (its first
// frame, on its logical screen) is decoded and written anew: 8 bits per
// pixel with the exact colours when it has at most 256, else 24 bits.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Formats.h"

// Transparent pixels are laid on the dialog's face colour (COLOR_BTNFACE),
// which surrounds the picture in the settings dialog: 240, 240, 240 on
// Windows Vista to 11, with or without visual styles (192 was Windows 95's).
constexpr uint8_t kPictureBackground[3] = {240, 240, 240};
// The largest picture file read: a BMP with the most pixel bytes the runtime
// takes (256 MB), and its headers. The file is held whole while it is read.
constexpr uint64_t kMaxPictureFileBytes = (256ull << 20) + (64u << 10);
// The settings dialog takes the picture's size: larger ones make it larger than many screens.
constexpr uint32_t kLargePictureWidth = 640, kLargePictureHeight = 480;

struct PictureFit {
    uint32_t width = 0, height = 0;
};
// "WIDTHxHEIGHT", each 1 to kMaxPictureSide; false for anything else.
bool ParsePictureFit(const std::string& text, PictureFit& fit);

// Red, green, blue bytes, top row first.
struct RgbPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};
// The size that fits within fit keeping the aspect ratio; never larger than the picture.
PictureFit FittedSize(uint32_t width, uint32_t height, const PictureFit& fit);
// Scales down by area averaging: each new pixel is the mean of the part of
// the picture it covers, fractions of pixels weighed by their area.
RgbPicture ScaleDown(const RgbPicture& picture, uint32_t width, uint32_t height);
// A BMP file with the 40-byte header: 8 bits per pixel and a table of the
// picture's own colours, in order of first appearance, when it has at most
// 256; else 24 bits per pixel.
std::string EncodeBmp(const RgbPicture& picture);

struct ImportedPicture {
    bool ok = false;
    std::string problem;  // why not, when !ok
    std::string bytes;    // the BMP to pack
    uint32_t width = 0, height = 0;
    std::vector<std::string> notes;  // what was done to the picture or should be, one line each
};

ImportedPicture ImportPicture(const std::string& bytes, const std::optional<PictureFit>& fit);

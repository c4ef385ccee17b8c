#pragma once
// PNG, JPEG and GIF decoded by the libraries made for hostile files
// (libpng, libjpeg-turbo, giflib), the same code on Linux and Windows. Every
// error and warning of a decoder is a refusal with its reason: a picture that
// did not decode whole must not ship inside a saver.
#include <cstdint>
#include <string>
#include <vector>

// Red, green, blue, alpha bytes, top row first; problem says why not.
struct DecodedPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    std::string problem;
};

// The rows of a PNG (every chunk's CRC checked, the ancillary chunks
// skipped, 16-bit channels scaled to 8).
DecodedPicture DecodePng(const std::string& bytes);
// A JPEG's pixels turned as its EXIF orientation says; a progressive file
// must bring every coefficient of every component.
DecodedPicture DecodeJpeg(const std::string& bytes);
// A GIF's first frame laid on its logical screen as browsers show it: the
// rest of the screen transparent, what lies outside the screen clipped.
DecodedPicture DecodeGif(const std::string& bytes);

// Orientation values of EXIF (tag 274): 1 as stored; 2 to 8 mirrored and
// turned. 1 when the APP1 data has no valid orientation.
int ExifOrientation(const uint8_t* app1, size_t size);
// The picture turned from orientation o to upright.
void ApplyOrientation(DecodedPicture& picture, int orientation);

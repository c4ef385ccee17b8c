#pragma once
// Savers made the way the packer lays them out (runtime, picture, program,
// trailer), the pictures they carry, and what the settings dialog shows of them.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Trailer.h"

// Bottom-up BMP files with the 40-byte header.
std::string Bmp24(int width, int height, const std::function<COLORREF(int x, int y)>& colour);
std::string Bmp8(int width, int height, const std::vector<COLORREF>& table,
                 const std::function<uint8_t(int x, int y)>& index);

// A picture as (x, y) colours, top row first, from a BMP file of either form.
struct Picture {
    int width = 0, height = 0;
    std::vector<COLORREF> pixels;
    COLORREF at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
Picture DecodeBmp(const std::string& bmp);

// Writes runtime + picture + program + trailer; the offsets of the trailer
// are filled in (pictureOffset only when a picture is given, unless the
// caller set one). False when the file could not be written.
bool WriteSaver(const std::string& path, PackageTrailer trailer, const std::string& picture,
                const std::string& program = "MZ");

// The value of Sound in [Screensaver] as the settings file's bytes hold it;
// empty when the file or the key is missing.
std::string StoredSound(const std::string& settingsFile);

// What the screen shows in rect (screen coordinates), read from the screen's
// own device context: on a palette display only that one shows realized colours.
Picture CaptureScreen(const RECT& rect);

// The control's window rectangle in screen coordinates.
RECT ControlRect(HWND dialog, int id);

// The settings dialog titled "Blue Sea" of a running runtime, in front and
// painted; null when it did not appear.
class RunningProcess;
HWND WaitForSettingsDialog(const RunningProcess& process);

// The colours of 88 table entries of a test picture, and its pixel pattern.
std::vector<COLORREF> Table88();
uint8_t Pattern88(int x, int y);

// Waits up to timeoutMs until the screen at (left, top) shows the picture,
// pixel for pixel; the number of pixels that differ at the last look.
size_t WaitForPicture(int left, int top, const Picture& expected, DWORD timeoutMs);

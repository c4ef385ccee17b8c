#include "SaverFile.h"

#include <cstring>

#include "TestDir.h"
#include "TestProcess.h"

namespace {

void Put16(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, size_t at, uint32_t v) {
    Put16(s, at, v & 0xFFFF);
    Put16(s, at + 2, v >> 16);
}
// Goes from the highest byte down, so the hex bytes 36 00 00 00 give 54. Without the cast a signed
// char of 0x80 or more would be sign-extended over the upper bits.
uint32_t Get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}

std::string BmpHeader(int width, int height, int bits, int colors, uint32_t imageSize) {
    std::string h(54, '\0');
    // Pixels follow 14 bytes of file header, 40 of info header and 4 per table entry: 54 without a
    // table, 54 + 352 = 406 for 88 colours.
    const uint32_t offBits = 54 + 4 * colors;
    h[0] = 'B';
    h[1] = 'M';
    Put32(h, 2, offBits + imageSize);
    Put32(h, 10, offBits);
    Put32(h, 14, 40);
    Put32(h, 18, width);
    Put32(h, 22, height);
    Put16(h, 26, 1);
    Put16(h, 28, bits);
    Put32(h, 34, imageSize);
    Put32(h, 46, colors);
    return h;
}

}  // namespace

std::string Bmp24(int width, int height, const std::function<COLORREF(int, int)>& colour) {
    // Rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and gets 16.
    const int stride = (width * 3 + 3) & ~3;
    std::string pixels(static_cast<size_t>(stride) * height, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            COLORREF c = colour(x, y);
            // The caller's y counts from the top, but the bottom row is stored first: with height
            // 10, y = 0 lands in stored row 9.
            size_t at = static_cast<size_t>(height - 1 - y) * stride + 3 * x;
            pixels[at] = static_cast<char>(GetBValue(c));
            pixels[at + 1] = static_cast<char>(GetGValue(c));
            pixels[at + 2] = static_cast<char>(GetRValue(c));
        }
    return BmpHeader(width, height, 24, 0, static_cast<uint32_t>(pixels.size())) + pixels;
}

std::string Bmp8(int width, int height, const std::vector<COLORREF>& table,
                 const std::function<uint8_t(int, int)>& index) {
    std::string colors;
    for (COLORREF c : table)
        colors +=
            {static_cast<char>(GetBValue(c)), static_cast<char>(GetGValue(c)), static_cast<char>(GetRValue(c)), '\0'};
    const int stride = (width + 3) & ~3;
    std::string pixels(static_cast<size_t>(stride) * height, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(height - 1 - y) * stride + x] = static_cast<char>(index(x, y));
    return BmpHeader(width, height, 8, static_cast<int>(table.size()), static_cast<uint32_t>(pixels.size())) + colors +
           pixels;
}

Picture DecodeBmp(const std::string& bmp) {
    Picture picture;
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') return picture;
    const uint32_t offBits = Get32(bmp, 10), headerSize = Get32(bmp, 14);
    const int width = static_cast<int>(Get32(bmp, 18)), height = static_cast<int>(Get32(bmp, 22));
    const int bits = static_cast<uint8_t>(bmp[28]) | (static_cast<uint8_t>(bmp[29]) << 8);
    if ((bits != 8 && bits != 24) || width <= 0 || height <= 0) return picture;
    const size_t stride = ((static_cast<size_t>(width) * bits / 8) + 3) & ~static_cast<size_t>(3);
    // A file cut off within its pixels gives the empty picture, as the size is filled in only
    // after this check.
    if (offBits + stride * height > bmp.size()) return picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(static_cast<size_t>(width) * height);
    auto byte = [&](size_t at) { return static_cast<uint8_t>(bmp[at]); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            size_t row = offBits + static_cast<size_t>(height - 1 - y) * stride;
            COLORREF c;
            if (bits == 24) {
                size_t at = row + 3 * x;
                c = RGB(byte(at + 2), byte(at + 1), byte(at));
            } else {
                // The table starts behind the file header and an info header of the size the file
                // states: with 40 bytes, index 3 is at 14 + 40 + 12 = 66.
                size_t entry = 14 + headerSize + 4 * byte(row + x);
                c = RGB(byte(entry + 2), byte(entry + 1), byte(entry));
            }
            picture.pixels[static_cast<size_t>(y) * width + x] = c;
        }
    return picture;
}

bool WriteSaver(const std::string& path, PackageTrailer trailer, const std::string& picture,
                const std::string& program) {
    std::string runtime = ReadWholeFile(RuntimeFile());
    if (runtime.empty()) return false;
    std::memcpy(trailer.magic, kTrailerMagic, sizeof trailer.magic);
    if (!picture.empty() && trailer.pictureOffset == 0) trailer.pictureOffset = static_cast<uint32_t>(runtime.size());
    if (!program.empty()) {
        trailer.programOffset = static_cast<uint32_t>(runtime.size() + picture.size());
        trailer.programEnd = static_cast<uint32_t>(trailer.programOffset + program.size());
    }
    uint8_t bytes[kTrailerSize];
    EncodeTrailer(trailer, bytes);
    std::string file = runtime + picture + program + std::string(reinterpret_cast<char*>(bytes), kTrailerSize);
    return WriteWholeFile(path, file);
}

std::string StoredSound(const std::string& settingsFile) {
    std::string text = ReadWholeFile(settingsFile);
    size_t section = text.find("[Screensaver]");
    if (section == std::string::npos) return "";
    // The leading newline ties the match to a line start, so a key that merely ends in "Sound" is
    // passed over.
    size_t key = text.find("\nSound=", section);
    size_t next = text.find("\n[", section + 1);
    if (key == std::string::npos || (next != std::string::npos && key > next)) return "";
    // Skips the 7 characters of the search text. The value is returned as written, so "07" stays
    // distinct from "7".
    size_t start = key + 7, end = text.find_first_of("\r\n", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

Picture CaptureScreen(const RECT& rect) {
    Picture picture;
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return picture;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
        GdiFlush();
        picture.width = width;
        picture.height = height;
        picture.pixels.resize(static_cast<size_t>(width) * height);
        const auto* p = static_cast<const uint8_t*>(bits);
        for (size_t i = 0; i < picture.pixels.size(); ++i)
            picture.pixels[i] = RGB(p[4 * i + 2], p[4 * i + 1], p[4 * i]);
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return picture;
}

RECT ControlRect(HWND dialog, int id) {
    RECT rect{};
    GetWindowRect(GetDlgItem(dialog, id), &rect);
    return rect;
}

HWND WaitForSettingsDialog(const RunningProcess& process) {
    HWND dialog = process.WaitForWindow("#32770", "Blue Sea", kPatienceMs);
    if (dialog) {
        SetForegroundWindow(dialog);
        RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
    return dialog;
}

std::vector<COLORREF> Table88() {
    std::vector<COLORREF> table;
    // Red differs in every entry, so no two colours are equal; blue wraps, as in entry 7, where
    // 259 becomes 3.
    for (int i = 0; i < 88; ++i) table.push_back(RGB(20 + 2 * i, 200 - i, (i * 37) & 0xFF));
    return table;
}

// Cells are 4 pixels wide and 3 high: (8, 3) gives 2 + 7 = 9. The remainder keeps the index within
// Table88.
uint8_t Pattern88(int x, int y) { return static_cast<uint8_t>((x / 4 + (y / 3) * 7) % 88); }

size_t WaitForPicture(int left, int top, const Picture& expected, DWORD timeoutMs) {
    const RECT area{left, top, left + expected.width, top + expected.height};
    const DWORD start = GetTickCount();
    for (;;) {
        Picture shown = CaptureScreen(area);
        // A capture of the wrong size counts as one more than all pixels, which no real comparison
        // can reach.
        size_t wrong = shown.pixels.size() == expected.pixels.size() ? 0 : expected.pixels.size() + 1;
        for (size_t i = 0; wrong == 0 && i < shown.pixels.size(); ++i) {
            if (shown.pixels[i] != expected.pixels[i]) {
                for (size_t j = i; j < shown.pixels.size(); ++j) wrong += shown.pixels[j] != expected.pixels[j];
                break;
            }
        }
        // The test follows the capture, so even a timeout of 0 gets one look. Unsigned subtraction
        // stays right when the tick count wraps.
        if (wrong == 0 || GetTickCount() - start > timeoutMs) return wrong;
        // Sleeps at most 50 ms between looks and then dispatches messages, so windows of this
        // thread can still paint while it waits.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
}

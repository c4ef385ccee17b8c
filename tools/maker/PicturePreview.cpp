#include "PicturePreview.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Packer.h"

std::string PicturePreview::Update(const std::string& picture, const std::string& fit) {
    std::vector<std::string> notes;  // said by Make, as pack says them
    std::string caption;
    bmp_.clear();
    try {
        bmp_ = PictureForPackage(picture, fit, notes);
    } catch (const std::exception& e) {
        caption = std::string("scrkit: ") + e.what();
    }
    if (caption.empty() && bmp_.empty()) caption = "No picture: the runtime's own";
    if (caption.empty() && bmp_.size() >= 54) {
        const BITMAPINFOHEADER* header = reinterpret_cast<const BITMAPINFOHEADER*>(bmp_.data() + 14);
        caption = std::to_string(header->biWidth) + " x " + std::to_string(std::abs(header->biHeight)) + " pixels, " +
                  std::to_string(header->biBitCount) + " bits per pixel";
    }
    return caption;
}

void PicturePreview::Draw(const DRAWITEMSTRUCT& item) const {
    const RECT& box = item.rcItem;
    FillRect(item.hDC, &box, GetSysColorBrush(COLOR_BTNFACE));
    if (bmp_.size() < 54) return;
    // The bytes are pack's own BMP: file header, info header, colours, rows.
    const auto* file = reinterpret_cast<const BITMAPFILEHEADER*>(bmp_.data());
    const auto* info = reinterpret_cast<const BITMAPINFO*>(bmp_.data() + sizeof(BITMAPFILEHEADER));
    if (file->bfOffBits >= bmp_.size()) return;
    const LONG width = info->bmiHeader.biWidth, height = std::abs(info->bmiHeader.biHeight);
    const LONG boxWidth = box.right - box.left, boxHeight = box.bottom - box.top;
    if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) return;
    // At its size, as the settings dialog shows it; a larger one scaled down to the box.
    double scale = std::min({1.0, static_cast<double>(boxWidth) / width, static_cast<double>(boxHeight) / height});
    int shownWidth = std::max(1, static_cast<int>(width * scale));
    int shownHeight = std::max(1, static_cast<int>(height * scale));
    int x = box.left + (boxWidth - shownWidth) / 2, y = box.top + (boxHeight - shownHeight) / 2;
    SetStretchBltMode(item.hDC, HALFTONE);
    SetBrushOrgEx(item.hDC, 0, 0, nullptr);
    StretchDIBits(item.hDC, x, y, shownWidth, shownHeight, 0, 0, width, height, bmp_.data() + file->bfOffBits, info,
                  DIB_RGB_COLORS, SRCCOPY);
}

#pragma once
// The picture as the saver's settings dialog will show it: made by pack's
// own picture step (converted, fitted), drawn into an owner-drawn control.
#include <windows.h>

#include <string>

class PicturePreview {
public:
    // Takes the picture pack would store from picture and fit; returns the
    // line to show under it: its size, or why there is none.
    std::string Update(const std::string& picture, const std::string& fit);
    // At its size; a larger one scaled down to the control.
    void Draw(const DRAWITEMSTRUCT& item) const;

private:
    std::string bmp_;  // a BMP file as pack writes it, or empty
};

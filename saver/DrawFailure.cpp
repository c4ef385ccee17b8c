// The failure display: black, with the failure text scrolling right to left.
#include <cstring>

#include "CSAVER.h"

namespace {
constexpr int kFailureStepPixels = 2;  // per tick
constexpr int kFailureTickMs = 50;
}  // namespace

void CSAVER::DrawFailure(HDC hdc) {
    if (!FailureShown()) {
        BitBlt(hdc, 0, 0, clientRect.right, clientRect.bottom, nullptr, 0, 0, BLACKNESS);
        failureStep = kFailureStepPixels;
        failureX = clientRect.right;
        StartTimer(kFailureTickMs);
    }
    const int length = static_cast<int>(std::strlen(failureText));
    SIZE extent{};
    GetTextExtentPoint32A(hdc, failureText, length, &extent);
    // Restart only once the text has left the window on the left.
    if (failureX + extent.cx < 0) failureX = clientRect.right;
    failureX -= failureStep;
    SetTextColor(hdc, RGB(255, 255, 255));
    SetBkColor(hdc, RGB(0, 0, 0));
    // The band reaches failureStep beyond the text and erases the previous position.
    const RECT band{failureX, 10, failureX + extent.cx + failureStep, 10 + extent.cy};
    ExtTextOutA(hdc, failureX, 10, ETO_OPAQUE, &band, failureText, static_cast<UINT>(length), nullptr);
}

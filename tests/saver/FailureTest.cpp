// The failure text read back as pixels: black window, an opaque band with its
// top at y = 10 moving 2 pixels per step, restarting at the right edge only
// once the text's right end has passed the left edge.
#include <gtest/gtest.h>

#include <cstring>

#include "TestSaver.h"

namespace {

constexpr int kWidth = 60, kHeight = 40;  // narrower than the text
const COLORREF kMarker = RGB(0, 128, 0);  // painted before each step; no text pixel has it

// First and last column of row y that are not the marker colour, or {-1, -1}.
std::pair<int, int> Band(HDC hdc, int y) {
    int first = -1, last = -1;
    for (int x = 0; x < kWidth; ++x) {
        if (GetPixel(hdc, x, y) != kMarker) {
            if (first < 0) first = x;
            last = x;
        }
    }
    return {first, last};
}

TEST(SaverFailure, ScrollingText) {
    HWND pane = MakePreviewPane(kWidth, kHeight, 600, 400);
    ASSERT_NE(pane, nullptr);
    TestSaver saver;
    saver.mode = ModePreview;
    saver.parentWindow = pane;
    ASSERT_NE(saver.CreateSaverWindow(GetModuleHandleA(nullptr), SW_SHOW, pane), nullptr);
    saver.failed = 1;
    HDC hdc = GetDC(saver.hwnd);  // the class's own DC: the one DrawFailure draws on

    // First step: everything black apart from the band at the right edge, and the 50 ms timer.
    SendMessageA(saver.hwnd, WM_TIMER, kSaverTimerId, 0);
    EXPECT_EQ(saver.failureStep, 2);
    EXPECT_EQ(saver.timerInterval, 50);
    EXPECT_EQ(saver.timerId, kSaverTimerId);
    saver.StopTimer();  // the test makes each step itself
    for (POINT p : {POINT{0, 0}, POINT{kWidth - 1, 0}, POINT{0, kHeight - 1}, POINT{kWidth - 1, kHeight - 1},
                    POINT{kWidth - 3, 9}, POINT{0, 20}})
        EXPECT_EQ(GetPixel(hdc, p.x, p.y), RGB(0, 0, 0)) << p.x << "," << p.y;

    SIZE text{};
    GetTextExtentPoint32A(hdc, saver.failureText, static_cast<int>(std::strlen(saver.failureText)), &text);
    ASSERT_GT(text.cx, kWidth);
    ASSERT_LT(10 + text.cy, kHeight);

    // The text's position as the user sees it: start at the right edge, 2 left per step,
    // back to the right edge once the text has wholly left on the left.
    int x = kWidth - 2;
    bool restarted = false;
    HBRUSH marker = CreateSolidBrush(kMarker);
    const RECT all{0, 0, kWidth, kHeight};
    const int steps = (kWidth + text.cx) / 2 + 8;
    for (int step = 1; step <= steps; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step << " x " << x);
        if (x + text.cx < 0) {
            x = kWidth;
            restarted = true;
        }
        x -= 2;
        FillRect(hdc, &all, marker);
        if (step == 20) {
            InvalidateRect(saver.hwnd, nullptr, FALSE);  // a paint counts as a step
            UpdateWindow(saver.hwnd);
        } else {
            SendMessageA(saver.hwnd, WM_TIMER, kSaverTimerId, 0);
        }
        const int left = x, right = x + text.cx + 2 - 1;  // the band reaches 2 beyond the text
        std::pair<int, int> expected{-1, -1};
        if (right >= 0 && left < kWidth) expected = {left < 0 ? 0 : left, right >= kWidth ? kWidth - 1 : right};
        EXPECT_EQ(Band(hdc, 9), std::make_pair(-1, -1));
        EXPECT_EQ(Band(hdc, 10), expected);
        EXPECT_EQ(Band(hdc, 10 + text.cy - 1), expected);
        EXPECT_EQ(Band(hdc, 10 + text.cy), std::make_pair(-1, -1));
        if (HasFailure()) break;
    }
    EXPECT_TRUE(restarted);
    EXPECT_TRUE(saver.tickAt.empty());  // no Tick while failed
    DeleteObject(marker);
    ReleaseDC(saver.hwnd, hdc);
    DestroyWindow(pane);
    AfterSaver();
}

}  // namespace

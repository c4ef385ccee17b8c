// What a preview without RunPreview paints: the runtime's icon, 64 x 64,
// centred on black. The saver runs in this process (Wine draws no window of
// another process inside ours), from a package file made by the test.
#include <gtest/gtest.h>

#include <windows.h>

#include "ModuleNames.h"
#include "PackagedSaver.h"
#include "Text.h"
#include "zkSaver.h"

namespace {

struct Sample {
    int x, y;
    bool black;
};

HWND paneForTimer;
COLORREF seen[8];
const Sample* samples;
int sampleCount;
DWORD lookingSince;

bool Expected(int i) { return samples[i].black == (seen[i] == RGB(0, 0, 0)); }

// Looks at the pane on every timer tick until the screen shows what is
// expected (painting and composing take their time) or patience runs out.
void CALLBACK LookAndClose(HWND, UINT, UINT_PTR id, DWORD) {
    POINT origin{0, 0};
    ClientToScreen(paneForTimer, &origin);
    HDC screen = GetDC(nullptr);
    bool allExpected = true;
    for (int i = 0; i < sampleCount; ++i) {
        seen[i] = GetPixel(screen, origin.x + samples[i].x, origin.y + samples[i].y);
        allExpected = allExpected && Expected(i);
    }
    ReleaseDC(nullptr, screen);
    if (!allExpected && GetTickCount() - lookingSince < kPatienceMs) return;
    KillTimer(nullptr, id);
    DestroyWindow(paneForTimer);  // as the Display Properties dialog does
}

TEST(PreviewDraw, IconCentredOnBlack) {
    TestDir dir("previewdraw");
    PackagedSaver saver(dir, "Blue Sea");
    ASSERT_TRUE(saver.Write());
    str::Copy(RuntimePath, saver.path.c_str());
    str::Copy(DisplayName, "Blue Sea");

    HWND pane = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 200, 150, 152, 112, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(nullptr, pane);
    // The icon lies at (44, 24) to (108, 88); the samples just outside are black.
    const Sample table[] = {
        {2, 2, true},    {149, 109, true}, {43, 56, true},  {108, 56, true},
        {76, 23, true},  {76, 88, true},   {76, 40, false},  // the icon's picture of a screen
        {76, 72, false},
    };
    samples = table;
    sampleCount = 8;
    paneForTimer = pane;
    lookingSince = GetTickCount();
    SetTimer(nullptr, 0, 50, LookAndClose);

    zkSaver preview;
    SaverArgs args;
    args.mode = ModePreview;
    args.parentWindow = pane;
    EXPECT_EQ(0, preview.Run(args, GetModuleHandleA(nullptr), SW_SHOW));
    for (int i = 0; i < sampleCount; ++i) {
        SCOPED_TRACE(testing::Message() << "at " << table[i].x << "," << table[i].y);
        if (table[i].black)
            EXPECT_EQ(RGB(0, 0, 0), seen[i]);
        else
            EXPECT_NE(RGB(0, 0, 0), seen[i]);
    }
    EXPECT_EQ(0, preview.pak.process ? 1 : 0) << "nothing was started";
}

}  // namespace

// The first start of the hosted program comes as soon as the saver window is
// up, not on the first timer tick: a saver whose timer never runs still
// starts its program and finds its window. The saver runs in this process
// (a preview with RunPreview, in a pane made by the test), so that a derived
// class can take its timer away.
#include <gtest/gtest.h>

#include <windows.h>

#include "ModuleNames.h"
#include "PackagedSaver.h"
#include "Text.h"
#include "zkSaver.h"

namespace {

// Ticks restart the program; this saver has none.
class SaverWithoutTicks : public zkSaver {
public:
    UINT_PTR StartTimer(int) override { return 0; }
};

HWND paneToClose;
const zkSaver* watched;
DWORD watchingSince;

// Ends the preview, as the Display Properties dialog does, once the saver has
// found the program's window (or patience runs out).
void CALLBACK CloseOnceFound(HWND, UINT, UINT_PTR id, DWORD) {
    if (!watched->pak.programWindow && GetTickCount() - watchingSince < kPatienceMs) return;
    KillTimer(nullptr, id);
    DestroyWindow(paneToClose);
}

TEST(FirstStart, TheProgramStartsOnceTheSaverWindowIsUpWithoutWaitingForATick) {
    TestDir dir("firststart");
    PackagedSaver saver(dir, "Blue Sea");
    saver.trailer.settingsFlags = RunPreview;
    ASSERT_TRUE(saver.Write());
    str::Copy(RuntimePath, saver.path.c_str());
    str::Copy(DisplayName, "Blue Sea");

    HWND pane = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 200, 150, 152, 112, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(nullptr, pane);
    SaverWithoutTicks preview;
    paneToClose = pane;
    watched = &preview;
    watchingSince = GetTickCount();
    SetTimer(nullptr, 0, 50, CloseOnceFound);

    SaverArgs args;
    args.mode = ModePreview;
    args.parentWindow = pane;
    EXPECT_EQ(0, preview.Run(args, GetModuleHandleA(nullptr), SW_SHOW));
    EXPECT_EQ(0u, preview.timerId) << "no tick came";
    EXPECT_NE(nullptr, preview.pak.programWindow) << "the program's window was not found";
    EXPECT_TRUE(saver.WaitForLog("window ", kPatienceMs)) << "the program made no window";
    EXPECT_EQ("SS_Mode=P&SS_Sound=2&SS_RunCount=1", ReadBytes(saver.parameters)) << "started once";
    // A preview ended with its pane leaves its program; the test ends it. The
    // loop ended with its window, before the quit message that the window's
    // end posted: taken here, with the class, so that the other savers of
    // this process run as if alone.
    preview.pak.StopProgram();
    MSG quit;
    while (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
    UnregisterClassA(preview.className, GetModuleHandleA(nullptr));
}

}  // namespace

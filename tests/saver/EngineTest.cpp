// CSAVER in preview mode, inside a pane made by the test, run through Run
// with its own message loop and real timer ticks.
#include <gtest/gtest.h>

#include "TestSaver.h"

namespace {

HINSTANCE Instance() { return GetModuleHandleA(nullptr); }

// Without a parent, a preview run has nowhere to draw: Run has to return 0 before it makes a
// window, a class or a timer.
TEST(SaverRun, PreviewWithoutAWindowReturnsAtOnce) {
    TestSaver saver;
    SaverArgs args;
    args.mode = ModePreview;
    args.parentWindow = nullptr;
    EXPECT_EQ(saver.Run(args, Instance(), SW_SHOW), 0);
    EXPECT_EQ(saver.hwnd, nullptr);
    EXPECT_EQ(saver.timerMessages, 0);
    WNDCLASSEXA info{};
    info.cbSize = sizeof info;
    EXPECT_FALSE(GetClassInfoExA(Instance(), "CSaverWin", &info));  // nothing was made
    MSG msg;
    // Run leaves a WM_QUIT even on this early return. It is taken out here because a quit left in
    // the thread's queue would end the next message loop at once.
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// The test takes the class name first, so the saver's own registration fails. The pane is a real
// window, which rules out a missing parent as the reason for the early return.
TEST(SaverRun, ClassRegisteredAlreadyEndsTheRun) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = Instance();
    wc.lpszClassName = "CSaverWin";
    ASSERT_TRUE(RegisterClassExA(&wc));
    HWND pane = MakePreviewPane(80, 60);
    TestSaver saver;
    SaverArgs args;
    args.mode = ModePreview;
    args.parentWindow = pane;
    EXPECT_EQ(saver.Run(args, Instance(), SW_SHOW), 0);
    EXPECT_EQ(saver.hwnd, nullptr);
    EXPECT_EQ(saver.timerMessages, 0);
    DestroyWindow(pane);
    AfterSaver();
}

// Runs a preview saver in a pane of 120 x 90 until Run returns.
void RunPreview(TestSaver& saver, HWND pane) {
    SaverArgs args;
    args.mode = ModePreview;
    args.parentWindow = pane;
    // Run blocks here, so each test has to end it from its onTimer hook, by a posted WM_CLOSE, a
    // suspend broadcast or the destruction of the pane. A hook that did none of these would hang
    // the test.
    EXPECT_EQ(saver.Run(args, Instance(), SW_SHOW), 0);
    AfterSaver();
}

// Tick 1 probes the window and StartTimer, tick 3 sends input and tick 4 closes. What the ticks
// see is stored and checked after Run, because by then the saver has cleared its window and timer
// fields.
TEST(SaverPreview, WindowTimerAndClose) {
    HWND pane = MakePreviewPane(120, 90, 30, 40);
    ASSERT_NE(pane, nullptr);
    TestSaver saver;
    saver.passwordRequired = 1;  // replaced by OnCreate; preview never asks anyway
    // The starting values are ones the checks reject, such as -1 stops or inputClosed true, so a
    // tick that did not come shows up as a failure.
    struct Seen {
        HWND parent = nullptr;
        LONG style = 0;
        RECT rect{};
        UINT_PTR sameInterval = 0, keep = 0, changed = 0;
        int stopsForSame = -1, stopsForKeep = -1, stopsForChange = -1;
        int intervalAfterKeep = 0, intervalAfterChange = 0;
        bool inputClosed = true;
    } seen;
    saver.onTimer = [&](TestSaver& s, int tick) {
        if (tick == 1) {
            seen.parent = GetParent(s.hwnd);
            seen.style = GetWindowLongA(s.hwnd, GWL_STYLE);
            seen.rect = s.clientRect;
            // stopTimers counts over the whole run, so each StartTimer call is judged by the
            // difference across it.
            int stops = s.stopTimers;
            seen.sameInterval = s.StartTimer(10);
            seen.stopsForSame = s.stopTimers - stops;
            stops = s.stopTimers;
            seen.keep = s.StartTimer(-1);
            seen.stopsForKeep = s.stopTimers - stops;
            seen.intervalAfterKeep = s.timerInterval;
            stops = s.stopTimers;
            seen.changed = s.StartTimer(15);
            seen.stopsForChange = s.stopTimers - stops;
            seen.intervalAfterChange = s.timerInterval;
        } else if (tick == 3) {
            // The disabled child gets no input of its own, and input sent to it does not close a preview.
            SendMessageA(s.hwnd, WM_KEYDOWN, VK_SPACE, 0);
            SendMessageA(s.hwnd, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
            SendMessageA(s.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(100, 80));
            SendMessageA(s.hwnd, WM_ACTIVATEAPP, 0, 0);
            // Looked at before this tick returns to the message loop, so a close caused by the
            // input is still waiting and cannot be mixed up with the one that tick 4 posts.
            seen.inputClosed = TakeClose(s.hwnd);
        } else if (tick == 4) {
            // Posted rather than sent, so tick 4 finishes before the window is destroyed.
            PostMessageA(s.hwnd, WM_CLOSE, 0, 0);
        }
    };
    RunPreview(saver, pane);

    EXPECT_EQ(seen.parent, pane);
    EXPECT_EQ(seen.style & (WS_CHILD | WS_DISABLED), WS_CHILD | WS_DISABLED);
    EXPECT_EQ(seen.rect.left, 0);
    EXPECT_EQ(seen.rect.top, 0);
    EXPECT_EQ(seen.rect.right, 120);
    EXPECT_EQ(seen.rect.bottom, 90);
    // Same interval: the running timer is kept; -1 changes nothing; a new interval restarts it.
    EXPECT_EQ(seen.sameInterval, kSaverTimerId);
    EXPECT_EQ(seen.stopsForSame, 0);
    EXPECT_EQ(seen.keep, kSaverTimerId);
    EXPECT_EQ(seen.stopsForKeep, 0);
    EXPECT_EQ(seen.intervalAfterKeep, 10);
    EXPECT_EQ(seen.changed, kSaverTimerId);
    // Going from 10 to 15 stops the old timer once; the two calls before it stopped nothing.
    EXPECT_EQ(seen.stopsForChange, 1);
    EXPECT_EQ(seen.intervalAfterChange, 15);
    for (WPARAM id : saver.timerIds) EXPECT_EQ(id, kSaverTimerId);
    EXPECT_FALSE(seen.inputClosed);

    // The close needed no password, drew the last frame and destroyed the window.
    EXPECT_EQ(saver.timerMessages, 4);
    EXPECT_TRUE(saver.verifyResults.empty());
    EXPECT_EQ(saver.endSavers, 1);
    EXPECT_EQ(saver.closing, 1);
    EXPECT_EQ(saver.timerId, 0u);
    EXPECT_EQ(saver.hwnd, nullptr);
    EXPECT_GE(saver.drawScreens, 1);
    // Closing destroys the saver's child window and leaves the parent, which belongs to the
    // caller.
    EXPECT_TRUE(IsWindow(pane));
    DestroyWindow(pane);
}

TEST(SaverPreview, EndsWithItsPane) {
    HWND pane = MakePreviewPane(80, 60);
    TestSaver saver;
    saver.onTimer = [&](TestSaver&, int tick) {
        // Destroying a parent destroys its children before the call returns, so the saver loses
        // its window in the middle of its own tick, without a WM_CLOSE. Run still has to return,
        // and no third tick may come.
        if (tick == 2) DestroyWindow(pane);
    };
    RunPreview(saver, pane);
    EXPECT_EQ(saver.timerMessages, 2);
    EXPECT_EQ(saver.hwnd, nullptr);
    EXPECT_EQ(saver.endSavers, 0);  // the system destroyed the child: no EndSaver
}

TEST(SaverPreview, PowerBroadcasts) {
    HWND pane = MakePreviewPane(80, 60);
    TestSaver saver;
    LRESULT query = -1;
    bool closedByQuery = true, closedByOther = true;
    // The three broadcasts go out in one tick, with suspend last because it ends the run. Taking
    // the close after each of the first two shows which broadcast caused it.
    saver.onTimer = [&](TestSaver& s, int tick) {
        if (tick != 1) return;
        query = SendMessageA(s.hwnd, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0);
        closedByQuery = TakeClose(s.hwnd);
        SendMessageA(s.hwnd, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
        closedByOther = TakeClose(s.hwnd);
        SendMessageA(s.hwnd, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);  // closes a preview too
    };
    RunPreview(saver, pane);
    EXPECT_EQ(query, 1);
    EXPECT_FALSE(closedByQuery);
    EXPECT_FALSE(closedByOther);
    EXPECT_EQ(saver.closes, 1);
    EXPECT_EQ(saver.endSavers, 1);
    // The suspend ends the run by itself, before a second timer message.
    EXPECT_EQ(saver.timerMessages, 1);
    DestroyWindow(pane);
}

TEST(SaverPreview, DesktopSnapshotDelaysTheFirstTick) {
    HWND pane = MakePreviewPane(80, 60);
    TestSaver saver;
    saver.snapshotDesktop = 1;
    std::vector<int> states;
    std::vector<bool> visible;
    HBITMAP bitmap = nullptr;
    int stateAfterCreate = -1;
    // The hook runs before the saver handles the same timer message, so each entry shows what the
    // tick before it left. Tick 2 sees state 2 and a hidden window because tick 1 hid it; tick 3
    // sees state 3, a visible window and the finished bitmap.
    saver.onTimer = [&](TestSaver& s, int tick) {
        if (tick == 1) stateAfterCreate = s.snapshotState;
        states.push_back(s.snapshotState);
        visible.push_back(IsWindowVisible(s.hwnd) != 0);
        bitmap = s.snapshotBitmap;
        if (tick == 4) PostMessageA(s.hwnd, WM_CLOSE, 0, 0);
    };
    RunPreview(saver, pane);
    EXPECT_EQ(stateAfterCreate, 1);
    // Tick 1 hides the window, tick 2 takes the picture and shows it again, Tick runs from tick 3.
    EXPECT_EQ(states, (std::vector<int>{1, 2, 3, 3}));
    EXPECT_EQ(visible, (std::vector<bool>{true, false, true, true}));
    // Timers 1 and 2 are spent on the snapshot. The close posted at timer 4 waits in the queue, so
    // Tick still runs for that timer.
    EXPECT_EQ(saver.tickAt, (std::vector<int>{3, 4}));
    EXPECT_NE(bitmap, nullptr);
    EXPECT_EQ(saver.snapshotBitmap, nullptr);  // freed with the window
    // GetObjectType gives 0 for a handle that no longer names a GDI object, which shows that the
    // bitmap was deleted and not just forgotten.
    EXPECT_EQ(GetObjectType(bitmap), 0u);
    DestroyWindow(pane);
}

// The counterpart of the snapshot test: the state stays 0 and no timer is held back, so Tick runs
// at timers 1 and 2.
TEST(SaverPreview, WithoutSnapshotTickRunsFromTheFirstTimer) {
    HWND pane = MakePreviewPane(80, 60);
    TestSaver saver;
    saver.onTimer = [&](TestSaver& s, int tick) {
        if (tick == 2) PostMessageA(s.hwnd, WM_CLOSE, 0, 0);
    };
    RunPreview(saver, pane);
    EXPECT_EQ(saver.tickAt, (std::vector<int>{1, 2}));
    EXPECT_EQ(saver.snapshotState, 0);
    DestroyWindow(pane);
}

TEST(SaverPreview, PaletteIsFreedWithTheWindow) {
    class PaletteSaver : public TestSaver {
    public:
        void BuildPalette() override {
            // LOGPALETTE declares room for one entry, so this struct repeats its layout with two
            // and is cast.
            struct {
                WORD version, count;
                PALETTEENTRY entries[2];
            } lp{0x300, 2, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
            saverPalette = CreatePalette(reinterpret_cast<LOGPALETTE*>(&lp));
            made = saverPalette;
        }
        // A second copy of the handle, because saverPalette is null again once the window is gone
        // and the test still has to ask GDI about the object.
        HPALETTE made = nullptr;
    } saver;
    HWND pane = MakePreviewPane(80, 60);
    int refreshed = -1;
    saver.onTimer = [&](TestSaver& s, int tick) {
        if (tick == 1) {
            refreshed = s.RefreshPalette();
            PostMessageA(s.hwnd, WM_CLOSE, 0, 0);
        }
    };
    RunPreview(saver, pane);
    ASSERT_NE(saver.made, nullptr);
    EXPECT_GE(refreshed, 0);
    EXPECT_EQ(saver.saverPalette, nullptr);
    EXPECT_EQ(GetObjectType(saver.made), 0u);
    DestroyWindow(pane);
}

TEST(SaverPreview, EveryPaletteSelectionIsPutBack) {
    // The window's own DC (CS_OWNDC) keeps whatever is left selected in it.
    class PaletteSaver : public TestSaver {
    public:
        void BuildPalette() override {
            LOGPALETTE lp{0x300, 1, {{10, 20, 30, 0}}};
            saverPalette = CreatePalette(&lp);
        }
        // Both overrides count and then pass on to CSAVER, so the real selection takes place and
        // the two totals can be compared at the end.
        HPALETTE SelectSaverPalette(HDC hdc) override {
            ++selects;
            return CSAVER::SelectSaverPalette(hdc);
        }
        void RestorePalette(HDC hdc, HPALETTE previous) override {
            ++restores;
            CSAVER::RestorePalette(hdc, previous);
        }
        void Tick(HDC hdc) override {
            // Checked before the drawing starts. The &= keeps a single miss for the rest of the
            // run, in Tick and in DrawScreen alike.
            selectedWhileDrawing &= GetCurrentObject(hdc, OBJ_PAL) == saverPalette;
            TestSaver::Tick(hdc);
        }
        void DrawScreen(HDC hdc) override {
            selectedWhileDrawing &= GetCurrentObject(hdc, OBJ_PAL) == saverPalette;
            TestSaver::DrawScreen(hdc);
        }
        int selects = 0, restores = 0;
        bool selectedWhileDrawing = true;
    } saver;
    saver.snapshotDesktop = 1;  // the snapshot selects into two DCs
    HWND pane = MakePreviewPane(80, 60);
    std::vector<bool> leftSelected;
    // Because the class has its own DC, asking for the window's DC again gives the one the saver
    // drew on, with whatever palette is still selected in it.
    auto windowHoldsSaverPalette = [](TestSaver& s) {
        WindowDC dc(s.hwnd);
        return GetCurrentObject(dc.get(), OBJ_PAL) == s.saverPalette;
    };
    saver.onTimer = [&](TestSaver& s, int tick) {
        leftSelected.push_back(windowHoldsSaverPalette(s));  // by the tick before
        if (tick == 4) {
            // RDW_UPDATENOW has the paint handled before the call returns, so the next look at the
            // DC covers it.
            RedrawWindow(s.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            s.RefreshPalette();
            leftSelected.push_back(windowHoldsSaverPalette(s));  // by the paint and the refresh
            PostMessageA(s.hwnd, WM_CLOSE, 0, 0);
        }
    };
    RunPreview(saver, pane);
    // Four looks at the start of ticks 1 to 4 and one after the paint and the refresh make five.
    EXPECT_EQ(leftSelected, (std::vector<bool>{false, false, false, false, false}));
    EXPECT_EQ(saver.tickAt, (std::vector<int>{3, 4}));
    EXPECT_GE(saver.drawScreens, 1);
    EXPECT_TRUE(saver.selectedWhileDrawing);
    // Two for the snapshot, one for each Tick, the paints and the refresh.
    EXPECT_GE(saver.selects, 2 + 2 + 1 + 1);
    // The exact number of paints is up to the system, so the sum above is a lower bound, while
    // selections and restores have to match exactly.
    EXPECT_EQ(saver.selects, saver.restores);
    DestroyWindow(pane);
}

}  // namespace

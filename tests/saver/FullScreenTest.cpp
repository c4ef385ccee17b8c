// CSAVER full screen on the test display: the closing policy message by
// message, and whole runs driven by real input.
#include <gtest/gtest.h>

#include "TestInput.h"
#include "TestProcess.h"
#include "TestSaver.h"

namespace {

HINSTANCE Instance() { return GetModuleHandleA(nullptr); }

// A full-screen saver window without Run, for sending messages one by one.
class FullScreenWindow : public testing::Test {
protected:
    void SetUp() override {
        // Run would take the mode from its arguments; without it, the field has to be set before
        // the window is created.
        saver.mode = ModeFullScreen;
        // Lets the window outlive the closes that a test provokes, so one window serves a whole
        // table of rows.
        saver.swallowCloses = true;
        ASSERT_NE(saver.CreateSaverWindow(Instance(), SW_SHOWNA, nullptr), nullptr);
        // No tick may come between the messages that a test sends.
        saver.StopTimer();
        // Set after creation, because OnCreate replaces the value.
        saver.passwordRequired = 0;
    }
    void TearDown() override {
        // TearDown also runs when SetUp failed, and then there may be no window.
        if (saver.hwnd) DestroyWindow(saver.hwnd);
        AfterSaver();
    }
    TestSaver saver;
};

TEST_F(FullScreenWindow, WindowCoversTheScreen) {
    EXPECT_EQ(GetParent(saver.hwnd), nullptr);
    EXPECT_EQ(GetWindowLongA(saver.hwnd, GWL_STYLE) & (WS_POPUP | WS_CLIPCHILDREN), WS_POPUP | WS_CLIPCHILDREN);
    EXPECT_TRUE(GetWindowLongA(saver.hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(saver.clientRect.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(saver.clientRect.bottom, GetSystemMetrics(SM_CYSCREEN));
    WNDCLASSEXA info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetClassInfoExA(Instance(), "CSaverWin", &info));
    // Without a class brush the default procedure has nothing to erase with, so the last frame is
    // not wiped before a paint.
    EXPECT_EQ(info.hbrBackground, nullptr);
}

// Frames draw on one DC that keeps what each frame selected into it.
TEST_F(FullScreenWindow, WindowKeepsOneDcOfItsOwn) {
    // A DC from the shared cache would come back with default attributes. This one has to return
    // with the same handle and still hold the text colour and background mode set before its
    // release.
    HDC first = GetDC(saver.hwnd);
    ASSERT_NE(first, nullptr);
    SetTextColor(first, RGB(1, 2, 3));
    SetBkMode(first, TRANSPARENT);
    ReleaseDC(saver.hwnd, first);
    HDC second = GetDC(saver.hwnd);
    EXPECT_EQ(first, second);
    EXPECT_EQ(GetTextColor(second), RGB(1, 2, 3));
    EXPECT_EQ(GetBkMode(second), TRANSPARENT);
    ReleaseDC(saver.hwnd, second);
}

// A change of width or of height makes the whole window to be drawn again,
// not only the part that was uncovered.
TEST_F(FullScreenWindow, ResizingInvalidatesTheWholeWindow) {
    RECT full;
    GetClientRect(saver.hwnd, &full);
    const struct {
        const char* what;
        int width, height;
    } rows[] = {{"narrower", full.right - 10, full.bottom}, {"lower", full.right, full.bottom - 10}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Empties the update region, so what is read below comes from the resize alone.
        ValidateRect(saver.hwnd, nullptr);
        // Shrinking uncovers nothing, so without a redraw on size changes the update region would
        // stay empty here.
        SetWindowPos(saver.hwnd, nullptr, 0, 0, row.width, row.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT update{}, client{};
        GetUpdateRect(saver.hwnd, &update, FALSE);
        GetClientRect(saver.hwnd, &client);
        EXPECT_EQ(client.right, row.width);
        EXPECT_TRUE(EqualRect(&update, &client)) << "update " << update.right << "x" << update.bottom;
        // Back to full size, so the next row changes its one dimension and not both.
        SetWindowPos(saver.hwnd, nullptr, 0, 0, full.right, full.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Two quick clicks reach the window as a press and a double-click, as they
// do on any window that asks for double-clicks.
TEST_F(FullScreenWindow, TwoQuickClicksArriveAsADoubleClick) {
    SettleCursor(300, 300);
    // All four events go in one batch, which keeps the presses at one spot and within the
    // double-click time.
    Send({Button(MOUSEEVENTF_LEFTDOWN), Button(MOUSEEVENTF_LEFTUP), Button(MOUSEEVENTF_LEFTDOWN),
          Button(MOUSEEVENTF_LEFTUP)});
    // Until both presses have arrived, one way or the other.
    const DWORD deadline = GetTickCount() + kPatienceMs;
    int presses = 0, doubleClicks = 0;
    // The signed difference survives a wrap of the tick count: with a deadline of 10 and a clock
    // at 0xFFFFFFF6 it gives 20, so time is left. Comparing the two values directly would end the
    // wait at once.
    while (presses + doubleClicks < 2 && static_cast<LONG>(deadline - GetTickCount()) > 0) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Counted as the messages leave the queue, so the result does not depend on what the
            // window procedure does with them.
            if (msg.hwnd == saver.hwnd && msg.message == WM_LBUTTONDOWN) ++presses;
            if (msg.hwnd == saver.hwnd && msg.message == WM_LBUTTONDBLCLK) ++doubleClicks;
            DispatchMessageA(&msg);
        }
        // Sleeps until new input or for 100 ms, so the deadline is looked at again even when
        // nothing arrives.
        if (presses + doubleClicks < 2) MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    }
    // A class that does not ask for double-clicks would give two presses and no double-click.
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(doubleClicks, 1);
}

// One message, the saver state it meets and whether a WM_CLOSE has to follow. The mode is the
// number of a Mode value: 0 in the full-screen rows, 1 in the preview rows.
struct PolicyRow {
    const char* what;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int mode, dialogActive, closing;
    bool closes;
};

TEST_F(FullScreenWindow, InputClosePolicy) {
    // A fixed start makes the coordinates in the rows readable as distances. The axes are judged
    // apart and the limit itself is allowed: (108, 108) is about 11 away in a straight line but 8
    // on each axis, so it stays, while (109, 100) closes.
    saver.startCursor = {100, 100};
    const PolicyRow rows[] = {
        {"key down", WM_KEYDOWN, VK_SPACE, 0, 0, 0, 0, true},
        {"sys key down (Alt+F4)", WM_SYSKEYDOWN, VK_F4, 1 << 29, 0, 0, 0, true},
        {"left button", WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100), 0, 0, 0, true},
        {"middle button", WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(100, 100), 0, 0, 0, true},
        {"right button", WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(100, 100), 0, 0, 0, true},
        {"key up", WM_KEYUP, VK_SPACE, 0, 0, 0, 0, false},
        {"char", WM_CHAR, 'a', 0, 0, 0, 0, false},
        {"left button up", WM_LBUTTONUP, 0, MAKELPARAM(100, 100), 0, 0, 0, false},
        {"left double-click", WM_LBUTTONDBLCLK, 0, MAKELPARAM(100, 100), 0, 0, 0, false},
        {"right button up", WM_RBUTTONUP, 0, MAKELPARAM(100, 100), 0, 0, 0, false},
        {"middle button up", WM_MBUTTONUP, 0, MAKELPARAM(100, 100), 0, 0, 0, false},
        {"another application activated", WM_ACTIVATEAPP, 0, 0, 0, 0, 0, true},
        {"this application activated", WM_ACTIVATEAPP, 1, 0, 0, 0, 0, false},
        {"activation with a dialog up", WM_ACTIVATEAPP, 0, 0, 0, 1, 0, false},
        {"activation while closing", WM_ACTIVATEAPP, 0, 0, 0, 0, 1, false},
        {"key with a dialog up", WM_KEYDOWN, VK_SPACE, 0, 0, 1, 0, false},
        {"key while closing", WM_KEYDOWN, VK_SPACE, 0, 0, 0, 1, false},
        {"button with a dialog up", WM_LBUTTONDOWN, 0, 0, 0, 1, 0, false},
        {"key in preview", WM_KEYDOWN, VK_SPACE, 0, 1, 0, 0, false},
        {"button in preview", WM_RBUTTONDOWN, 0, 0, 1, 0, 0, false},
        {"activation in preview", WM_ACTIVATEAPP, 0, 0, 1, 0, 0, false},
        {"mouse at the start", WM_MOUSEMOVE, 0, MAKELPARAM(100, 100), 0, 0, 0, false},
        {"mouse 8 diagonally", WM_MOUSEMOVE, 0, MAKELPARAM(108, 108), 0, 0, 0, false},
        {"mouse -8 diagonally", WM_MOUSEMOVE, 0, MAKELPARAM(92, 92), 0, 0, 0, false},
        {"mouse 9 right", WM_MOUSEMOVE, 0, MAKELPARAM(109, 100), 0, 0, 0, true},
        {"mouse 9 left", WM_MOUSEMOVE, 0, MAKELPARAM(91, 100), 0, 0, 0, true},
        {"mouse 9 down", WM_MOUSEMOVE, 0, MAKELPARAM(100, 109), 0, 0, 0, true},
        {"mouse 9 up", WM_MOUSEMOVE, 0, MAKELPARAM(100, 91), 0, 0, 0, true},
        {"mouse far with a dialog up", WM_MOUSEMOVE, 0, MAKELPARAM(300, 300), 0, 1, 0, false},
        {"mouse far while closing", WM_MOUSEMOVE, 0, MAKELPARAM(300, 300), 0, 0, 1, false},
        {"mouse far in preview", WM_MOUSEMOVE, 0, MAKELPARAM(300, 300), 1, 0, 0, false},
        // x = 0xFFFF is 65535, not -1: far from a start at 100.
        {"mouse x 0xFFFF", WM_MOUSEMOVE, 0, MAKELPARAM(0xFFFF, 100), 0, 0, 0, true},
        {"mouse y 0xFFF8", WM_MOUSEMOVE, 0, MAKELPARAM(100, 0xFFF8), 0, 0, 0, true},
        {"power query", WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0, 0, 0, 0, false},
        {"power resume", WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0, 0, 0, 0, false},
        {"power suspend", WM_POWERBROADCAST, PBT_APMSUSPEND, 0, 0, 0, 0, true},
        {"power suspend with a dialog up", WM_POWERBROADCAST, PBT_APMSUSPEND, 0, 0, 1, 0, true},
        {"power suspend while closing", WM_POWERBROADCAST, PBT_APMSUSPEND, 0, 0, 0, 1, true},
    };
    for (const PolicyRow& row : rows) {
        SCOPED_TRACE(row.what);
        TakeClose(saver.hwnd);  // whatever the system sent meanwhile
        // All three state fields are set for each row, so no row depends on the one before.
        saver.mode = static_cast<Mode>(row.mode);
        saver.dialogActive = row.dialogActive;
        saver.closing = row.closing;
        // Sent within one thread, the message is handled before the call returns, so a close it
        // caused is there for TakeClose.
        SendMessageA(saver.hwnd, row.message, row.wParam, row.lParam);
        EXPECT_EQ(TakeClose(saver.hwnd), row.closes);
    }
    saver.mode = ModeFullScreen;
    saver.dialogActive = saver.closing = 0;

    // The threshold is the field's value.
    saver.mouseThreshold = 20;
    // With a threshold of 20, a move from 100 to 120 on both axes is exactly at the limit and
    // stays; 121 on one axis is 21 away and closes.
    SendMessageA(saver.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(120, 120));
    EXPECT_FALSE(TakeClose(saver.hwnd));
    SendMessageA(saver.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(121, 100));
    EXPECT_TRUE(TakeClose(saver.hwnd));
    // A start near the top of the unsigned range.
    saver.mouseThreshold = 8;
    saver.startCursor = {65530, 0};
    // 65535 - 65530 is 5, within the 8 allowed. Read as a signed value, 0xFFFF would be -1, which
    // is 65531 away, and the saver would close.
    SendMessageA(saver.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(0xFFFF, 0));
    EXPECT_FALSE(TakeClose(saver.hwnd));
}

TEST_F(FullScreenWindow, ResultsOfTheOtherHandlers) {
    // These rows check the value returned and the closes that arrive during the call, where the
    // policy table checks the close that follows.
    struct Row {
        const char* what;
        UINT message;
        WPARAM wParam;
        int mode, dialogActive;
        LRESULT result;
        int closesSent;  // WM_CLOSE sent by the default procedure
    };
    const Row rows[] = {
        {"power query answered", WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0, 0, 1, 0},
        {"power query in preview", WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 1, 0, 1, 0},
        {"refuse to be shown inactive", WM_NCACTIVATE, 0, 0, 0, 0, 0},
        {"exactly SC_SCREENSAVE", WM_SYSCOMMAND, SC_SCREENSAVE, 0, 0, 0, 0},
        {"exactly SC_CLOSE", WM_SYSCOMMAND, SC_CLOSE, 0, 0, 0, 0},
        // SC_CLOSE with a low bit set is another command for us, and the default procedure closes.
        {"SC_CLOSE | 1", WM_SYSCOMMAND, SC_CLOSE | 1, 0, 0, 0, 1},
        {"SC_CLOSE in preview", WM_SYSCOMMAND, SC_CLOSE, 1, 0, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        saver.mode = static_cast<Mode>(row.mode);
        saver.dialogActive = row.dialogActive;
        // The count runs on through all rows, so each row is judged by its difference.
        const int before = saver.closes;
        EXPECT_EQ(SendMessageA(saver.hwnd, row.message, row.wParam, 0), row.result);
        EXPECT_EQ(saver.closes - before, row.closesSent);
    }
    saver.mode = ModeFullScreen;
    saver.dialogActive = 0;
    // Shown inactive is allowed with a dialog up: the default procedure answers.
    saver.dialogActive = 1;
    // A 0 here refuses the change to the inactive look. The default procedure answers nonzero,
    // which lets a dialog take the activation.
    EXPECT_NE(SendMessageA(saver.hwnd, WM_NCACTIVATE, 0, 0), 0);
    saver.dialogActive = 0;
}

TEST_F(FullScreenWindow, CursorHiddenUnlessADialogIsUp) {
    // WM_SETCURSOR carries the hit-test code in the low word and the mouse message in the high
    // word.
    const LPARAM overClient = MAKELPARAM(HTCLIENT, WM_MOUSEMOVE);
    // A visible cursor is set first, so the null found afterwards is the handler's doing.
    SetCursor(LoadCursorA(nullptr, IDC_CROSS));
    EXPECT_EQ(SendMessageA(saver.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(saver.hwnd), overClient), 0);
    EXPECT_EQ(GetCursor(), nullptr);
    saver.closing = 1;  // not looked at
    SetCursor(LoadCursorA(nullptr, IDC_CROSS));
    SendMessageA(saver.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(saver.hwnd), overClient);
    EXPECT_EQ(GetCursor(), nullptr);
    saver.closing = 0;
    // With a dialog up, the default procedure sets the class cursor.
    saver.dialogActive = 1;
    SendMessageA(saver.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(saver.hwnd), overClient);
    // The saver leaves the message alone here, so the arrow of its window class takes the place of
    // the hidden cursor.
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW));
    saver.dialogActive = 0;
}

BOOL SaverRunning() {
    // Neither TRUE nor FALSE, so a failed query matches no expectation.
    BOOL running = -1;
    SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0);
    return running;
}

struct InputRow {
    const char* what;
    std::vector<INPUT> input;
    bool closes;
};

// Whole full-screen runs: real input from SendInput after the second tick;
// a run that input does not end is ended by the test at tick 12.
TEST(SaverFullScreen, RealInputEndsTheRun) {
    const int sx = 200, sy = 200;
    const InputRow rows[] = {
        {"mouse 8 right and 8 down", {MouseTo(sx + 8, sy + 8)}, false},
        {"mouse 9 right", {MouseTo(sx + 9, sy)}, true},
        {"mouse 9 up", {MouseTo(sx, sy - 9)}, true},
        {"space bar", {Key(VK_SPACE, false), Key(VK_SPACE, true)}, true},
        {"left click", {Button(MOUSEEVENTF_LEFTDOWN), Button(MOUSEEVENTF_LEFTUP)}, true},
        {"right click", {Button(MOUSEEVENTF_RIGHTDOWN), Button(MOUSEEVENTF_RIGHTUP)}, true},
    };
    for (const InputRow& row : rows) {
        SCOPED_TRACE(row.what);
        // The saver takes its start position from the real cursor, so the cursor has to rest at
        // the start point before the run begins.
        SettleCursor(sx, sy);
        TestSaver saver;
        BOOL runningDuring = -1;
        bool closedByTest = false;
        POINT start{};
        saver.onTimer = [&](TestSaver& s, int tick) {
            if (tick == 1) {
                // Stored during the run, because the system's flag has to be off again after Run.
                runningDuring = SaverRunning();
                start = s.startCursor;
            } else if (tick == 2) {
                // Keyboard input goes to the foreground window, so the space bar would miss the
                // saver without this.
                SetForegroundWindow(s.hwnd);
                // SendInput takes a pointer to non-const, while the rows are const.
                SendInput(static_cast<UINT>(row.input.size()), const_cast<INPUT*>(row.input.data()), sizeof(INPUT));
            } else if (tick == 12) {
                // Ten ticks after the input, the run counts as not ended by it. The flag tells
                // this ending from one that the input caused, since both leave the same end state.
                closedByTest = true;
                PostMessageA(s.hwnd, WM_CLOSE, 0, 0);
            }
        };
        SaverArgs args;
        args.mode = ModeFullScreen;
        EXPECT_EQ(saver.Run(args, Instance(), SW_SHOW), 0);
        AfterSaver();
        EXPECT_EQ(start.x, sx);
        EXPECT_EQ(start.y, sy);
        EXPECT_EQ(runningDuring, TRUE);
        EXPECT_EQ(SaverRunning(), FALSE);
        EXPECT_EQ(closedByTest, !row.closes);
        EXPECT_EQ(saver.endSavers, 1);
        EXPECT_EQ(saver.hwnd, nullptr);
    }
}

TEST(SaverFullScreen, ForegroundWindowComesBack) {
    // The pane stands in for the window the user was working in. It is passed as
    // previousForeground, and Run has to bring it back to the front when the saver closes.
    HWND other = MakePreviewPane(50, 50, 500, 500);
    ASSERT_NE(other, nullptr);
    TestSaver saver;
    HWND foregroundDuring = nullptr;
    saver.onTimer = [&](TestSaver& s, int tick) {
        if (tick == 2) {
            foregroundDuring = GetForegroundWindow();
            PostMessageA(s.hwnd, WM_CLOSE, 0, 0);
        }
    };
    SaverArgs args;
    args.mode = ModeFullScreen;
    args.previousForeground = other;
    HWND saverWindow = nullptr;
    // Wraps the hook set above. The init capture copies that hook before the assignment replaces
    // it; captured by reference, inner would be this new hook and would call itself without end.
    saver.onTimer = [&, inner = saver.onTimer](TestSaver& s, int tick) {
        // Kept for the comparison after the run, when the saver's own hwnd is null again.
        saverWindow = s.hwnd;
        inner(s, tick);
    };
    saver.Run(args, Instance(), SW_SHOW);
    AfterSaver();
    EXPECT_EQ(foregroundDuring, saverWindow);
    EXPECT_EQ(GetForegroundWindow(), other);
    DestroyWindow(other);
}

}  // namespace

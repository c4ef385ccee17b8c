// The saver on a desk of two monitors: the primary 800 x 600 at 0,0 and a
// second one of 640 x 480 to its right (the wine-dual environment).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "PackagedSaver.h"
#include "TestDir.h"
#include "TestInput.h"
#include "TestProcess.h"
#include "TwoMonitors.h"

#ifndef SCRKIT_TOPMOST
#error SCRKIT_TOPMOST must name the built topmost window program
#endif

namespace {

// Any window of the class, visible or not, in any process.
bool AnyWindowOfClass(const char* className) { return FindWindowExA(nullptr, nullptr, className, nullptr) != nullptr; }

// Every other test here relies on this layout.
TEST(TwoMonitorDisplay, IsAPrimaryOf800x600AndA640x480MonitorToItsRight) {
    EXPECT_EQ(2, GetSystemMetrics(SM_CMONITORS));
    EXPECT_EQ(800, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(600, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(0, GetSystemMetrics(SM_XVIRTUALSCREEN));
    EXPECT_EQ(0, GetSystemMetrics(SM_YVIRTUALSCREEN));
    EXPECT_EQ(1440, GetSystemMetrics(SM_CXVIRTUALSCREEN));
    EXPECT_EQ(600, GetSystemMetrics(SM_CYVIRTUALSCREEN));

    std::vector<MONITORINFO> monitors = Monitors();
    ASSERT_EQ(2u, monitors.size());
    int primaries = 0, seconds = 0;
    for (const MONITORINFO& m : monitors) {
        if (m.dwFlags & MONITORINFOF_PRIMARY) {
            ++primaries;
            EXPECT_TRUE(SameRect(kPrimary, m.rcMonitor)) << Describe(m.rcMonitor);
        } else {
            ++seconds;
            EXPECT_TRUE(SameRect(kSecond, m.rcMonitor)) << Describe(m.rcMonitor);
        }
    }
    EXPECT_EQ(1, primaries);
    EXPECT_EQ(1, seconds);
}

// Input tests put the pointer on the second monitor, by either means.
TEST(TwoMonitorDisplay, ThePointerReachesTheSecondMonitor) {
    SettleCursor(1100, 200);
    POINT at{};
    GetCursorPos(&at);
    EXPECT_EQ(1100, at.x);
    EXPECT_EQ(200, at.y);

    INPUT move{};
    move.type = INPUT_MOUSE;
    move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;  // over the virtual screen
    move.mi.dx = (1300 * 65536 + 1439) / 1440;
    move.mi.dy = (400 * 65536 + 599) / 600;
    Send({move});
    EXPECT_TRUE(WaitUntil(
        [] {
            POINT p{};
            GetCursorPos(&p);
            return p.x == 1300 && p.y == 400;
        },
        kPatienceMs));
    SettleCursor(kCursorX, kCursorY);
}

class TwoMonitorSaver : public ::testing::Test {
protected:
    void SetUp() override {
        SettleCursor(kCursorX, kCursorY);  // the middle of the primary monitor
        ASSERT_TRUE(desktop.Shows(kPatienceMs)) << "the second monitor does not show the test's window";
    }

    bool Start(PackagedSaver& run) {
        if (!run.Write()) return false;
        process = std::make_unique<RunningProcess>(run.path, run.CommandLine("/s"));
        return process->started() && SaverReady(run);
    }

    DesktopWindow desktop;
    TestDir dir{"monitors"};
    std::unique_ptr<RunningProcess> process;
};

TEST_F(TwoMonitorSaver, TheSaverAndTheProgramFillThePrimaryAndTheBackgroundEveryMonitor) {
    PackagedSaver saver(dir, "Blue Sea");
    saver.trailer.settingsFlags = ForceMaximize;
    ASSERT_TRUE(Start(saver));
    HWND saverWindow = FindVisibleWindow("CSaverWin");
    HWND program = FindVisibleWindow("scrkitProbe");
    HWND background = FindVisibleWindow("zkSaverBackground");
    ASSERT_NE(nullptr, saverWindow);
    ASSERT_NE(nullptr, program);
    ASSERT_NE(nullptr, background);

    EXPECT_TRUE(SameRect(kPrimary, WindowRect(saverWindow))) << Describe(WindowRect(saverWindow));
    // ForceMaximize: the size of the primary monitor, not of the virtual screen.
    EXPECT_EQ("0,0", saver.LogValue("start ", "pos"));
    EXPECT_EQ("800x600", saver.LogValue("start ", "size"));
    EXPECT_TRUE(SameRect(kPrimary, WindowRect(program))) << Describe(WindowRect(program));
    EXPECT_TRUE(SameRect(kVirtualScreen, WindowRect(background))) << Describe(WindowRect(background));

    // The user sees the program on the primary monitor and black on the second.
    EXPECT_TRUE(WaitUntil([] { return PointsNotShowing(RGB(0, 0, 0)) == 0; }, kPatienceMs))
        << PointsNotShowing(RGB(0, 0, 0)) << " points of the second monitor are not black";
    COLORREF centre = 0;
    EXPECT_TRUE(WaitUntil([&] { return GetGValue(centre = ScreenPixel(400, 300)) >= 0xBF; }, kPatienceMs))
        << "the probe's colour shows through: " << std::hex << centre;

    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process->WaitForExit(kPatienceMs));
}

struct EndCase {
    const char* what;
    uint32_t interactive;
    bool programStays;
};

// However the saver ends, nothing of it stays on any monitor.
TEST_F(TwoMonitorSaver, TheSecondMonitorIsBlackWhileTheSaverRunsAndShowsTheDesktopAfterwards) {
    const EndCase cases[] = {
        {"a key closes the program", 0, false},
        {"a key hands the program over", OnKey, true},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        SettleCursor(kCursorX, kCursorY);
        PackagedSaver saver(dir, "Blue Sea");
        saver.trailer.interactiveFlags = c.interactive;
        ASSERT_TRUE(Start(saver));
        EXPECT_TRUE(WaitUntil([] { return PointsNotShowing(RGB(0, 0, 0)) == 0; }, kPatienceMs))
            << PointsNotShowing(RGB(0, 0, 0)) << " points of the second monitor are not black";

        Send(KeyStroke('Q'));
        ASSERT_TRUE(process->WaitForExit(kPatienceMs));
        EXPECT_FALSE(AnyWindowOfClass("CSaverWin"));
        EXPECT_FALSE(AnyWindowOfClass("zkSaverBackground"));
        EXPECT_TRUE(desktop.Shows(kPatienceMs))
            << PointsNotShowing(DesktopWindow::kColour) << " points of the second monitor do not show the desktop";
        if (c.programStays) {
            HWND program = FindVisibleWindow("scrkitProbe");
            EXPECT_NE(nullptr, program) << "the handed-over program runs on";
            if (program) {
                EXPECT_TRUE(OnThePrimary(program)) << Describe(WindowRect(program));
            }
            saver.EndProbes();
        }
    }
}

// The notice replaces the saver: the background goes from every monitor.
TEST_F(TwoMonitorSaver, TheExecuteCommandTakesTheBlackFromTheSecondMonitorToo) {
    const std::string marker = dir / "marker.exe";
    ASSERT_TRUE(CopyFileTo(WindowsPath(SCRKIT_MARKER), marker));
    PackagedSaver saver(dir, "Blue Sea");
    saver.trailer.executeKey = 'E';
    std::memset(saver.trailer.executeCommand, 0, sizeof saver.trailer.executeCommand);
    std::memcpy(saver.trailer.executeCommand, marker.data(), marker.size());
    ASSERT_TRUE(Start(saver));
    ASSERT_TRUE(WaitUntil([] { return PointsNotShowing(RGB(0, 0, 0)) == 0; }, kPatienceMs));

    Send(KeyStroke('E'));
    ASSERT_TRUE(
        WaitUntil([&] { return FindProcessWindow(process->id(), "#32770", "Blue Sea") != nullptr; }, kPatienceMs))
        << "no notice";
    EXPECT_TRUE(desktop.Shows(kPatienceMs))
        << PointsNotShowing(DesktopWindow::kColour) << " points of the second monitor do not show the desktop";
    EXPECT_FALSE(AnyWindowOfClass("zkSaverBackground"));
    EXPECT_EQ(nullptr, FindVisibleWindow("CSaverWin"));
}

// Where the window lies in the system's Z order (0 on top); -1 when it is not there.
int ZOrderOf(HWND window) {
    int place = 0;
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT), ++place)
        if (w == window) return place;
    return -1;
}

// The windows lie in this order, from the top, with or without others between.
template <size_t N>
bool InZOrder(const HWND (&windows)[N]) {
    for (size_t i = 0; i + 1 < N; ++i) {
        int upper = ZOrderOf(windows[i]), lower = ZOrderOf(windows[i + 1]);
        if (upper < 0 || lower < 0 || upper >= lower) return false;
    }
    return true;
}

// The classes of the visible windows from the top, topmost ones marked with *.
std::string TopWindows() {
    std::string text;
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (!IsWindowVisible(w)) continue;
        char name[64] = "";
        GetClassNameA(w, name, sizeof name);
        text += std::string(name) + ((GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOPMOST) ? "* " : " ");
    }
    return text;
}

struct TopmostCase {
    const char* what;
    bool beforeTheSaver;
    bool pixelsTellUnderWine;
};

// Windows 8 and later show the taskbar on every monitor, topmost, and so
// are notifications: what is topmost on the second monitor, before the saver
// starts or shown while it runs, is covered all the same. On the primary the
// order stays: the saver window, the program, the background. Windows paints
// by the system's Z order; Wine's X11 driver stacks the windows of different
// processes on the screen in the order they were mapped, so there the pixels
// show the background above an earlier topmost window even when it lies
// below it, and a later one above the background even when it lies below.
// The Z order tells on both; the pixels only where Wine can show them.
TEST_F(TwoMonitorSaver, ATopmostWindowOfAnotherProcessOnTheSecondMonitorIsCovered) {
    constexpr COLORREF kTaskbarColour = RGB(0xE0, 0x60, 0x20);
    const std::string topmost = WindowsPath(SCRKIT_TOPMOST);
    const std::string topmostLine = "\"" + topmost + "\" 800 0 1440 480 e06020";
    const TopmostCase cases[] = {
        {"shown before the saver starts", true, true},
        {"shown while the saver runs", false, false},
    };
    for (const TopmostCase& c : cases) {
        SCOPED_TRACE(c.what);
        SettleCursor(kCursorX, kCursorY);
        std::unique_ptr<RunningProcess> taskbar;
        if (c.beforeTheSaver) {
            taskbar = std::make_unique<RunningProcess>(topmost, topmostLine);
            ASSERT_TRUE(WaitUntil([&] { return PointsNotShowing(kTaskbarColour) == 0; }, kPatienceMs))
                << "the topmost window does not show";
        }
        PackagedSaver saver(dir, "Blue Sea");
        ASSERT_TRUE(Start(saver));
        if (!c.beforeTheSaver) taskbar = std::make_unique<RunningProcess>(topmost, topmostLine);
        HWND taskbarWindow = taskbar->WaitForWindow("scrkitTopmost", nullptr, kPatienceMs);
        ASSERT_NE(nullptr, taskbarWindow);
        ASSERT_TRUE(GetWindowLongA(taskbarWindow, GWL_EXSTYLE) & WS_EX_TOPMOST);

        HWND saverWindow = FindVisibleWindow("CSaverWin");
        HWND program = FindVisibleWindow("scrkitProbe");
        HWND background = FindVisibleWindow("zkSaverBackground");
        ASSERT_NE(nullptr, background);
        // The program's late activation or a window shown later may reorder
        // the band for a moment; the saver mends it on its next tick.
        const HWND order[] = {saverWindow, program, background, taskbarWindow};
        EXPECT_TRUE(WaitUntil([&] { return InZOrder(order); }, kPatienceMs)) << TopWindows();
        if (c.pixelsTellUnderWine) {
            EXPECT_TRUE(WaitUntil([] { return PointsNotShowing(RGB(0, 0, 0)) == 0; }, kPatienceMs))
                << PointsNotShowing(RGB(0, 0, 0)) << " points of the second monitor are not black";
        }
        EXPECT_TRUE(WaitUntil([] { return GetGValue(ScreenPixel(400, 300)) >= 0xBF; }, kPatienceMs))
            << "the program shows on the primary";

        Send(KeyStroke(VK_SPACE));
        EXPECT_TRUE(process->WaitForExit(kPatienceMs));
        EXPECT_TRUE(WaitUntil([&] { return PointsNotShowing(kTaskbarColour) == 0; }, kPatienceMs))
            << "the topmost window shows again";
    }
}

// The pointer is hidden over every monitor, as over the saver window. The
// user's move of a pixel (within the saver's threshold) makes the system ask
// the window under the pointer for its cursor; GetCursorInfo tells the
// cursor of the foreground input, which is the saver's.
TEST_F(TwoMonitorSaver, ThePointerIsHiddenOverTheSecondMonitorToo) {
    constexpr int kThereX = 1100, kThereY = 240;
    SettleCursor(kThereX, kThereY);  // where the saver measures moves from
    PackagedSaver saver(dir, "Blue Sea");
    ASSERT_TRUE(Start(saver));
    HWND background = FindVisibleWindow("zkSaverBackground");
    ASSERT_NE(nullptr, background);
    ASSERT_TRUE(XInput("mousemove " + std::to_string(kThereX + 1) + " " + std::to_string(kThereY)));
    ASSERT_TRUE(HandledSoFar(background));
    CURSORINFO cursor{};
    cursor.cbSize = sizeof cursor;
    ASSERT_TRUE(GetCursorInfo(&cursor));
    EXPECT_EQ(kThereX + 1, cursor.ptScreenPos.x);
    EXPECT_EQ(nullptr, cursor.hCursor) << "a pointer shows over the background";
    EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), process->ExitCode()) << "the move ended the saver";

    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process->WaitForExit(kPatienceMs));
    SettleCursor(kCursorX, kCursorY);
}

// A monitor that gets another mode while the saver runs is black all over.
TEST_F(TwoMonitorSaver, TheSecondMonitorGivenALargerModeWhileTheSaverRunsIsBlackAllOver) {
    constexpr RECT kLargerSecond{800, 0, 1600, 600};
    // The X server moves the pointer to the primary's right edge when the
    // second monitor changes its mode; from there the change moves it not
    // at all, and the saver, which a move would end, runs on.
    constexpr int kEdgeX = 799, kEdgeY = 300;
    SettleCursor(kEdgeX, kEdgeY);
    PackagedSaver saver(dir, "Blue Sea");
    ASSERT_TRUE(Start(saver));
    ASSERT_TRUE(WaitUntil([] { return PointsNotShowing(RGB(0, 0, 0)) == 0; }, kPatienceMs));
    {
        MonitorMode larger(false, 800, 600);
        ASSERT_TRUE(larger.changed());
        ASSERT_EQ(1600, GetSystemMetrics(SM_CXVIRTUALSCREEN));
        ASSERT_EQ(static_cast<DWORD>(STILL_ACTIVE), process->ExitCode()) << "the change ended the saver";
        // What the user has open there grows with the monitor (below the
        // saver's windows, where it was): it shows wherever the background
        // does not lie.
        desktop.MoveTo(kLargerSecond);
        EXPECT_TRUE(WaitUntil([&] { return PointsNotShowing(RGB(0, 0, 0), kLargerSecond) == 0; }, kPatienceMs))
            << PointsNotShowing(RGB(0, 0, 0), kLargerSecond) << " points of the second monitor are not black";
        HWND background = FindVisibleWindow("zkSaverBackground");
        EXPECT_TRUE(SameRect(RECT{0, 0, 1600, 600}, WindowRect(background))) << Describe(WindowRect(background));
    }
    EXPECT_EQ(1440, GetSystemMetrics(SM_CXVIRTUALSCREEN)) << "the mode is back";
    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process->WaitForExit(kPatienceMs));
    SettleCursor(kCursorX, kCursorY);
}

// The primary monitor grown while the saver runs: the saver window, which
// takes the input there, covers it all again, as the background does.
TEST_F(TwoMonitorSaver, ThePrimaryGivenALargerModeWhileTheSaverRunsIsCoveredByTheSaverWindow) {
    // The X server moves the pointer to the small primary's right edge when
    // the primary changes its mode; from there the change moves it one pixel,
    // and the saver, which a move would end, runs on.
    constexpr int kInsideX = 639, kInsideY = 100;
    std::optional<MonitorMode> smaller;
    smaller.emplace(true, 640, 480);
    ASSERT_TRUE(smaller->changed());
    SettleCursor(kInsideX, kInsideY);
    PackagedSaver saver(dir, "Blue Sea");
    ASSERT_TRUE(Start(saver));
    HWND saverWindow = FindVisibleWindow("CSaverWin");
    ASSERT_NE(nullptr, saverWindow);
    EXPECT_TRUE(SameRect(RECT{0, 0, 640, 480}, WindowRect(saverWindow))) << Describe(WindowRect(saverWindow));

    smaller.reset();  // back to 800 x 600
    ASSERT_EQ(800, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_TRUE(WaitUntil([&] { return SameRect(kPrimary, WindowRect(saverWindow)); }, kPatienceMs))
        << Describe(WindowRect(saverWindow));
    ASSERT_EQ(static_cast<DWORD>(STILL_ACTIVE), process->ExitCode()) << "the change ended the saver";
    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process->WaitForExit(kPatienceMs));
    SettleCursor(kCursorX, kCursorY);
}

}  // namespace

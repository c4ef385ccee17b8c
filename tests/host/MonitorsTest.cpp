// The saver on a desk of two monitors: the primary 800 x 600 at 0,0 and a
// second one of 640 x 480 to its right (the wine-dual environment).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

#include "PackagedSaver.h"
#include "TestDir.h"
#include "TestInput.h"
#include "TestProcess.h"
#include "TwoMonitors.h"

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
        5000));
    SettleCursor(kCursorX, kCursorY);
}

class TwoMonitorSaver : public ::testing::Test {
protected:
    void SetUp() override {
        SettleCursor(kCursorX, kCursorY);  // the middle of the primary monitor
        ASSERT_TRUE(desktop.Shows(10000)) << "the second monitor does not show the test's window";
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
    EXPECT_TRUE(WaitUntil([] { return PointsNotShowing(RGB(0, 0, 0)) == 0; }, 5000))
        << PointsNotShowing(RGB(0, 0, 0)) << " points of the second monitor are not black";
    COLORREF centre = ScreenPixel(400, 300);
    EXPECT_GE(GetGValue(centre), 0xBF) << "the probe's colour shows through: " << std::hex << centre;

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
        EXPECT_TRUE(WaitUntil([] { return PointsNotShowing(RGB(0, 0, 0)) == 0; }, 5000))
            << PointsNotShowing(RGB(0, 0, 0)) << " points of the second monitor are not black";

        Send(KeyStroke('Q'));
        ASSERT_TRUE(process->WaitForExit(kPatienceMs));
        EXPECT_FALSE(AnyWindowOfClass("CSaverWin"));
        EXPECT_FALSE(AnyWindowOfClass("zkSaverBackground"));
        EXPECT_TRUE(desktop.Shows(5000)) << PointsNotShowing(DesktopWindow::kColour)
                                         << " points of the second monitor do not show the desktop";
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
    ASSERT_TRUE(WaitUntil([] { return PointsNotShowing(RGB(0, 0, 0)) == 0; }, 5000));

    Send(KeyStroke('E'));
    ASSERT_TRUE(WaitUntil([&] { return FindProcessWindow(process->id(), "#32770", "Blue Sea") != nullptr; }, 10000))
        << "no notice";
    EXPECT_TRUE(desktop.Shows(5000)) << PointsNotShowing(DesktopWindow::kColour)
                                     << " points of the second monitor do not show the desktop";
    EXPECT_FALSE(AnyWindowOfClass("zkSaverBackground"));
    EXPECT_EQ(nullptr, FindVisibleWindow("CSaverWin"));
}

}  // namespace

// The saver on a desk of two monitors: the primary 800 x 600 at 0,0 and a
// second one of 640 x 480 to its right (the wine-dual environment).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PackagedSaver.h"
#include "TestDir.h"
#include "TestInput.h"
#include "TestProcess.h"

namespace {

constexpr RECT kPrimary{0, 0, 800, 600};
constexpr RECT kSecond{800, 0, 1440, 480};
constexpr RECT kVirtualScreen{0, 0, 1440, 600};

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, RECT*, LPARAM list) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoA(monitor, &info)) reinterpret_cast<std::vector<MONITORINFO>*>(list)->push_back(info);
    return TRUE;
}

std::vector<MONITORINFO> Monitors() {
    std::vector<MONITORINFO> monitors;
    EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Describe(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

RECT WindowRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

// Points spread over the whole second monitor, its edges included.
std::vector<POINT> SecondMonitorPoints() {
    std::vector<POINT> points;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            points.push_back(POINT{kSecond.left + i * (kSecond.right - 1 - kSecond.left) / 4,
                                   kSecond.top + j * (kSecond.bottom - 1 - kSecond.top) / 4});
    return points;
}

// How many of those points the screen does not show in that colour.
int PointsNotShowing(COLORREF colour) {
    int wrong = 0;
    for (const POINT& p : SecondMonitorPoints()) wrong += ScreenPixel(p.x, p.y) != colour;
    return wrong;
}

// What the user has open on the second monitor: a window of one colour
// covering it, so that the desktop there cannot be mistaken for black.
class DesktopWindow {
public:
    static constexpr COLORREF kColour = RGB(0x20, 0x60, 0xE0);

    DesktopWindow() {
        brush_ = CreateSolidBrush(kColour);
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hbrBackground = brush_;
        windowClass.lpszClassName = "scrkitSecondDesktop";
        RegisterClassA(&windowClass);
        window_ = CreateWindowExA(0, "scrkitSecondDesktop", "", WS_POPUP, kSecond.left, kSecond.top,
                                  kSecond.right - kSecond.left, kSecond.bottom - kSecond.top, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
        ShowWindow(window_, SW_SHOWNOACTIVATE);
        UpdateWindow(window_);
    }
    ~DesktopWindow() {
        DestroyWindow(window_);
        UnregisterClassA("scrkitSecondDesktop", GetModuleHandleA(nullptr));
        DeleteObject(brush_);
    }
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // It shows on every point of the second monitor (serving this thread, which paints it).
    bool Shows(DWORD timeoutMs) const {
        return WaitUntil([] { return PointsNotShowing(kColour) == 0; }, timeoutMs);
    }

private:
    HBRUSH brush_ = nullptr;
    HWND window_ = nullptr;
};

bool OnThePrimary(HWND window) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    return GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONULL), &info) &&
           (info.dwFlags & MONITORINFOF_PRIMARY);
}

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
            EXPECT_TRUE(SameRect(RECT{0, 0, 800, 600}, m.rcMonitor));
        } else {
            ++seconds;
            EXPECT_TRUE(SameRect(RECT{800, 0, 1440, 480}, m.rcMonitor));
        }
    }
    EXPECT_EQ(1, primaries);
    EXPECT_EQ(1, seconds);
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
    EXPECT_TRUE(process->WaitForExit(10000));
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
        ASSERT_TRUE(process->WaitForExit(10000));
        EXPECT_FALSE(AnyWindowOfClass("CSaverWin"));
        EXPECT_FALSE(AnyWindowOfClass("zkSaverBackground"));
        EXPECT_TRUE(desktop.Shows(5000)) << PointsNotShowing(DesktopWindow::kColour)
                                         << " points of the second monitor do not show the desktop";
        if (c.programStays) {
            HWND program = FindVisibleWindow("scrkitProbe");
            EXPECT_NE(nullptr, program) << "the handed-over program runs on";
            if (program) EXPECT_TRUE(OnThePrimary(program)) << Describe(WindowRect(program));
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

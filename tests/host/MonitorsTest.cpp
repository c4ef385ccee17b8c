// The saver on a desk of two monitors: the primary 800 x 600 at 0,0 and a
// second one of 640 x 480 to its right (the wine-dual environment).
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

namespace {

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

}  // namespace

#pragma once
// The two-monitor display of the wine-dual environment (wine-run-dual): the
// primary 800 x 600 at 0,0 and a second monitor of 640 x 480 to its right,
// and what a test needs to look at them.
#include <windows.h>

#include <string>
#include <vector>

constexpr RECT kPrimary{0, 0, 800, 600};
constexpr RECT kSecond{800, 0, 1440, 480};
constexpr RECT kVirtualScreen{0, 0, 1440, 600};

std::vector<MONITORINFO> Monitors();
bool SameRect(const RECT& a, const RECT& b);
std::string Describe(const RECT& r);  // "left,top,right,bottom"
RECT WindowRect(HWND window);
bool OnThePrimary(HWND window);

// Points spread over the whole area (the second monitor), its edges included.
std::vector<POINT> PointsOf(const RECT& area);
std::vector<POINT> SecondMonitorPoints();
// How many of those points the screen does not show in that colour.
int PointsNotShowing(COLORREF colour, const RECT& area = kSecond);

// What the user has open on the second monitor: a window of one colour
// covering it (or the area given), so that the desktop there cannot be
// mistaken for black.
class DesktopWindow {
public:
    static constexpr COLORREF kColour = RGB(0x20, 0x60, 0xE0);

    explicit DesktopWindow(const RECT& area = kSecond);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // It shows on every point of its area (serving this thread, which paints it).
    bool Shows(DWORD timeoutMs) const;
    // Covers the area from now on; its place in the Z order stays.
    void MoveTo(const RECT& area);

private:
    RECT area_;
    HWND window_ = nullptr;
};

// Gives a monitor (the primary or the second) another mode for as long as
// it lives. Wine does so through the X server's RandR (xrandr), as a dock or a
// monitor waking from power saving changes the layout, and then tells every
// top-level window with WM_DISPLAYCHANGE, as Windows does. (Wine 8 does not
// follow a mode that another X client sets: the change must come from a
// Windows program.)
class MonitorMode {
public:
    MonitorMode(bool primary, DWORD width, DWORD height);
    ~MonitorMode();
    MonitorMode(const MonitorMode&) = delete;
    MonitorMode& operator=(const MonitorMode&) = delete;
    bool changed() const { return changed_; }

private:
    bool Set(DWORD width, DWORD height) const;
    bool primary_;
    bool changed_ = false;
};

// Takes the second monitor off the desktop for as long as it lives, as
// unplugging it does, and puts it back in its place afterwards.
class SecondMonitorDetached {
public:
    SecondMonitorDetached();
    ~SecondMonitorDetached();
    SecondMonitorDetached(const SecondMonitorDetached&) = delete;
    SecondMonitorDetached& operator=(const SecondMonitorDetached&) = delete;
    bool detached() const { return detached_; }

private:
    std::string device_;
    bool detached_ = false;
};

// The visible top-level windows of the class, in any process, from the top.
std::vector<HWND> VisibleWindowsOf(const char* className);

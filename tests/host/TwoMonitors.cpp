#include "TwoMonitors.h"

#include <cstring>

#include "PackagedSaver.h"

namespace {
// Returning TRUE keeps the enumeration going, so a monitor whose details can't be read is left out
// and the rest still follow.
BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, RECT*, LPARAM list) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoA(monitor, &info)) reinterpret_cast<std::vector<MONITORINFO>*>(list)->push_back(info);
    return TRUE;
}
}  // namespace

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

// A window that touches no monitor gives a null monitor here instead of the nearest one, so the
// answer is false.
bool OnThePrimary(HWND window) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    return GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONULL), &info) &&
           (info.dwFlags & MONITORINFOF_PRIMARY);
}

std::vector<POINT> PointsOf(const RECT& area) {
    std::vector<POINT> points;
    // Right and bottom lie just outside a RECT, hence the minus 1. Multiplying before dividing
    // lands the last step exactly on the edge: 800 to 1440 gives x = 800, 959, 1119, 1279, 1439.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            points.push_back(POINT{area.left + i * (area.right - 1 - area.left) / 4,
                                   area.top + j * (area.bottom - 1 - area.top) / 4});
    return points;
}

std::vector<POINT> SecondMonitorPoints() { return PointsOf(kSecond); }

int PointsNotShowing(COLORREF colour, const RECT& area) {
    int wrong = 0;
    for (const POINT& p : PointsOf(area)) wrong += ScreenPixel(p.x, p.y) != colour;
    return wrong;
}

namespace {
// Registered once and kept: the system deletes a class's brush when the
// class is unregistered, and several desktop windows may live at a time.
const char* DesktopClass() {
    static const ATOM atom = [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hbrBackground = CreateSolidBrush(DesktopWindow::kColour);
        windowClass.lpszClassName = "scrkitSecondDesktop";
        return RegisterClassA(&windowClass);
    }();
    return atom ? "scrkitSecondDesktop" : "";
}
}  // namespace

DesktopWindow::DesktopWindow(const RECT& area) : area_(area) {
    window_ = CreateWindowExA(0, DesktopClass(), "", WS_POPUP, area.left, area.top, area.right - area.left,
                              area.bottom - area.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    // Shown without activation, so the window in front keeps the keyboard.
    ShowWindow(window_, SW_SHOWNOACTIVATE);
    UpdateWindow(window_);
}

DesktopWindow::~DesktopWindow() { DestroyWindow(window_); }

void DesktopWindow::MoveTo(const RECT& area) {
    // Shows samples this area, so it must follow the window.
    area_ = area;
    SetWindowPos(window_, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

bool DesktopWindow::Shows(DWORD timeoutMs) const {
    return WaitUntil([this] { return PointsNotShowing(kColour, area_) == 0; }, timeoutMs);
}

namespace {
// The device of the primary monitor or of the second one on the desktop.
std::string DisplayName(bool primary) {
    DISPLAY_DEVICEA device{};
    device.cb = sizeof device;
    for (DWORD i = 0; EnumDisplayDevicesA(nullptr, i, &device, 0); ++i)
        if ((device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) &&
            ((device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) != 0) == primary)
            return device.DeviceName;
    return "";
}

// The second monitor at its place and size, or (empty) off the desktop.
bool PlaceSecond(const std::string& device, const RECT& area) {
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT;
    mode.dmPosition.x = area.left;
    mode.dmPosition.y = area.top;
    mode.dmPelsWidth = static_cast<DWORD>(area.right - area.left);
    mode.dmPelsHeight = static_cast<DWORD>(area.bottom - area.top);
    return !device.empty() &&
           ChangeDisplaySettingsExA(device.c_str(), &mode, nullptr, CDS_UPDATEREGISTRY | CDS_NORESET, nullptr) ==
               DISP_CHANGE_SUCCESSFUL &&
           ChangeDisplaySettingsExA(nullptr, nullptr, nullptr, 0, nullptr) == DISP_CHANGE_SUCCESSFUL;
}

struct ClassSearch {
    const char* className;
    std::vector<HWND> found;
};

BOOL CALLBACK NoteWindowOfClass(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<ClassSearch*>(data);
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    if (IsWindowVisible(window) && !strcmp(name, search->className)) search->found.push_back(window);
    return TRUE;
}
}  // namespace

MonitorMode::MonitorMode(bool primary, DWORD width, DWORD height) : primary_(primary) { changed_ = Set(width, height); }

MonitorMode::~MonitorMode() {
    const RECT& was = primary_ ? kPrimary : kSecond;
    if (changed_) Set(was.right - was.left, was.bottom - was.top);
}

bool MonitorMode::Set(DWORD width, DWORD height) const {
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmPelsWidth = width;
    mode.dmPelsHeight = height;
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    const std::string device = DisplayName(primary_);
    return ChangeDisplaySettingsExA(device.c_str(), &mode, nullptr, 0, nullptr) == DISP_CHANGE_SUCCESSFUL;
}

// The name is taken while the monitor is attached: detached, it is no longer listed so.
SecondMonitorDetached::SecondMonitorDetached() : device_(DisplayName(false)) {
    detached_ = PlaceSecond(device_, RECT{});
}

SecondMonitorDetached::~SecondMonitorDetached() {
    if (detached_) PlaceSecond(device_, kSecond);
}

std::vector<HWND> VisibleWindowsOf(const char* className) {
    ClassSearch search{className, {}};
    EnumWindows(NoteWindowOfClass, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

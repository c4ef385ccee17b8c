#include "TwoMonitors.h"

#include "PackagedSaver.h"

namespace {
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

bool OnThePrimary(HWND window) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    return GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONULL), &info) &&
           (info.dwFlags & MONITORINFOF_PRIMARY);
}

std::vector<POINT> SecondMonitorPoints() {
    std::vector<POINT> points;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            points.push_back(POINT{kSecond.left + i * (kSecond.right - 1 - kSecond.left) / 4,
                                   kSecond.top + j * (kSecond.bottom - 1 - kSecond.top) / 4});
    return points;
}

int PointsNotShowing(COLORREF colour) {
    int wrong = 0;
    for (const POINT& p : SecondMonitorPoints()) wrong += ScreenPixel(p.x, p.y) != colour;
    return wrong;
}

DesktopWindow::DesktopWindow() {
    brush_ = CreateSolidBrush(kColour);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = brush_;
    windowClass.lpszClassName = "scrkitSecondDesktop";
    RegisterClassA(&windowClass);
    window_ =
        CreateWindowExA(0, "scrkitSecondDesktop", "", WS_POPUP, kSecond.left, kSecond.top, kSecond.right - kSecond.left,
                        kSecond.bottom - kSecond.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ShowWindow(window_, SW_SHOWNOACTIVATE);
    UpdateWindow(window_);
}

DesktopWindow::~DesktopWindow() {
    DestroyWindow(window_);
    UnregisterClassA("scrkitSecondDesktop", GetModuleHandleA(nullptr));
    DeleteObject(brush_);
}

bool DesktopWindow::Shows(DWORD timeoutMs) const {
    return WaitUntil([] { return PointsNotShowing(kColour) == 0; }, timeoutMs);
}

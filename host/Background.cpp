#include "Background.h"

#include "UniqueHandle.h"

// A system that knows no virtual screen reports 0: then the primary monitor
// is all there is.
RECT EveryMonitor() {
    int width = GetSystemMetrics(SM_CXVIRTUALSCREEN), height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (width <= 0 || height <= 0) return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    return RECT{left, top, left + width, top + height};
}

LRESULT zkBackground::OnEraseBkgnd(WPARAM, LPARAM) { return 1; }

LRESULT zkBackground::OnPaint(WPARAM, LPARAM) {
    PaintDC paint(hwnd);
    RECT client;
    GetClientRect(hwnd, &client);
    BitBlt(paint.get(), 0, 0, client.right, client.bottom, nullptr, 0, 0, BLACKNESS);
    return 0;
}

// Hidden over every monitor, as over the saver window. The one dialog that
// outlives the background (the Execute notice) comes after it is gone.
LRESULT zkBackground::OnSetCursor(WPARAM, LPARAM) {
    SetCursor(nullptr);
    return TRUE;
}

// A monitor added, moved or given another mode while the saver runs (woken
// from power saving, a dock, a program's mode change) is covered too.
LRESULT zkBackground::OnDefault(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DISPLAYCHANGE) {
        RECT cover = EveryMonitor();
        SetWindowPos(hwnd, nullptr, cover.left, cover.top, cover.right - cover.left, cover.bottom - cover.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return CWIN::OnDefault(message, wParam, lParam);
}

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
LRESULT zkBackground::Input(UINT message, WPARAM wParam, LPARAM lParam) {
    if (owner) owner->InputOnBackground(message, wParam, lParam);
    return OnDefault(message, wParam, lParam);
}

LRESULT zkBackground::OnKeyDown(WPARAM wParam, LPARAM lParam) { return Input(WM_KEYDOWN, wParam, lParam); }
LRESULT zkBackground::OnSysKeyDown(WPARAM wParam, LPARAM lParam) { return Input(WM_SYSKEYDOWN, wParam, lParam); }
LRESULT zkBackground::OnLButtonDown(WPARAM wParam, LPARAM lParam) { return Input(WM_LBUTTONDOWN, wParam, lParam); }
LRESULT zkBackground::OnMButtonDown(WPARAM wParam, LPARAM lParam) { return Input(WM_MBUTTONDOWN, wParam, lParam); }
LRESULT zkBackground::OnRButtonDown(WPARAM wParam, LPARAM lParam) { return Input(WM_RBUTTONDOWN, wParam, lParam); }
LRESULT zkBackground::OnMouseMove(WPARAM wParam, LPARAM lParam) { return Input(WM_MOUSEMOVE, wParam, lParam); }

#include "Background.h"

#include "UniqueHandle.h"
#include "zkSaver.h"

LRESULT zkBackground::OnEraseBkgnd(WPARAM, LPARAM) { return 1; }

LRESULT zkBackground::OnPaint(WPARAM, LPARAM) {
    PaintDC paint(hwnd);
    RECT client;
    GetClientRect(hwnd, &client);
    BitBlt(paint.get(), 0, 0, client.right, client.bottom, nullptr, 0, 0, BLACKNESS);
    return 0;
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

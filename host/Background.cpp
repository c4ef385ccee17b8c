#include "Background.h"

#include "UniqueHandle.h"

LRESULT zkBackground::OnEraseBkgnd(WPARAM, LPARAM) { return 1; }

LRESULT zkBackground::OnPaint(WPARAM, LPARAM) {
    PaintDC paint(hwnd);
    RECT client;
    GetClientRect(hwnd, &client);
    BitBlt(paint.get(), 0, 0, client.right, client.bottom, nullptr, 0, 0, BLACKNESS);
    return 0;
}

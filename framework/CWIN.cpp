#include "CWIN.h"

#define SCRKIT_DEFINE(slot, handler, message, passesOn)   \
    LRESULT CWIN::handler(WPARAM wParam, LPARAM lParam) { \
        if (!(passesOn)) return 0;                        \
        return OnDefault(message, wParam, lParam);        \
    }
SCRKIT_CWIN_MESSAGES(SCRKIT_DEFINE)
#undef SCRKIT_DEFINE

LRESULT CWIN::OnDefault(UINT message, WPARAM wParam, LPARAM lParam) {
    return CallDefWindowProc(message, wParam, lParam);
}

LRESULT CWIN::CallDefDlgProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefDlgProcA(hwnd, message, wParam, lParam);
}

LRESULT CWIN::CallDefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT CWIN::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
#define SCRKIT_CASE(slot, handler, number, passesOn) \
    case number: return handler(wParam, lParam);
        SCRKIT_CWIN_MESSAGES(SCRKIT_CASE)
#undef SCRKIT_CASE
    }
    return OnDefault(message, wParam, lParam);
}

ATOM CWIN::RegisterWinClass(WNDCLASSEXA& wc) {
    // Replaces whatever procedure the caller put in wc: the block that Create sends is understood
    // only by WindowProc.
    wc.lpfnWndProc = WindowProc;
    return RegisterClassExA(&wc);
}

HWND CWIN::Create(HINSTANCE instance, const char* className, HWND parent, DWORD exStyle, DWORD style,
                  const char* windowName, int x, int y, int width, int height, HMENU menu) {
    CreateParams params{sizeof(CreateParams), this};
    HWND made =
        CreateWindowExA(exStyle, className, windowName, style, x, y, width, height, parent, menu, instance, &params);
    // A window destroyed during creation has already unbound itself; keep hwnd null then.
    hwnd = made;
    return made;
}

LRESULT CALLBACK CWIN::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWIN* object;
    if (message == WM_CREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        const auto* block = static_cast<const unsigned char*>(cs->lpCreateParams);
        // The block carries the pointer's own bytes.
        CopyMemory(&object, block + offsetof(CreateParams, object),
                   sizeof object);  // NOLINT(bugprone-sizeof-expression)
        object->hwnd = hwnd;
        SetWindowLongA(hwnd, GWL_USERDATA, reinterpret_cast<LONG>(object));
    } else {
        // Messages before WM_CREATE (WM_GETMINMAXINFO, WM_NCCREATE) and after
        // WM_DESTROY find no object and get the default procedure.
        object = reinterpret_cast<CWIN*>(GetWindowLongA(hwnd, GWL_USERDATA));
    }
    LRESULT result = object ? object->Dispatch(message, wParam, lParam) : DefWindowProcA(hwnd, message, wParam, lParam);
    if (message == WM_DESTROY) {
        SetWindowLongA(hwnd, GWL_USERDATA, 0);
        if (object) object->hwnd = nullptr;
    }
    return result;
}

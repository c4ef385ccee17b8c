// topmost.exe LEFT TOP RIGHT BOTTOM RRGGBB: a topmost window of another
// process, as the taskbar that Windows 8 and later show on every monitor,
// or a notification: a popup of one colour over the rectangle that never
// takes the activation. It runs until it is ended.
#include <windows.h>

#include <cstdlib>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    if (__argc != 6) return 2;
    int left = atoi(__argv[1]), top = atoi(__argv[2]), right = atoi(__argv[3]), bottom = atoi(__argv[4]);
    unsigned long rgb = strtoul(__argv[5], nullptr, 16);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = CreateSolidBrush(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    windowClass.lpszClassName = "scrkitTopmost";
    if (!RegisterClassA(&windowClass)) return 1;
    HWND window = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, "scrkitTopmost", "", WS_POPUP,
                                  left, top, right - left, bottom - top, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    ShowWindow(window, SW_SHOWNOACTIVATE);
    UpdateWindow(window);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    return 0;
}

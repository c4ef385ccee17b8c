#pragma once
// What the entry point hands on to the mode that runs.
#include <windows.h>

enum Mode : int {
    ModeFullScreen = 0,
    ModePreview = 1,
    ModeConfigure = 2,
    ModeChangePassword = 3,
};

struct SaverArgs {
    int mode = ModeConfigure;
    HWND parentWindow = nullptr;        // the window after /p, /l, /a; the foreground window for /c
    HWND previousForeground = nullptr;  // the foreground window when the program started
};

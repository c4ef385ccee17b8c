/*
 * Turns the switch letter into the mode and parent window of a SaverArgs. Only the preview and
 * password modes read the text after the letter; the configure modes take the foreground window or
 * none.
 */
#include "RunModes.h"

#include <cstdint>

#include "CommandLine.h"

HWND ParseWindowHandle(const char* text) {
    HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(ParseHandleNumber(text)));
    // The number may name no window, or one already gone. Both give null, as a missing number
    // does.
    return IsWindow(window) ? window : nullptr;
}

int ParseCommandLine(const char* text, SaverArgs& args) {
    args.previousForeground = GetForegroundWindow();
    const char* rest = nullptr;
    // ParseSwitch reads through its pointer at once, so a null text must be replaced first.
    switch (ParseSwitch(text ? text : "", &rest)) {
    case SwitchKind::FullScreen:
        args.mode = ModeFullScreen;
        args.parentWindow = nullptr;
        break;
    case SwitchKind::Preview:
        args.mode = ModePreview;
        args.parentWindow = ParseWindowHandle(rest);
        break;
    case SwitchKind::ChangePassword:
        args.mode = ModeChangePassword;
        args.parentWindow = ParseWindowHandle(rest);
        break;
    case SwitchKind::ConfigureForeground:
        args.mode = ModeConfigure;
        args.parentWindow = GetForegroundWindow();
        break;
    case SwitchKind::Configure:
        args.mode = ModeConfigure;
        args.parentWindow = nullptr;
        break;
    }
    return args.mode;
}

#pragma once
// Command-line switch to run mode, with the window checks of Win32.
#include "SaverArgs.h"

// Fills args (foreground windows included) and returns its mode.
int ParseCommandLine(const char* text, SaverArgs& args);
// The window named by the text after a switch letter, or null when it is none.
HWND ParseWindowHandle(const char* text);

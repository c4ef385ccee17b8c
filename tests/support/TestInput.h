#pragma once
// Input as a user gives it: SendInput into the system's queue, so that it
// reaches whichever window the system routes it to.
#include <windows.h>

#include <string>
#include <vector>

// An absolute move that lands exactly on the pixel (x, y).
INPUT MouseTo(int x, int y);
INPUT Key(WORD vk, bool up);
INPUT Button(DWORD flags);
// A press and release of one key; with alt, Alt is held around it.
std::vector<INPUT> KeyStroke(WORD vk, bool alt = false);
void Send(const std::vector<INPUT>& input);
// Puts the cursor at (x, y) and lets this thread see the move, so that it is
// not delivered late to a window made afterwards.
void SettleCursor(int x, int y);

// Input through the X server, as a user's keyboard and mouse give it:
// xdotool with the arguments ("key space", "click 1", "mousemove 900 300").
// Waits until xdotool has sent it; false when it could not be run.
bool XInput(const std::string& arguments);

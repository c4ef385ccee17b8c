#pragma once
// Test builds only (SCRKIT_SEAMS; the shipped runtime has none of this):
// private messages to the saver window, sent by the end-to-end tests, that
// make the runtime face what only Windows shows. What comes before the saver
// window exists is asked for in the settings file's "Seams" section
// (zkSaver::SeamSetting): "NoBackground" 1, "HoldPreparation" an event's name.
#include <windows.h>

// The input watch's hooks come off as Windows removes a hook that overran
// LowLevelHooksTimeout: silently, the watch's thread runs on. Returns 1.
inline constexpr UINT kSeamDropWatch = WM_APP + 0x170;
// How often the watch's hooks were installed (1 at the start, one more each time they were restored).
inline constexpr UINT kSeamWatchInstalls = WM_APP + 0x171;
// The saver's thread stalls in the middle of reading the watch, as when a
// busy program takes its time: until the system has input (at most lParam
// ms), then for wParam ms more, and then until the next message sent to the
// saver window (at most lParam ms). The sender goes on at once.
inline constexpr UINT kSeamStall = WM_APP + 0x172;
// lParam (x, y): the start position in physical pixels, as GetPhysicalCursorPos
// gives it on a desk whose monitors are scaled differently.
inline constexpr UINT kSeamPhysicalStart = WM_APP + 0x173;
// lParam (x, y): the watch's thread notes a mouse move to that physical point, as its hook would.
inline constexpr UINT kSeamHookMove = WM_APP + 0x174;
// The system's last input time (GetLastInputInfo) as the last stall ended:
// a test's input came during the stall when that is its own time or later
// (the window system may add input of its own, a pointer crossing). Sent while
// the thread stalls, it is answered once the stall is over, before the saver
// handles anything of that input.
inline constexpr UINT kSeamLastInputInStall = WM_APP + 0x175;

// The environment of the seam runtime, read when it makes its program.
// kSeamJobsVariable = kSeamJobsOld: the system has no attribute that makes a
// process inside a job (before Windows 10); kSeamJobsRefused: nor does it let
// the program join a job (Windows 7 refuses one to a process already in a job).
inline constexpr char kSeamJobsVariable[] = "SCRKIT_SEAM_JOBS";
inline constexpr char kSeamJobsOld[] = "old";
inline constexpr char kSeamJobsRefused[] = "refused";
// As refused, and one process of the program's tree is not seen to end within
// the bound, as one the system cannot end in time.
inline constexpr char kSeamJobsStuck[] = "stuck";
// The name of an event the test made: once the program's process is made
// (before anything else happens to it) the saver sets it and stops for
// good, for the test to end it there.
inline constexpr char kSeamMadeEventVariable[] = "SCRKIT_SEAM_MADE_EVENT";

// The user's display-off time (DisplayWatch). Wine has no power scheme and
// no display that goes off; these stand where Windows would tell the saver.
// From the start: this environment variable, "MAINS BATTERY SOURCE IDLE"
// (the scheme's display-off times in seconds, the power source, 0 mains or 1
// battery, and the milliseconds since the user's last input), read before the
// program is made.
inline constexpr char kSeamPowerVariable[] = "SCRKIT_SEAM_POWER";
// While the saver runs:
// wParam, lParam: the scheme's display-off times on mains and on battery, in
// seconds, delivered as a change of the active scheme.
inline constexpr UINT kSeamPowerTimeouts = WM_APP + 0x180;
// wParam: the power source as the system's change notification gives it (0 mains, 1 battery, 2 a UPS).
inline constexpr UINT kSeamPowerSource = WM_APP + 0x181;
// wParam: the display's state (0 off, 1 on, 2 dimmed), as the console's
// display state says it (lParam 0) or the monitor's power before Windows 8 (lParam 1).
inline constexpr UINT kSeamDisplayState = WM_APP + 0x182;
// wParam: the user's last input was that many milliseconds ago (GetLastInputInfo), from now on.
inline constexpr UINT kSeamLastInput = WM_APP + 0x183;
// How many requests to turn the display off (WM_SYSCOMMAND, SC_MONITORPOWER, 2) reached the saver window.
inline constexpr UINT kSeamDisplayOffRequests = WM_APP + 0x184;

#pragma once
// The start of a saver against the plain launcher (bench_launcher, the floor
// for it): both timed from CreateProcess to the moment the probe's window is
// topmost, where the user sees it above the rest.
#include <windows.h>

#include <string>

#include "PackagedSaver.h"
#include "Spread.h"
#include "TestProcess.h"

#ifndef SCRKIT_LAUNCHER
#error SCRKIT_LAUNCHER must name the plain launcher of the bench
#endif

namespace bench {

// The start is the noisiest figure: more rounds than the others.
constexpr int kStartRounds = 15;

inline double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Waits for the condition, looking every millisecond (a start takes tens of
// them: the look must not round it), serving this thread's messages. The
// time from `start` until it held, or kMissing.
template <typename Condition>
double WhenTrue(Condition condition, double start, DWORD timeoutMs) {
    while (!condition()) {
        if (Now() - start > timeoutMs) return kMissing;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    return Now() - start;
}

inline bool ProbeOnTop() {
    HWND program = FindVisibleWindow("scrkitProbe");
    return program && (GetWindowLongA(program, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

inline std::string LauncherFile() { return WindowsPath(SCRKIT_LAUNCHER); }

// The launcher starts the program, waits for its window and makes it topmost.
inline double LauncherStart(const std::string& program) {
    double start = Now();
    RunningProcess launcher(LauncherFile(), "\"" + LauncherFile() + "\" \"" + program + "\"");
    double took = WhenTrue(ProbeOnTop, start, 15000);
    // Closed, the probe ends, and with it the launcher.
    if (HWND window = FindVisibleWindow("scrkitProbe")) PostMessageA(window, WM_CLOSE, 0, 0);
    launcher.WaitForExit(kPatienceMs);
    return took;
}

}  // namespace bench

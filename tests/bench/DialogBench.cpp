// The settings dialog from start to shown: the real runtime started with /c,
// timed until its dialog window is visible, with the default picture that it
// fits to the display before showing itself. Beside it, Wine's own start of a
// small window program on the same display. Prints; asserts nothing.
//   dialog_bench [RUNS]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PackagedSaver.h"
#include "TestDir.h"
#include "TestProcess.h"

namespace {

double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Start to visible window; -1 when none appeared.
double StartToShownMs(const std::string& program, const std::string& arguments, const char* className,
                      const char* title) {
    double start = Now();
    RunningProcess process(program, "\"" + program + "\"" + arguments);
    HWND window = process.WaitForWindow(className, title, 15000);
    double ms = Now() - start;
    if (!window) return -1;
    PostMessageA(window, WM_CLOSE, 0, 0);
    process.WaitForExit(5000);
    return ms;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    TestDir dir("dialog-bench");
    std::string saver = dir / "Bench Dialog.scr";
    std::string probe = dir / "probe.exe";
    if (!CopyFileTo(RuntimeFile(), saver) || !CopyFileTo(ProbeFile(), probe)) {
        std::fprintf(stderr, "dialog_bench: cannot copy the runtime or the probe\n");
        return 1;
    }
    HDC screen = GetDC(nullptr);
    int bits = GetDeviceCaps(screen, BITSPIXEL), palette = GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE;
    ReleaseDC(nullptr, screen);

    std::vector<double> dialog, plain;
    StartToShownMs(saver, " /c", "#32770", "Bench Dialog");  // the first start loads Wine's libraries
    for (int i = 0; i < runs; ++i) {
        dialog.push_back(StartToShownMs(saver, " /c", "#32770", "Bench Dialog"));
        plain.push_back(StartToShownMs(probe, "", "scrkitProbe", nullptr));
    }
    double d = Median(dialog), p = Median(plain);
    std::printf("settings dialog on a %d-bit%s display: start to shown %.0f ms (median of %d; target under 150 ms, "
                "ratio %.2f); a plain window program starts in %.0f ms here\n",
                bits, palette ? " palette" : "", d, runs, d / 150.0, p);
    return d < 0 ? 1 : 0;
}

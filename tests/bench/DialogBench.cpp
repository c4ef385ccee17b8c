// The settings dialog from start to shown: the real runtime started with /c,
// timed until its dialog window is visible, with the default picture that it
// fits to the display before showing itself. Beside it, Wine's own start of a
// small window program on the same display, in turns; medians of the rounds.
// Prints; asserts nothing.
//   dialog_bench [RUNS]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PackagedSaver.h"
#include "Spread.h"
#include "TestDir.h"
#include "TestProcess.h"

namespace {

double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Start to visible window; kMissing when none appeared.
double StartToShownMs(const std::string& program, const std::string& arguments, const char* className,
                      const char* title) {
    double start = Now();
    RunningProcess process(program, "\"" + program + "\"" + arguments);
    HWND window = process.WaitForWindow(className, title, 15000);
    double ms = Now() - start;
    if (!window) return bench::kMissing;
    PostMessageA(window, WM_CLOSE, 0, 0);
    process.WaitForExit(5000);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : bench::kRuns;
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
    // The one that goes first turns each round, so that a busy machine weighs on both alike.
    for (int round = 0; round < runs; ++round) {
        for (int step = 0; step < 2; ++step) {
            if ((round + step) % 2 == 0)
                dialog.push_back(StartToShownMs(saver, " /c", "#32770", "Bench Dialog"));
            else
                plain.push_back(StartToShownMs(probe, "", "scrkitProbe", nullptr));
        }
    }
    bench::Spread d = bench::SpreadOf(dialog), p = bench::SpreadOf(plain);
    std::printf("settings dialog on a %d-bit%s display, start to shown, %d rounds interleaved:\n", bits,
                palette ? " palette" : "", runs);
    bench::PrintSpread("settings dialog", d, "ms");
    bench::PrintSpread("plain window program", p, "ms");
    std::printf("  ratio dialog / target 150 ms %s; dialog / plain window program %s\n",
                bench::Ratio(d.median, 150).c_str(), bench::Ratio(d.median, p.median).c_str());
    return d.count == 0 ? 1 : 0;
}

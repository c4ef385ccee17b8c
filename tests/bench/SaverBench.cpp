// Saver figures against baselines measured in the same run: start and close
// latency, CPU and memory while hosting. Prints; asserts nothing.
//   saver_bench [IDLE_MS [BASELINE_RUNTIME]]
// BASELINE_RUNTIME: another build of the runtime (an earlier version), whose
// start is measured in the same rounds.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "HostileSaver.h"
#include "PackagedSaver.h"
#include "TestInput.h"
#include "TestProcess.h"

namespace {

double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

struct DirectFigures {
    double startMs = -1;
    double peakMiB = -1;  // what any small program costs under this system
};

double PeakMiB(DWORD processId) {
    HANDLE handle = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
    if (!handle) return -1;
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    double peak = GetProcessMemoryInfo(handle, &memory, sizeof memory)
                      ? static_cast<double>(memory.PeakWorkingSetSize) / (1024.0 * 1024.0)
                      : -1;
    CloseHandle(handle);
    return peak;
}

// Starting the probe directly and waiting for its window: the baseline.
DirectFigures Direct(const TestDir& dir) {
    DirectFigures figures;
    std::string program = dir / "direct.exe";
    CopyFileTo(ProbeFile(), program);
    double start = Now();
    RunningProcess process(program, "\"" + program + "\"");
    if (!process.WaitForWindow("scrkitProbe", nullptr, 15000)) return figures;
    figures.startMs = Now() - start;
    Sleep(500);
    figures.peakMiB = PeakMiB(process.id());
    return figures;
}

struct SaverFigures {
    double startMs = -1, closeMs = -1, cpuPercent = -1;
    double peakMiB = -1;
    double cpuTotalMs = -1;  // since its start, extraction and first launch included
};

double CpuMs(HANDLE process) {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(process, &created, &exited, &kernel, &user);
    auto ms = [](FILETIME t) { return (static_cast<double>(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) / 1e4; };
    return ms(kernel) + ms(user);
}

SaverFigures MeasureSaver(const TestDir& dir, DWORD idleMs) {
    SaverFigures figures;
    SettleCursor(kCursorX, kCursorY);
    PackagedSaver saver(dir, "Bench Saver");
    if (!saver.Write()) return figures;
    double start = Now();
    RunningProcess process(saver.path, saver.CommandLine("/s"));
    bool topmost = WaitUntil(
        [] {
            HWND program = FindVisibleWindow("scrkitProbe");
            return program && (GetWindowLongA(program, GWL_EXSTYLE) & WS_EX_TOPMOST);
        },
        kStartMs);
    if (!topmost) return figures;
    figures.startMs = Now() - start;

    HANDLE handle = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, process.id());
    if (!SaverReady(saver) || !handle) return figures;
    double cpuBefore = CpuMs(handle);
    Sleep(idleMs);
    figures.cpuPercent = (CpuMs(handle) - cpuBefore) * 100.0 / idleMs;
    figures.cpuTotalMs = CpuMs(handle);
    figures.peakMiB = PeakMiB(process.id());

    double pressed = Now();
    Send(KeyStroke(VK_SPACE));
    if (WaitForSingleObject(handle, 10000) == WAIT_OBJECT_0) figures.closeMs = Now() - pressed;
    CloseHandle(handle);
    return figures;
}

// Start latency: from CreateProcess to the moment the probe's window is on
// the screen where the user sees it (for a saver: topmost, above the rest).
constexpr int kStartRounds = 15;  // the machine is shared: enough for a steady median

// A run that gave no figure (a start that failed); an overhead may be negative.
constexpr double kMissing = -1e9;

// The median and range of a series of milliseconds, missing runs left out.
struct Spread {
    double median = -1, min = -1, max = -1;
    int count = 0;
};

Spread SpreadOf(std::vector<double> ms) {
    Spread spread;
    ms.erase(std::remove(ms.begin(), ms.end(), kMissing), ms.end());
    if (ms.empty()) return spread;
    std::sort(ms.begin(), ms.end());
    size_t n = ms.size();
    spread.median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
    spread.min = ms.front();
    spread.max = ms.back();
    spread.count = static_cast<int>(n);
    return spread;
}

double DirectStart(const TestDir& dir) {
    std::string program = dir / "direct.exe";
    CopyFileTo(ProbeFile(), program);
    double start = Now();
    RunningProcess process(program, "\"" + program + "\"");
    if (!process.WaitForWindow("scrkitProbe", nullptr, 15000)) return kMissing;
    return Now() - start;
}

// One full-screen start of a saver made from that runtime, closed again by a key.
double SaverStart(const TestDir& dir, const std::string& runtime) {
    SettleCursor(kCursorX, kCursorY);
    PackagedSaver saver(dir, "Bench Start");
    saver.runtime = runtime;
    if (!saver.Write()) return kMissing;
    double start = Now();
    RunningProcess process(saver.path, saver.CommandLine("/s"));
    bool shown = WaitUntil(
        [] {
            HWND program = FindVisibleWindow("scrkitProbe");
            return program && (GetWindowLongA(program, GWL_EXSTYLE) & WS_EX_TOPMOST);
        },
        kStartMs);
    double took = Now() - start;
    if (SaverReady(saver)) Send(KeyStroke(VK_SPACE));
    process.WaitForExit(10000);
    return shown ? took : kMissing;
}

struct StartFigures {
    Spread direct, saver, before;
    Spread overhead, overheadBefore;  // saver minus direct start of the same round
};

// Rounds of a direct start, a start of this runtime and one of the baseline
// runtime, in an order that turns each round, so that a busy machine weighs
// on all of them alike.
StartFigures MeasureStarts(const TestDir& dir, const std::string& baseline) {
    std::vector<double> direct, saver, before, overhead, overheadBefore;
    for (int round = 0; round < kStartRounds; ++round) {
        double d = kMissing, s = kMissing, b = kMissing;
        for (int step = 0; step < 3; ++step) {
            switch ((round + step) % 3) {
            case 0: d = DirectStart(dir); break;
            case 1: s = SaverStart(dir, RuntimeFile()); break;
            case 2: if (!baseline.empty()) b = SaverStart(dir, baseline); break;
            }
        }
        direct.push_back(d);
        saver.push_back(s);
        before.push_back(b);
        overhead.push_back(d != kMissing && s != kMissing ? s - d : kMissing);
        overheadBefore.push_back(d != kMissing && b != kMissing ? b - d : kMissing);
    }
    return {SpreadOf(direct), SpreadOf(saver), SpreadOf(before), SpreadOf(overhead), SpreadOf(overheadBefore)};
}

void PrintSpread(const char* what, const Spread& spread) {
    printf("  %-34s median %5.0f ms (min %5.0f, max %5.0f; %d runs)\n", what, spread.median, spread.min, spread.max,
           spread.count);
}

void PrintStarts(const StartFigures& starts, bool haveBaseline) {
    printf("start latency, %d rounds interleaved:\n", kStartRounds);
    PrintSpread("program alone", starts.direct);
    PrintSpread("saver", starts.saver);
    if (haveBaseline) PrintSpread("saver, baseline runtime", starts.before);
    PrintSpread("saver's overhead", starts.overhead);
    if (haveBaseline) PrintSpread("baseline runtime's overhead", starts.overheadBefore);
    double direct = starts.direct.median;
    printf("  ratio saver / program alone %.2f (target: within 1.2 x direct + 100 ms = %.0f ms)\n",
           direct > 0 ? starts.saver.median / direct : 0.0, direct * 1.2 + 100);
    if (!haveBaseline) return;
    printf("  ratio baseline runtime / program alone %.2f\n", direct > 0 ? starts.before.median / direct : 0.0);
    // A ratio of overheads is meaningless when the baseline's is near zero:
    // the difference is printed beside it.
    double before = starts.overheadBefore.median, after = starts.overhead.median;
    printf("  overhead now / baseline's %.2f, difference %+.0f ms (target: at most the baseline's)\n",
           before > 0 ? after / before : 0.0, after - before);
}

// A program that ends on its own soon after each start: how often the saver
// starts it again, and what that costs the saver.
struct RestartFigures {
    double perSecond = -1, cpuPercent = -1;
};

RestartFigures MeasureRestarts(const TestDir& dir, const char* steering, DWORD spanMs) {
    RestartFigures figures;
    SettleCursor(kCursorX, kCursorY);
    PackagedSaver saver(dir, "Bench Loop");
    saver.Set("User", "SS_User0", steering);
    if (!saver.Write()) return figures;
    RunningProcess process(saver.path, saver.CommandLine("/s"));
    HANDLE handle = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, process.id());
    if (!handle || !saver.WaitForLog("start ", kStartMs)) return figures;
    int starts = saver.CountLog("start ");
    double cpuBefore = CpuMs(handle), begin = Now();
    Sleep(spanMs);
    double elapsed = Now() - begin;
    figures.perSecond = (saver.CountLog("start ") - starts) * 1000.0 / elapsed;
    figures.cpuPercent = (CpuMs(handle) - cpuBefore) * 100.0 / elapsed;
    CloseHandle(handle);
    return figures;  // the saver is ended with the process object
}

// Extraction of a 200 MB program against CopyFileA of the same bytes.
struct ExtractFigures {
    double saverMiBs = -1, copyMiBs = -1;
};

ExtractFigures MeasureExtraction(const TestDir& dir) {
    constexpr uint32_t kPadding = 200u << 20;
    ExtractFigures figures;
    PackagedSaver saver(dir, "Bench Large");
    uint64_t bytes = 0;
    if (!WritePaddedSaver(saver, kPadding, bytes)) return figures;
    std::string program = dir / "large.bin", copy = dir / "large copy.bin";
    if (!WritePaddedProgram(program, saver.program, kPadding)) return figures;
    double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);

    double start = Now();
    if (!CopyFileA(program.c_str(), copy.c_str(), FALSE)) return figures;
    figures.copyMiBs = mib * 1000.0 / (Now() - start);
    DeleteFileA(copy.c_str());
    DeleteFileA(program.c_str());

    SettleCursor(kCursorX, kCursorY);
    start = Now();
    RunningProcess process(saver.path, saver.CommandLine("/s"));
    // Extraction ends before the first start: the size reached is the mark.
    while (FileSize(saver.extracted) < bytes && Now() - start < 60000) Sleep(2);
    double took = Now() - start;
    if (FileSize(saver.extracted) == bytes) figures.saverMiBs = mib * 1000.0 / took;
    SaverReady(saver);
    Send(KeyStroke(VK_SPACE));
    process.WaitForExit(10000);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    DWORD idleMs = argc > 1 ? static_cast<DWORD>(atoi(argv[1])) : 10000;
    std::string baseline = argc > 2 ? argv[2] : "";
    TestDir dir("bench");
    StartFigures starts = MeasureStarts(dir, baseline);
    PrintStarts(starts, !baseline.empty());
    DirectFigures alone = Direct(dir);
    SaverFigures saver = MeasureSaver(dir, idleMs);
    printf("close latency: %.0f ms from the key to the saver's end (target 150 ms), ratio %.2f\n", saver.closeMs,
           saver.closeMs / 150.0);
    printf("idle cost: %.2f %% of one core over %lu ms (target under 0.5 %%); %.0f ms of CPU since its start\n",
           saver.cpuPercent, idleMs, saver.cpuTotalMs);
    printf("peak working set: %.1f MiB (target under 8 MiB), ratio %.2f; the probe alone: %.1f MiB\n", saver.peakMiB,
           saver.peakMiB / 8.0, alone.peakMiB);
    RestartFigures loop = MeasureRestarts(dir, "&ExitAfter=0", 5000);
    printf("program that exits at once: %.2f restarts/s, saver CPU %.2f %% of one core (it shows the failure text "
           "when the window is gone before it is seen)\n", loop.perSecond, loop.cpuPercent);
    RestartFigures found = MeasureRestarts(dir, "&ExitAfter=100", 5000);
    printf("program that exits 100 ms after its window: %.2f restarts/s, saver CPU %.2f %% of one core\n",
           found.perSecond, found.cpuPercent);
    ExtractFigures extract = MeasureExtraction(dir);
    printf("extraction of 200 MB: saver %.0f MiB/s, CopyFileA %.0f MiB/s, ratio %.2f (target at least 0.50)\n",
           extract.saverMiBs, extract.copyMiBs, extract.copyMiBs > 0 ? extract.saverMiBs / extract.copyMiBs : 0.0);
    return starts.saver.count == 0 || saver.startMs < 0 || saver.closeMs < 0 ? 1 : 0;
}

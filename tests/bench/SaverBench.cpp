// Saver figures against baselines measured in the same run: start and close
// latency, CPU and memory while hosting, restarts of a program that ends, and
// extraction against CopyFileA. Every timed figure is the median of rounds in
// which the saver and its baseline take turns. Prints; asserts nothing.
//   saver_bench [IDLE_MS [BASELINE_RUNTIME]]
// IDLE_MS: the idle span of each round. BASELINE_RUNTIME: another build of the
// runtime (an earlier version), measured in the same rounds as this one.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "HostileSaver.h"
#include "PackagedSaver.h"
#include "Spread.h"
#include "TestInput.h"
#include "TestProcess.h"

namespace {

using bench::kMissing;
using bench::kRuns;
using bench::PrintSpread;
using bench::Ratio;
using bench::Spread;
using bench::SpreadOf;

double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

double PeakMiB(DWORD processId) {
    HANDLE handle = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
    if (!handle) return kMissing;
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    double peak = GetProcessMemoryInfo(handle, &memory, sizeof memory)
                      ? static_cast<double>(memory.PeakWorkingSetSize) / (1024.0 * 1024.0)
                      : kMissing;
    CloseHandle(handle);
    return peak;
}

double CpuMs(HANDLE process) {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(process, &created, &exited, &kernel, &user);
    auto ms = [](FILETIME t) { return (static_cast<double>(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) / 1e4; };
    return ms(kernel) + ms(user);
}

// The runtimes measured: the one built here and, when given, the baseline.
struct Runtimes {
    std::string now, baseline;
    bool HaveBaseline() const { return !baseline.empty(); }
};

// Runs measure(runtime) for both runtimes kRuns times, the one that goes
// first turning each round, so that a busy machine weighs on both alike.
template <typename Measure>
void Interleave(const Runtimes& runtimes, Measure measure) {
    for (int round = 0; round < kRuns; ++round) {
        for (int step = 0; step < 2; ++step) {
            bool baseline = (round + step) % 2 == 1;
            if (baseline && !runtimes.HaveBaseline()) continue;
            measure(baseline ? runtimes.baseline : runtimes.now, baseline);
        }
    }
}

// What any small program costs under this system, beside the saver's figure.
double ProbePeakMiB(const TestDir& dir) {
    std::string program = dir / "direct.exe";
    CopyFileTo(ProbeFile(), program);
    RunningProcess process(program, "\"" + program + "\"");
    if (!process.WaitForWindow("scrkitProbe", nullptr, 15000)) return kMissing;
    Sleep(500);
    return PeakMiB(process.id());
}

// Start latency: from CreateProcess to the moment the probe's window is on
// the screen where the user sees it (for a saver: topmost, above the rest).
constexpr int kStartRounds = 15;  // the start is the noisiest figure: more rounds than the others

double DirectStart(const TestDir& dir) {
    std::string program = dir / "direct.exe";
    CopyFileTo(ProbeFile(), program);
    double start = Now();
    RunningProcess process(program, "\"" + program + "\"");
    if (!process.WaitForWindow("scrkitProbe", nullptr, 15000)) return kMissing;
    return Now() - start;
}

bool ProbeOnTop() {
    HWND program = FindVisibleWindow("scrkitProbe");
    return program && (GetWindowLongA(program, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

// One full-screen start of a saver made from that runtime, closed again by a key.
double SaverStart(const TestDir& dir, const std::string& runtime) {
    SettleCursor(kCursorX, kCursorY);
    PackagedSaver saver(dir, "Bench Start");
    saver.runtime = runtime;
    if (!saver.Write()) return kMissing;
    double start = Now();
    RunningProcess process(saver.path, saver.CommandLine("/s"));
    bool shown = WaitUntil(ProbeOnTop, kStartMs);
    double took = Now() - start;
    if (SaverReady(saver)) Send(KeyStroke(VK_SPACE));
    process.WaitForExit(kPatienceMs);
    return shown ? took : kMissing;
}

struct StartFigures {
    Spread direct, saver, before;
    Spread overhead, overheadBefore;  // saver minus direct start of the same round
};

// Rounds of a direct start, a start of this runtime and one of the baseline
// runtime, in an order that turns each round.
StartFigures MeasureStarts(const TestDir& dir, const Runtimes& runtimes) {
    std::vector<double> direct, saver, before, overhead, overheadBefore;
    for (int round = 0; round < kStartRounds; ++round) {
        double d = kMissing, s = kMissing, b = kMissing;
        for (int step = 0; step < 3; ++step) {
            switch ((round + step) % 3) {
            case 0: d = DirectStart(dir); break;
            case 1: s = SaverStart(dir, runtimes.now); break;
            case 2: if (runtimes.HaveBaseline()) b = SaverStart(dir, runtimes.baseline); break;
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

void PrintStarts(const StartFigures& starts, bool haveBaseline) {
    printf("start latency, %d rounds interleaved:\n", kStartRounds);
    PrintSpread("program alone", starts.direct, "ms");
    PrintSpread("saver", starts.saver, "ms");
    if (haveBaseline) PrintSpread("saver, baseline runtime", starts.before, "ms");
    PrintSpread("saver's overhead", starts.overhead, "ms");
    if (haveBaseline) PrintSpread("baseline runtime's overhead", starts.overheadBefore, "ms");
    double direct = starts.direct.median;
    printf("  ratio saver / program alone %s (target: within 1.2 x direct + 100 ms = %.0f ms)\n",
           Ratio(starts.saver.median, direct).c_str(), direct * 1.2 + 100);
    if (!haveBaseline) return;
    printf("  ratio baseline runtime / program alone %s\n", Ratio(starts.before.median, direct).c_str());
    // A ratio of overheads is meaningless when the baseline's is near zero:
    // the difference is printed beside it.
    double before = starts.overheadBefore.median, after = starts.overhead.median;
    printf("  overhead now / baseline's %s, difference %+.0f ms (target: at most the baseline's)\n",
           Ratio(after, before).c_str(), after - before);
}

// One hosting run: started, left idle, closed by a key.
struct HostingRun {
    double closeMs = kMissing, cpuPercent = kMissing, peakMiB = kMissing;
    double cpuTotalMs = kMissing;  // since its start, extraction and first launch included
};

HostingRun HostOnce(const TestDir& dir, const std::string& runtime, DWORD idleMs) {
    HostingRun run;
    SettleCursor(kCursorX, kCursorY);
    PackagedSaver saver(dir, "Bench Saver");
    saver.runtime = runtime;
    if (!saver.Write()) return run;
    RunningProcess process(saver.path, saver.CommandLine("/s"));
    if (!WaitUntil(ProbeOnTop, kStartMs)) return run;
    HANDLE handle = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, process.id());
    if (!handle) return run;
    if (SaverReady(saver)) {
        double cpuBefore = CpuMs(handle);
        Sleep(idleMs);
        run.cpuPercent = (CpuMs(handle) - cpuBefore) * 100.0 / idleMs;
        run.cpuTotalMs = CpuMs(handle);
        run.peakMiB = PeakMiB(process.id());

        double pressed = Now();
        Send(KeyStroke(VK_SPACE));
        if (WaitForSingleObject(handle, kPatienceMs) == WAIT_OBJECT_0) run.closeMs = Now() - pressed;
    }
    CloseHandle(handle);
    return run;
}

struct HostingSeries {
    std::vector<double> closeMs, cpuPercent, peakMiB, cpuTotalMs;
    void Add(const HostingRun& run) {
        closeMs.push_back(run.closeMs);
        cpuPercent.push_back(run.cpuPercent);
        peakMiB.push_back(run.peakMiB);
        cpuTotalMs.push_back(run.cpuTotalMs);
    }
};

struct HostingFigures {
    HostingSeries now, baseline;
};

HostingFigures MeasureHosting(const TestDir& dir, const Runtimes& runtimes, DWORD idleMs) {
    HostingFigures figures;
    Interleave(runtimes, [&](const std::string& runtime, bool baseline) {
        (baseline ? figures.baseline : figures.now).Add(HostOnce(dir, runtime, idleMs));
    });
    return figures;
}

void PrintHosting(const HostingFigures& figures, bool haveBaseline, DWORD idleMs, double probeMiB) {
    Spread close = SpreadOf(figures.now.closeMs), closeBefore = SpreadOf(figures.baseline.closeMs);
    printf("close latency, from the key to the saver's end, %d rounds interleaved:\n", kRuns);
    PrintSpread("saver", close, "ms");
    if (haveBaseline) PrintSpread("saver, baseline runtime", closeBefore, "ms");
    printf("  ratio saver / target 150 ms %s", Ratio(close.median, 150).c_str());
    if (haveBaseline) printf("; saver / baseline runtime %s", Ratio(close.median, closeBefore.median).c_str());
    printf("\n");

    Spread cpu = SpreadOf(figures.now.cpuPercent), cpuBefore = SpreadOf(figures.baseline.cpuPercent);
    printf("idle cost, %% of one core over %lu ms, %d rounds interleaved:\n", idleMs, kRuns);
    PrintSpread("saver", cpu, "%", 2);
    if (haveBaseline) PrintSpread("saver, baseline runtime", cpuBefore, "%", 2);
    PrintSpread("saver's CPU since its start", SpreadOf(figures.now.cpuTotalMs), "ms");
    printf("  ratio saver / target 0.5 %% %s", Ratio(cpu.median, 0.5).c_str());
    if (haveBaseline) printf("; saver / baseline runtime %s", Ratio(cpu.median, cpuBefore.median).c_str());
    printf("\n");

    Spread peak = SpreadOf(figures.now.peakMiB);
    printf("peak working set: saver median %.1f MiB (min %.1f, max %.1f; target under 8 MiB), ratio %.2f; "
           "the probe alone: %.1f MiB\n",
           peak.median, peak.min, peak.max, peak.median / 8.0, probeMiB);
}

// A program that ends on its own soon after each start: how often the saver
// starts it again, and what that costs the saver.
struct RestartRun {
    double perSecond = kMissing, cpuPercent = kMissing;
};

constexpr DWORD kRestartSpanMs = 5000;  // a start counts 0.2/s: fine enough for the median

RestartRun RestartOnce(const TestDir& dir, const std::string& runtime, const char* steering) {
    RestartRun run;
    SettleCursor(kCursorX, kCursorY);
    PackagedSaver saver(dir, "Bench Loop");
    saver.runtime = runtime;
    saver.Set("User", "SS_User0", steering);
    if (!saver.Write()) return run;
    RunningProcess process(saver.path, saver.CommandLine("/s"));
    HANDLE handle = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, process.id());
    if (!handle) return run;
    if (saver.WaitForLog("start ", kStartMs)) {
        int starts = saver.CountLog("start ");
        double cpuBefore = CpuMs(handle), begin = Now();
        Sleep(kRestartSpanMs);
        double elapsed = Now() - begin;
        run.perSecond = (saver.CountLog("start ") - starts) * 1000.0 / elapsed;
        run.cpuPercent = (CpuMs(handle) - cpuBefore) * 100.0 / elapsed;
    }
    CloseHandle(handle);
    return run;  // the saver is ended with the process object
}

void MeasureAndPrintRestarts(const TestDir& dir, const Runtimes& runtimes, const char* steering, const char* what) {
    std::vector<double> rate[2], cpu[2];  // [baseline]
    Interleave(runtimes, [&](const std::string& runtime, bool baseline) {
        RestartRun run = RestartOnce(dir, runtime, steering);
        rate[baseline].push_back(run.perSecond);
        cpu[baseline].push_back(run.cpuPercent);
    });
    printf("%s, over %lu ms, %d rounds interleaved:\n", what, kRestartSpanMs, kRuns);
    Spread now = SpreadOf(rate[0]), before = SpreadOf(rate[1]);
    PrintSpread("restarts, saver", now, "/s", 2);
    if (runtimes.HaveBaseline()) PrintSpread("restarts, baseline runtime", before, "/s", 2);
    PrintSpread("saver CPU", SpreadOf(cpu[0]), "% of one core", 2);
    if (runtimes.HaveBaseline()) {
        PrintSpread("baseline runtime CPU", SpreadOf(cpu[1]), "% of one core", 2);
        printf("  ratio of restart rates saver / baseline runtime %s\n", Ratio(now.median, before.median).c_str());
    }
}

// Extraction of a 200 MB program against CopyFileA of the same bytes, taking
// turns; the savers are written once and run each round. The saver writes
// its parameter file once the copy is whole and held (checked against the
// package): that is the mark, less the same mark for a small saver of the
// same runtime, which is what starting the runtime costs.
void MeasureAndPrintExtraction(const TestDir& dir) {
    constexpr uint32_t kPadding = 200u << 20;
    PackagedSaver saver(dir, "Bench Large"), small(dir, "Bench Small");
    uint64_t bytes = 0;
    std::string program = dir / "large.bin", copy = dir / "large copy.bin";
    if (!WritePaddedSaver(saver, kPadding, bytes) || !small.Write() ||
        !WritePaddedProgram(program, saver.program, kPadding)) {
        printf("extraction: the 200 MB files could not be written\n");
        return;
    }
    double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);

    auto copyOnce = [&] {
        double start = Now();
        bool copied = CopyFileA(program.c_str(), copy.c_str(), FALSE);
        double took = Now() - start;
        DeleteFileA(copy.c_str());
        return copied ? took : kMissing;
    };
    auto untilParameters = [&](PackagedSaver& run) {
        DeleteFileA(run.parameters.c_str());  // a run that left it would end the wait at once
        SettleCursor(kCursorX, kCursorY);
        double start = Now();
        RunningProcess process(run.path, run.CommandLine("/s"));
        while (!FileThere(run.parameters) && Now() - start < 60000) Sleep(1);
        double took = Now() - start;
        bool whole = FileSize(run.extracted) == (&run == &saver ? bytes : run.program.size());
        if (SaverReady(run)) Send(KeyStroke(VK_SPACE));
        process.WaitForExit(kPatienceMs);
        return whole ? took : kMissing;
    };
    // Each round's extraction is its large start less its small one: the
    // two run next to each other, so a busy moment weighs on both.
    std::vector<double> largeMs, smallMs, extractMs, copyMs;
    for (int round = 0; round < kRuns; ++round) {
        double largeMsNow = kMissing;
        if (round % 2) largeMsNow = untilParameters(saver);
        double smallMsNow = untilParameters(small);
        copyMs.push_back(copyOnce());
        if (round % 2 == 0) largeMsNow = untilParameters(saver);
        largeMs.push_back(largeMsNow);
        smallMs.push_back(smallMsNow);
        extractMs.push_back(largeMsNow == kMissing || smallMsNow == kMissing ? kMissing : largeMsNow - smallMsNow);
    }
    DeleteFileA(program.c_str());

    Spread extraction = SpreadOf(extractMs), theirs = SpreadOf(copyMs);
    printf("extraction of 200 MB, %d rounds interleaved:\n", kRuns);
    PrintSpread("saver start to its parameter file, 200 MB program", SpreadOf(largeMs), "ms");
    PrintSpread("the same, small program", SpreadOf(smallMs), "ms");
    PrintSpread("extraction (the difference, each round)", extraction, "ms");
    PrintSpread("CopyFileA", theirs, "ms");
    double ours = extraction.count ? extraction.median : kMissing;
    printf("  extraction %.0f MiB/s, CopyFileA %.0f MiB/s\n", mib * 1000.0 / ours, mib * 1000.0 / theirs.median);
    printf("  ratio saver / CopyFileA %s (target at least 0.80)\n", Ratio(theirs.median, ours).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    DWORD idleMs = argc > 1 ? static_cast<DWORD>(atoi(argv[1])) : 10000;
    Runtimes runtimes{RuntimeFile(), argc > 2 ? argv[2] : ""};
    TestDir dir("bench");
    StartFigures starts = MeasureStarts(dir, runtimes);
    PrintStarts(starts, runtimes.HaveBaseline());
    HostingFigures hosting = MeasureHosting(dir, runtimes, idleMs);
    PrintHosting(hosting, runtimes.HaveBaseline(), idleMs, ProbePeakMiB(dir));
    MeasureAndPrintRestarts(dir, runtimes, "&ExitAfter=0",
                            "program that exits at once (the saver shows the failure text when the window is gone "
                            "before it is seen)");
    MeasureAndPrintRestarts(dir, runtimes, "&ExitAfter=100", "program that exits 100 ms after its window");
    MeasureAndPrintExtraction(dir);
    return starts.saver.count == 0 || SpreadOf(hosting.now.closeMs).count == 0 ? 1 : 0;
}

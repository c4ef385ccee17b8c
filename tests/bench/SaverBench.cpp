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
#include <deque>
#include <string>
#include <vector>

#include "HostileSaver.h"
#include "PackagedSaver.h"
#include "Spread.h"
#include "Starts.h"
#include "TestInput.h"
#include "TestProcess.h"

namespace {

using bench::Difference;
using bench::kMissing;
using bench::kRuns;
using bench::kStartRounds;
using bench::LauncherStart;
using bench::Now;
using bench::PrintSpread;
using bench::ProbeOnTop;
using bench::Ratio;
using bench::Spread;
using bench::SpreadOf;
using bench::WhenTrue;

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
// Beside the program started directly (one process) stands a plain launcher
// (bench_launcher: two processes, as the saver needs), the floor for the
// saver's start; and the bench's own build of the runtime, which notes the
// moments of its start and so tells where the saver's time goes.
constexpr int kLargeStartRounds = 9;

std::string TimedRuntimeFile() { return WindowsPath(SCRKIT_TIMED_RUNTIME); }

double DirectStart(const std::string& program) {
    double start = Now();
    RunningProcess process(program, "\"" + program + "\"");
    return WhenTrue([&] { return FindProcessWindow(process.id(), "scrkitProbe", nullptr) != nullptr; }, start, 15000);
}

// The moments the timed runtime noted (StartMarks.h), in ms since the bench
// started it: 0 WinMain, 1 package read, 2 copied, 3 extracted (held and
// read back), 4 program made, 5 windows up, 6 program started, 7 window
// found, 8 window placed; 9 the bench saw it topmost. Extraction and the
// program's making (2 to 4) run on a preparing thread beside the
// windows' making (5); a large program's process is made beside its
// read-back (4 before 3).
constexpr int kMoments = 10;
enum Moment { kEntered, kPackageRead, kCopied, kExtracted };
// The moment each stage counts from (-1: the bench's start of the saver).
constexpr int kStageFrom[kMoments] = {-1, 0, 1, 2, 2, 1, 5, 6, 7, 8};
struct StartMoments {
    double at[kMoments];
};

bool ReadMoments(const std::string& path, double start, double seen, StartMoments& moments) {
    static const char* const names[] = {"Entered",   "PackageRead",    "Copied",      "Extracted",   "ProgramMade",
                                        "WindowsUp", "ProgramStarted", "WindowFound", "WindowPlaced"};
    std::string text = ReadBytes(path);
    double frequency = 0;
    for (double& at : moments.at) at = kMissing;
    size_t line = 0;
    while (line < text.size()) {
        size_t end = text.find('\n', line);
        if (end == std::string::npos) end = text.size();
        std::string row = text.substr(line, end - line);
        line = end + 1;
        size_t blank = row.find(' ');
        if (blank == std::string::npos) continue;
        std::string name = row.substr(0, blank);
        double value = strtod(row.c_str() + blank + 1, nullptr);
        if (name == "frequency") frequency = value;
        for (int i = 0; i < kMoments - 1; ++i)
            if (name == names[i]) moments.at[i] = value;
    }
    if (!(frequency > 0)) return false;
    for (int i = 0; i < kMoments - 1; ++i) {
        if (moments.at[i] == kMissing) return false;
        moments.at[i] = moments.at[i] * 1000.0 / frequency - start;
    }
    moments.at[kMoments - 1] = seen;
    return true;
}

// One full-screen start of that saver, closed again by a key. With a path
// for the moments (the timed runtime), they land there.
double SaverStart(PackagedSaver& saver, const std::string& momentsFile = "", StartMoments* moments = nullptr) {
    SettleCursor(kCursorX, kCursorY);
    DeleteFileA(saver.log.c_str());  // SaverReady waits for this run's window line
    if (moments) {
        DeleteFileA(momentsFile.c_str());
        SetEnvironmentVariableA("SCRKIT_START_MARKS", momentsFile.c_str());
    }
    double start = Now();
    RunningProcess process(saver.path, saver.CommandLine("/s"));
    SetEnvironmentVariableA("SCRKIT_START_MARKS", nullptr);
    double took = WhenTrue(ProbeOnTop, start, kStartMs);
    if (SaverReady(saver)) Send(KeyStroke(VK_SPACE));
    process.WaitForExit(kPatienceMs);
    if (moments && (took == kMissing || !ReadMoments(momentsFile, start, took, *moments))) return kMissing;
    return took;
}

double CopyOnce(const std::string& program, const std::string& copy) {
    double start = Now();
    bool copied = CopyFileA(program.c_str(), copy.c_str(), FALSE);
    double took = Now() - start;
    DeleteFileA(copy.c_str());
    return copied ? took : kMissing;
}

// What one size of program takes to come up, each way, in rounds whose
// order turns; the differences are taken within each round.
struct StartFigures {
    Spread direct, launcher, saver, before, copy;
    Spread overDirect, overDirectBefore;      // saver minus direct start of the same round
    Spread overLauncher, overLauncherBefore;  // saver minus the launcher's start of the same round
    Spread launcherOverDirect;
    Spread stages[kMoments];  // from one moment of the timed runtime's start to the next
    Spread timed;
};

// The probe padded to `bytes` (at least its own size) as a program of its
// own and inside a saver of each runtime.
struct StartSubjects {
    std::string program, copy, moments;
    std::deque<PackagedSaver> savers;  // now, baseline (when given), timed
    bool written = false;
};

void WriteSubjects(const TestDir& dir, const Runtimes& runtimes, uint32_t bytes, StartSubjects& subjects) {
    std::string probe = ReadBytes(ProbeFile());
    uint32_t padding = bytes > probe.size() ? bytes - static_cast<uint32_t>(probe.size()) : 0;
    subjects.program = dir / "program.exe";
    subjects.copy = dir / "program copy.exe";
    subjects.moments = dir / "start marks.txt";
    const char* names[] = {"Bench Start", "Bench Before", "Bench Timed"};
    std::string files[] = {runtimes.now, runtimes.baseline, TimedRuntimeFile()};
    bool ok = WritePaddedProgram(subjects.program, probe, padding);
    for (int i = 0; i < 3; ++i) {
        subjects.savers.emplace_back(dir, names[i]);
        PackagedSaver& saver = subjects.savers.back();
        saver.runtime = files[i];
        uint64_t programBytes = 0;
        if (i == 1 && !runtimes.HaveBaseline()) continue;
        if (i == 2 && !FileThere(files[i])) {
            printf("  (no timed runtime at %s: build the target scrkit_runtime_timed)\n", files[i].c_str());
            continue;
        }
        ok = WritePaddedSaver(saver, padding, programBytes) && ok;
    }
    subjects.written = ok;
}

StartFigures MeasureStarts(const TestDir& dir, const Runtimes& runtimes, uint32_t bytes, int rounds, bool withCopy) {
    StartSubjects subjects;
    WriteSubjects(dir, runtimes, bytes, subjects);
    StartFigures figures;
    if (!subjects.written) {
        printf("  (the programs and savers could not be written)\n");
        return figures;
    }
    bool haveTimed = FileThere(TimedRuntimeFile());
    enum { kDirect, kLauncher, kSaver, kBefore, kTimed, kCopy, kKinds };
    std::vector<double> took[kKinds];
    std::vector<double> stages[kMoments];
    std::vector<double> timed;
    for (int round = 0; round < rounds; ++round) {
        double t[kKinds];
        for (double& v : t) v = kMissing;
        StartMoments moments{};
        bool haveMoments = false;
        for (int step = 0; step < kKinds; ++step) {
            switch ((round + step) % kKinds) {
            case kDirect: t[kDirect] = DirectStart(subjects.program); break;
            case kLauncher: t[kLauncher] = LauncherStart(subjects.program); break;
            case kSaver: t[kSaver] = SaverStart(subjects.savers[0]); break;
            case kBefore:
                if (runtimes.HaveBaseline()) t[kBefore] = SaverStart(subjects.savers[1]);
                break;
            case kTimed:
                if (haveTimed) haveMoments = SaverStart(subjects.savers[2], subjects.moments, &moments) != kMissing;
                break;
            case kCopy:
                if (withCopy) t[kCopy] = CopyOnce(subjects.program, subjects.copy);
                break;
            }
        }
        for (int k = 0; k < kKinds; ++k) took[k].push_back(t[k]);
        for (int i = 0; i < kMoments; ++i)
            stages[i].push_back(haveMoments ? moments.at[i] - (kStageFrom[i] >= 0 ? moments.at[kStageFrom[i]] : 0)
                                            : kMissing);
        timed.push_back(haveMoments ? moments.at[kMoments - 1] : kMissing);
    }
    DeleteFileA(subjects.program.c_str());
    figures.direct = SpreadOf(took[kDirect]);
    figures.launcher = SpreadOf(took[kLauncher]);
    figures.saver = SpreadOf(took[kSaver]);
    figures.before = SpreadOf(took[kBefore]);
    figures.copy = SpreadOf(took[kCopy]);
    figures.overDirect = Difference(took[kSaver], took[kDirect]);
    figures.overDirectBefore = Difference(took[kBefore], took[kDirect]);
    figures.overLauncher = Difference(took[kSaver], took[kLauncher]);
    figures.overLauncherBefore = Difference(took[kBefore], took[kLauncher]);
    figures.launcherOverDirect = Difference(took[kLauncher], took[kDirect]);
    for (int i = 0; i < kMoments; ++i) figures.stages[i] = SpreadOf(stages[i]);
    figures.timed = SpreadOf(timed);
    return figures;
}

void PrintStages(const StartFigures& starts) {
    static const char* const what[kMoments] = {
        "process start to WinMain",
        "trailer and settings read",
        "  beside the windows: the program's copy",
        "  beside the windows: its hold and read-back",
        "  beside the windows: program made from the copy (beside the read-back when large)",
        "background made and painted",
        "until the program runs (its making done, the hooks in)",
        "until its window is found (the saver window shown)",
        "making it topmost",
        "until the bench sees it topmost",
    };
    printf("  where the saver's start goes (the bench's timed runtime, medians of each stage):\n");
    for (int i = 0; i < kMoments; ++i) PrintSpread(what[i], starts.stages[i], "ms");
    PrintSpread("all of it, timed runtime", starts.timed, "ms");
}

void PrintStarts(const char* size, const StartFigures& starts, int rounds, bool haveBaseline, bool withCopy) {
    printf("start latency, %s program, %d rounds interleaved:\n", size, rounds);
    PrintSpread("program alone", starts.direct, "ms");
    PrintSpread("plain launcher", starts.launcher, "ms");
    PrintSpread("saver", starts.saver, "ms");
    if (haveBaseline) PrintSpread("saver, baseline runtime", starts.before, "ms");
    if (withCopy) PrintSpread("CopyFileA of the program", starts.copy, "ms");
    PrintSpread("launcher's overhead over program alone", starts.launcherOverDirect, "ms");
    PrintSpread("saver's overhead over program alone", starts.overDirect, "ms");
    if (haveBaseline) PrintSpread("baseline's overhead over program alone", starts.overDirectBefore, "ms");
    PrintSpread("saver's overhead over the launcher", starts.overLauncher, "ms");
    if (haveBaseline) PrintSpread("baseline's overhead over the launcher", starts.overLauncherBefore, "ms");
    double direct = starts.direct.median, launcher = starts.launcher.median;
    printf("  ratio saver / program alone %s (target: within 1.2 x direct + 100 ms = %.0f ms)\n",
           Ratio(starts.saver.median, direct).c_str(), direct * 1.2 + 100);
    double target = launcher + 25 + (withCopy ? starts.copy.median : 0);
    printf(
        "  ratio saver / plain launcher %s; saver %.0f ms against the target launcher + 25 ms%s = %.0f ms "
        "(ratio %s)\n",
        Ratio(starts.saver.median, launcher).c_str(), starts.saver.median, withCopy ? " + CopyFileA" : "", target,
        Ratio(starts.saver.median, target).c_str());
    if (haveBaseline) {
        printf("  ratio baseline runtime / plain launcher %s\n", Ratio(starts.before.median, launcher).c_str());
        // A ratio of overheads is meaningless when the baseline's is near zero:
        // the difference is printed beside it.
        double before = starts.overDirectBefore.median, after = starts.overDirect.median;
        printf("  overhead now / baseline's %s, difference %+.0f ms (target: at most the baseline's)\n",
               Ratio(after, before).c_str(), after - before);
    }
    PrintStages(starts);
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
    // Under Wine this grows with every saver the bench started before, for
    // either runtime alike: the baseline's beside it comes from the same rounds.
    PrintSpread("saver's CPU since its start", SpreadOf(figures.now.cpuTotalMs), "ms");
    if (haveBaseline)
        PrintSpread("baseline runtime's CPU since its start", SpreadOf(figures.baseline.cpuTotalMs), "ms");
    printf("  ratio saver / target 0.5 %% %s", Ratio(cpu.median, 0.5).c_str());
    if (haveBaseline) printf("; saver / baseline runtime %s", Ratio(cpu.median, cpuBefore.median).c_str());
    printf("\n");

    Spread peak = SpreadOf(figures.now.peakMiB);
    printf(
        "peak working set: saver median %.1f MiB (min %.1f, max %.1f; target under 8 MiB), ratio %.2f; "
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
// same runtime, which is what starting the runtime costs. Under Wine a
// larger program file can also take longer to start (12 ms more for 200 MB
// when measured once), which that difference counts as extraction; the
// timed runtime's own marks, from the package read to the checked copy, do
// not.
void MeasureAndPrintExtraction(const TestDir& dir) {
    constexpr uint32_t kPadding = 200u << 20;
    PackagedSaver saver(dir, "Bench Large"), small(dir, "Bench Small"), timed(dir, "Bench Large Timed");
    timed.runtime = TimedRuntimeFile();
    uint64_t bytes = 0, timedBytes = 0;
    std::string program = dir / "large.bin", copy = dir / "large copy.bin", moments = dir / "large marks.txt";
    if (!WritePaddedSaver(saver, kPadding, bytes) || !small.Write() ||
        !WritePaddedProgram(program, saver.program, kPadding)) {
        printf("extraction: the 200 MB files could not be written\n");
        return;
    }
    bool haveTimed = FileThere(timed.runtime) && WritePaddedSaver(timed, kPadding, timedBytes);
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
    // The timed runtime notes its own copy and check: those without what
    // the system spends starting a larger program file, which the
    // difference holds too.
    auto ownMoments = [&](double& copied, double& extracted) {
        StartMoments at{};
        copied = extracted = kMissing;
        if (!haveTimed || SaverStart(timed, moments, &at) == kMissing) return;
        copied = at.at[kCopied] - at.at[kPackageRead];
        extracted = at.at[kExtracted] - at.at[kPackageRead];
    };
    std::vector<double> largeMs, smallMs, extractMs, copyMs, ownCopyMs, ownExtractMs;
    for (int round = 0; round < kRuns; ++round) {
        double largeMsNow = kMissing, copied = kMissing, extracted = kMissing;
        if (round % 2) largeMsNow = untilParameters(saver);
        double smallMsNow = untilParameters(small);
        copyMs.push_back(copyOnce());
        if (round % 2 == 0) largeMsNow = untilParameters(saver);
        ownMoments(copied, extracted);
        largeMs.push_back(largeMsNow);
        smallMs.push_back(smallMsNow);
        extractMs.push_back(largeMsNow == kMissing || smallMsNow == kMissing ? kMissing : largeMsNow - smallMsNow);
        ownCopyMs.push_back(copied);
        ownExtractMs.push_back(extracted);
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
    printf("  ratio of the difference / CopyFileA %s\n", Ratio(theirs.median, ours).c_str());
    if (!haveTimed) {
        printf("  (no timed runtime at %s: build the target scrkit_runtime_timed)\n", timed.runtime.c_str());
        return;
    }
    Spread own = SpreadOf(ownExtractMs);
    PrintSpread("as the runtime notes it: the copy", SpreadOf(ownCopyMs), "ms");
    PrintSpread("as the runtime notes it: copy, hold and read-back", own, "ms");
    printf("  ratio saver / CopyFileA %s (target at least 0.80)\n",
           Ratio(theirs.median, own.count ? own.median : kMissing).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    DWORD idleMs = argc > 1 ? static_cast<DWORD>(atoi(argv[1])) : 10000;
    Runtimes runtimes{RuntimeFile(), argc > 2 ? argv[2] : ""};
    TestDir dir("bench");
    StartFigures starts = MeasureStarts(dir, runtimes, 1u << 20, kStartRounds, false);
    PrintStarts("1 MB", starts, kStartRounds, runtimes.HaveBaseline(), false);
    StartFigures large = MeasureStarts(dir, runtimes, 100u << 20, kLargeStartRounds, true);
    PrintStarts("100 MB", large, kLargeStartRounds, runtimes.HaveBaseline(), true);
    HostingFigures hosting = MeasureHosting(dir, runtimes, idleMs);
    PrintHosting(hosting, runtimes.HaveBaseline(), idleMs, ProbePeakMiB(dir));
    // A saver that sees the window before the program ends starts it again;
    // one that sees it too late shows the failure text and starts nothing more.
    MeasureAndPrintRestarts(dir, runtimes, "&ExitAfter=0",
                            "program that exits as soon as its window is made (0 /s: the window was gone before the "
                            "saver saw it)");
    MeasureAndPrintRestarts(dir, runtimes, "&ExitAfter=100", "program that exits 100 ms after its start");
    MeasureAndPrintExtraction(dir);
    return starts.saver.count == 0 || SpreadOf(hosting.now.closeMs).count == 0 ? 1 : 0;
}

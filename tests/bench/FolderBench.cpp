// folder_bench: the figures of a hosted program that comes as a folder, each
// against its baseline from the same run, in rounds that take turns:
//   - extraction of a 200 MB folder of 500 files against copying the same
//     files with CopyFileA into a new folder;
//   - the start of a folder program (saver started to the program's window
//     made topmost) against the plain launcher starting the same folder's
//     main program, already extracted, to its window made topmost.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FolderSaver.h"
#include "Spread.h"
#include "Starts.h"
#include "TestInput.h"
#include "TestProcess.h"

using namespace bench;

namespace {

constexpr int kFiles = 500;
constexpr uint32_t kTotalBytes = 200u << 20;

// 500 files of sizes from a few KB to about 1.2 MB, 200 MB in all, in ten
// folders, with the probe as the program to start.
std::vector<ZipEntry> BigFolder() {
    std::vector<ZipEntry> entries;
    entries.push_back({"probe.exe", ReadBytes(ProbeFile())});
    uint32_t left = kTotalBytes;
    for (int i = 1; i < kFiles; ++i) {
        uint32_t size = i == kFiles - 1 ? left : (kTotalBytes / kFiles) * (1 + (i * 7) % 9) / 5;
        if (size > left) size = left;
        left -= size;
        char name[64];
        snprintf(name, sizeof name, "data%d/file%03d.bin", i % 10, i);
        entries.push_back({name, std::string(size, static_cast<char>('a' + i % 26))});
    }
    return entries;
}

void MeasureAndPrintExtraction(const TestDir& dir) {
    PackagedSaver saver(dir, "Bench Folder");
    saver.trailer.settingsFlags = FolderProgram;
    const std::string folder = TempPath("Bench Folder");
    const std::string source = dir / "source", copy = dir / "copy";
    std::vector<ZipEntry> entries = BigFolder();
    // The same files on disk, for the copy to read.
    if (!WriteFolder(source, entries)) {
        printf("folder extraction: the source files could not be written\n");
        return;
    }
    saver.program = StoredZip(entries, "probe.exe");
    entries.clear();
    entries.shrink_to_fit();
    saver.log = dir / "probe.log";
    saver.Set("User", "SS_User0", "&ProbeLog=" + saver.log);
    if (!saver.Write()) {
        printf("folder extraction: the saver could not be written\n");
        return;
    }
    saver.program.clear();
    saver.program.shrink_to_fit();
    const double mib = kTotalBytes / (1024.0 * 1024.0);

    auto copyOnce = [&] {
        RemoveFolder(copy);
        double start = Now();
        bool copied = CreateDirectoryA(copy.c_str(), nullptr) != 0;
        for (int d = 0; d < 10; ++d)
            copied = copied && CreateDirectoryA((copy + "\\data" + std::to_string(d)).c_str(), nullptr);
        copied = copied && CopyFileA((source + "\\probe.exe").c_str(), (copy + "\\probe.exe").c_str(), TRUE);
        for (int i = 1; i < kFiles && copied; ++i) {
            char name[64];
            snprintf(name, sizeof name, "\\data%d\\file%03d.bin", i % 10, i);
            copied = CopyFileA((source + name).c_str(), (copy + name).c_str(), TRUE) != 0;
        }
        double took = Now() - start;
        RemoveFolder(copy);
        return copied ? mib * 1000.0 / took : kMissing;
    };
    // The parameter file is written on the first tick after the extraction.
    auto extractOnce = [&] {
        RemoveFolder(folder);
        SettleCursor(kCursorX, kCursorY);
        double start = Now();
        RunningProcess process(saver.path, saver.CommandLine("/s"));
        while (!FileThere(folder + "\\probe.cfg") && Now() - start < 120000) Sleep(2);
        double took = Now() - start;
        bool whole = FileThere(folder + "\\probe.cfg");
        if (SaverReady(saver)) Send(KeyStroke(VK_SPACE));
        process.WaitForExit(kPatienceMs);
        DeleteFileA(saver.log.c_str());
        return whole ? mib * 1000.0 / took : kMissing;
    };
    std::vector<double> saverRates, copyRates;
    for (int round = 0; round < kRuns; ++round) {
        if (round % 2) saverRates.push_back(extractOnce());
        copyRates.push_back(copyOnce());
        if (round % 2 == 0) saverRates.push_back(extractOnce());
    }
    RemoveFolder(source);
    RemoveFolder(folder);

    Spread ours = SpreadOf(saverRates), theirs = SpreadOf(copyRates);
    printf("extraction of a 200 MB folder of %d files, %d rounds interleaved (saver: to its first start):\n", kFiles,
           kRuns);
    PrintSpread("saver", ours, "MiB/s");
    PrintSpread("CopyFileA, file by file", theirs, "MiB/s");
    printf("  ratio saver / CopyFileA %s\n", Ratio(ours.median, theirs.median).c_str());
}

// The launcher starts the folder's main program where the saver would have
// written it, with the parameters the saver writes, so that both runs start
// the same program the same way; the saver's figure includes the extraction.
void MeasureAndPrintStart() {
    FolderSaver run("folderbenchstart", "Bench Start");
    const std::string extracted = run.dir / "extracted", launcherLog = run.dir / "launcher.log";
    const std::string program = extracted + "\\bin\\probe.exe";
    std::vector<ZipEntry> files = run.entries;
    files.push_back({"bin/probe.cfg", "SS_Mode=S&SS_Sound=0&SS_RunCount=1&ProbeLog=" + launcherLog});
    if (!run.Write() || !WriteFolder(extracted, files)) {
        printf("folder start: the saver or the extracted folder could not be written\n");
        return;
    }
    auto saverOnce = [&] {
        SettleCursor(kCursorX, kCursorY);
        DeleteFileA(run.saver.log.c_str());  // SaverReady waits for this run's window line
        double start = Now();
        RunningProcess process(run.saver.path, run.saver.CommandLine("/s"));
        double took = WhenTrue(ProbeOnTop, start, kStartMs);
        if (SaverReady(run.saver)) Send(KeyStroke(VK_SPACE));
        process.WaitForExit(kPatienceMs);
        run.saver.EndProbes();
        return took;
    };
    std::vector<double> saverMs, launcherMs;
    for (int round = 0; round < kStartRounds; ++round) {
        if (round % 2) saverMs.push_back(saverOnce());
        launcherMs.push_back(LauncherStart(program));
        if (round % 2 == 0) saverMs.push_back(saverOnce());
    }
    Spread ours = SpreadOf(saverMs), theirs = SpreadOf(launcherMs);
    printf("start of a folder program to its window topmost, %d rounds interleaved:\n", kStartRounds);
    PrintSpread("folder saver", ours, "ms", 1);
    PrintSpread("plain launcher, extracted folder", theirs, "ms", 1);
    PrintSpread("saver's overhead over the launcher", Difference(saverMs, launcherMs), "ms", 1);
    printf("  ratio folder saver / plain launcher %s\n", Ratio(ours.median, theirs.median).c_str());
}

}  // namespace

int main() {
    MeasureAndPrintStart();
    TestDir dir("folderbench");
    MeasureAndPrintExtraction(dir);
    return 0;
}

// folder_bench: the figures of a hosted program that comes as a folder, each
// against its baseline from the same run, in rounds that take turns:
//   - extraction of a 200 MB folder of 500 files against copying the same
//     files with CopyFileA into a new folder;
//   - the start of a folder program (saver started to the program's window)
//     against the plain launcher (the program started directly to its window).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PackagedSaver.h"
#include "Spread.h"
#include "StoredZip.h"
#include "TestInput.h"
#include "TestProcess.h"

using namespace bench;

namespace {

constexpr int kFiles = 500;
constexpr uint32_t kTotalBytes = 200u << 20;

double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

std::string TempPath(const std::string& name) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    return temp + name;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void RemoveFolder(const std::string& path) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (entry.cFileName[0] == '.') continue;
            std::string child = path + "\\" + entry.cFileName;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveFolder(child);
            else
                DeleteFileA(child.c_str());
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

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
    CreateDirectoryA(source.c_str(), nullptr);
    for (int d = 0; d < 10; ++d) CreateDirectoryA((source + "\\data" + std::to_string(d)).c_str(), nullptr);
    for (const ZipEntry& e : entries) {
        std::string path = source + "\\" + e.name;
        for (char& c : path)
            if (c == '/') c = '\\';
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD wrote = 0;
        bool ok = file != INVALID_HANDLE_VALUE &&
                  WriteFile(file, e.data.data(), static_cast<DWORD>(e.data.size()), &wrote, nullptr) &&
                  wrote == e.data.size();
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        if (!ok) {
            printf("folder extraction: the source files could not be written\n");
            return;
        }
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
        while (!Exists(folder + "\\probe.cfg") && Now() - start < 120000) Sleep(2);
        double took = Now() - start;
        bool whole = Exists(folder + "\\probe.cfg");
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

void MeasureAndPrintStart(const TestDir& dir) {
    PackagedSaver saver(dir, "Bench Start");
    saver.trailer.settingsFlags = FolderProgram;
    saver.program = StoredZip({{"bin/", ""}, {"bin/probe.exe", ReadBytes(ProbeFile())}, {"bin/data.txt", "x"}},
                              "bin/probe.exe");
    saver.log = dir / "start.log";
    saver.Set("User", "SS_User0", "&ProbeLog=" + saver.log);
    if (!saver.Write()) {
        printf("folder start: the saver could not be written\n");
        return;
    }
    const std::string probe = ProbeFile();
    auto saverOnce = [&] {
        SettleCursor(kCursorX, kCursorY);
        double start = Now();
        RunningProcess process(saver.path, saver.CommandLine("/s"));
        HWND window = nullptr;
        while (!(window = FindVisibleWindow("scrkitProbe")) && Now() - start < 60000) Sleep(1);
        double took = Now() - start;
        if (SaverReady(saver)) Send(KeyStroke(VK_SPACE));
        process.WaitForExit(kPatienceMs);
        saver.EndProbes();
        DeleteFileA(saver.log.c_str());
        return window ? took : kMissing;
    };
    auto plainOnce = [&] {
        double start = Now();
        RunningProcess process(probe, "\"" + probe + "\"");
        HWND window = process.WaitForWindow("scrkitProbe", nullptr, 60000);
        double took = Now() - start;
        if (window) PostMessageA(window, WM_CLOSE, 0, 0);
        process.WaitForExit(kPatienceMs);
        return window ? took : kMissing;
    };
    std::vector<double> saverMs, plainMs;
    for (int round = 0; round < kRuns; ++round) {
        if (round % 2) saverMs.push_back(saverOnce());
        plainMs.push_back(plainOnce());
        if (round % 2 == 0) saverMs.push_back(saverOnce());
    }
    Spread ours = SpreadOf(saverMs), theirs = SpreadOf(plainMs);
    printf("start of a folder program to its window, %d rounds interleaved:\n", kRuns);
    PrintSpread("folder saver", ours, "ms", 1);
    PrintSpread("plain launcher (the program itself)", theirs, "ms", 1);
    printf("  ratio folder saver / plain launcher %s\n", Ratio(ours.median, theirs.median).c_str());
}

}  // namespace

int main() {
    TestDir dir("folderbench");
    MeasureAndPrintStart(dir);
    MeasureAndPrintExtraction(dir);
    return 0;
}

// Files that another process holds (the program file of a saver of the same
// name that is still running, a file planted under its name, a settings file that cannot be written, the
// saver's own file open for writing elsewhere) and a program whose real crash
// starts the system's debugger, which holds its file for a while.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HostileSaver.h"
#include "PackagedSaver.h"
#include "TestInput.h"
#include "TestProcess.h"

namespace {

bool WritePlainFile(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD wrote = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr) && wrote == bytes.size();
    CloseHandle(file);
    return ok;
}

// The names in a folder, sorted.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// The second saver of a name finds the first one's program file in use: it
// extracts its own program under the next free name, with its parameter
// file beside it, and never starts the other package's program.
TEST(SharedFiles, TwoSaversOfTheSameNameEachRunTheirOwnProgramAndBothCloseOnInput) {
    TestDir first("samename1"), second("samename2");
    SettleCursor(kCursorX, kCursorY);
    PackagedSaver one(first, "Blue Sea");
    one.Set("User", "SS_User0", "&Color=0000C0");
    ASSERT_TRUE(one.Write());
    PackagedSaver two(second, "Blue Sea");
    two.program += "the second saver's own copy";  // ignored by Windows after the image
    two.Set("User", "SS_User0", "&Color=C00000");
    ASSERT_TRUE(two.Write());
    ASSERT_EQ(one.extracted, two.extracted);
    two.extracted.replace(two.extracted.size() - 4, 4, "-2.dat");
    two.parameters.replace(two.parameters.size() - 4, 4, "-2.cfg");
    DeleteFileA(two.extracted.c_str());
    DeleteFileA(two.parameters.c_str());

    RunningProcess firstRun(one.path, one.CommandLine("/s"));
    ASSERT_TRUE(SaverReady(one));
    ASSERT_EQ(one.program, ReadBytes(one.extracted));

    RunningProcess secondRun(two.path, two.CommandLine("/s"));
    ASSERT_TRUE(two.WaitForLog("window ", kStartMs, 2)) << "the second saver started a program";
    EXPECT_EQ(two.extracted, two.LogValue("start ", "exe", 2)) << "its own copy, under the next name";
    EXPECT_TRUE(two.program == ReadBytes(two.extracted)) << "not its own copy";
    EXPECT_EQ("SS_Mode=S&SS_Sound=0&SS_RunCount=1&Color=C00000", two.LogValue("cfgtext ", "", 2))
        << "with the second saver's values, from the parameter file beside its copy";
    EXPECT_EQ("SS_Mode=S&SS_Sound=0&SS_RunCount=1&Color=C00000", ReadBytes(two.parameters));
    EXPECT_EQ(one.program, ReadBytes(one.extracted)) << "the running program's file was not replaced";
    EXPECT_EQ("SS_Mode=S&SS_Sound=0&SS_RunCount=1&Color=0000C0", ReadBytes(one.parameters));
    EXPECT_EQ(2, two.CountLog("start ")) << "one start each";

    // Both savers take the foreground back on every tick while they run, so
    // it passes between them (seen under Wine). A key goes to the one in
    // front, and the other sees it pressed while it was not: one key
    // usually ends both; a user presses again until none is left.
    auto bothExited = [&] { return firstRun.WaitForExit(0) && secondRun.WaitForExit(0); };
    for (int key = 0; key < 5 && !bothExited(); ++key) {
        WaitUntil(
            [&] {
                HWND now = GetForegroundWindow();
                return now && (now == SaverWindowOf(firstRun.id()) || now == SaverWindowOf(secondRun.id()));
            },
            kStartMs);
        Send(KeyStroke(VK_SPACE));
        WaitUntil(bothExited, 3000);
    }
    ASSERT_TRUE(WaitUntil(bothExited, kPatienceMs)) << "keys closed both savers";
    EXPECT_EQ(0u, firstRun.ExitCode());
    EXPECT_EQ(0u, secondRun.ExitCode());
    EXPECT_EQ(2, one.CountLog("close")) << "each saver closed its own program: " << ReadBytes(one.log);
    one.EndProbes();
    for (const std::string* file : {&one.extracted, &one.parameters, &two.extracted, &two.parameters})
        EXPECT_FALSE(FileThere(*file)) << *file << " is deleted by the saver that wrote it";
}

// Copies under later names that earlier runs left (handed over, or killed
// while a second saver of the name ran) go at the next start with their
// parameter files, unless a process holds them; a file of another name
// stays.
TEST(SharedFiles, CopiesEarlierRunsLeftUnderLaterNamesGoUnlessHeld) {
    TestDir dir("leftcopies");
    SettleCursor(kCursorX, kCursorY);
    PackagedSaver saver(dir, "Blue Sea");
    ASSERT_TRUE(saver.Write());
    auto nth = [&](const std::string& path, int n) {
        return path.substr(0, path.size() - 4) + "-" + std::to_string(n) + path.substr(path.size() - 4);
    };
    const std::string other = saver.extracted.substr(0, saver.extracted.size() - 4) + "-x.dat";
    std::vector<std::string> files = {other};
    for (int n : {3, 4, 99}) files.insert(files.end(), {nth(saver.extracted, n), nth(saver.parameters, n)});
    for (const std::string& file : files) ASSERT_TRUE(WritePlainFile(file, "left")) << file;
    HANDLE held =
        CreateFileA(nth(saver.extracted, 4).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    {
        RunningProcess process(saver.path, saver.CommandLine("/s"));
        ASSERT_TRUE(SaverReady(saver));
        EXPECT_EQ(saver.extracted, saver.LogValue("start ", "exe"));
        for (int n : {3, 99}) {
            EXPECT_FALSE(FileThere(nth(saver.extracted, n))) << n;
            EXPECT_FALSE(FileThere(nth(saver.parameters, n))) << n;
        }
        EXPECT_TRUE(FileThere(nth(saver.extracted, 4))) << "held by another process";
        EXPECT_TRUE(FileThere(nth(saver.parameters, 4))) << "beside a copy that stays";
        EXPECT_EQ("left", ReadBytes(other)) << "not a name of ours";
        Send(KeyStroke(VK_SPACE));
        EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    }
    CloseHandle(held);
    for (const std::string& file : files) DeleteFileA(file.c_str());
}

// A file planted under the program's name and held by another process is
// never started: the saver runs its own copy under the next free name and
// leaves the planted file alone.
TEST(SharedFiles, AProgramFilePlantedAndHeldByAnotherProcessIsNeverStarted) {
    const struct {
        DWORD access, share;
        const char* what;
    } holders[] = {
        {GENERIC_READ, FILE_SHARE_READ, "open for reading only: the system could start it"},
        {GENERIC_WRITE, 0, "open without any sharing"},
    };
    for (const auto& h : holders) {
        SCOPED_TRACE(h.what);
        TestDir dir("planted");
        SettleCursor(kCursorX, kCursorY);
        PackagedSaver saver(dir, "Blue Sea");
        saver.program += "the saver's own copy";
        ASSERT_TRUE(saver.Write());
        const std::string planted = saver.extracted;
        const std::string plantedBytes = ReadBytes(ProbeFile()) + "planted";
        ASSERT_TRUE(CopyFileTo(ProbeFile(), planted));
        HANDLE appender = CreateFileA(planted.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, appender);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(appender, "planted", 7, &written, nullptr));
        CloseHandle(appender);
        HANDLE holder = CreateFileA(planted.c_str(), h.access, h.share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, holder);
        saver.extracted.replace(saver.extracted.size() - 4, 4, "-2.dat");
        saver.parameters.replace(saver.parameters.size() - 4, 4, "-2.cfg");

        RunningProcess process(saver.path, saver.CommandLine("/s"));
        EXPECT_TRUE(SaverReady(saver));
        EXPECT_EQ(1, saver.CountLog("start "));
        EXPECT_EQ(saver.extracted, saver.LogValue("start ", "exe"));
        EXPECT_TRUE(saver.program == ReadBytes(saver.extracted)) << "not its own copy";
        Send(KeyStroke(VK_SPACE));
        EXPECT_TRUE(process.WaitForExit(kPatienceMs));
        EXPECT_FALSE(FileThere(saver.extracted));
        EXPECT_FALSE(FileThere(saver.parameters));
        CloseHandle(holder);
        EXPECT_TRUE(plantedBytes == ReadBytes(planted)) << "the planted file is left as it was";
        DeleteFileA(planted.c_str());
    }
}

// Wine runs as root here, so a read-only attribute does not stop the write:
// the settings file is held open without sharing write access instead. The
// dialog shows the stored choice, OK ends it all the same, and nothing is
// written anywhere.
TEST(SharedFiles, OkWithASettingsFileThatCannotBeWrittenEndsTheDialogAndChangesNothing) {
    TestDir dir("heldsettings");
    PackagedSaver saver(dir, "Blue Sea");
    saver.trailer.settingsFlags = ThreeWaySound;
    ASSERT_TRUE(saver.Write());
    const std::string stored = "[Screensaver]\r\nSound=1\r\n";
    dir.WriteFile("Blue Sea.ini", stored);
    const std::vector<std::string> before = FolderNames(dir.path());
    HANDLE holder =
        CreateFileA(saver.settingsFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    // The test's own write fails the same way the dialog's will.
    EXPECT_FALSE(WritePrivateProfileStringA("Screensaver", "Probe", "1", saver.settingsFile.c_str()));

    RunningProcess process(saver.path, saver.CommandLine("/c"));
    HWND dialog = process.WaitForWindow("#32770", "Blue Sea", kPatienceMs);
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(BST_CHECKED, SendMessageA(GetDlgItem(dialog, 104), BM_GETCHECK, 0, 0)) << "the stored choice was read";
    SendMessageA(GetDlgItem(dialog, 105), BM_CLICK, 0, 0);
    SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    EXPECT_TRUE(process.WaitForExit(kPatienceMs)) << "OK ended the dialog";
    CloseHandle(holder);
    EXPECT_EQ(stored, ReadBytes(saver.settingsFile));
    EXPECT_EQ(before, FolderNames(dir.path())) << "nothing else written beside it";
    EXPECT_FALSE(FileThere(saver.extracted));
    EXPECT_FALSE(FileThere(saver.parameters));
}

// The saver's own file open for writing in another process: the system
// cannot start it (as any program file open for writing), whatever the
// writer shares, so the saver never gets to read its package and writes
// nothing. Once it runs, its file cannot be opened for writing.
TEST(SharedFiles, ARuntimeFileHeldOpenForWritingCannotBeStartedAndOnceRunningCannotBeOpenedForWriting) {
    TestDir dir("heldruntime");
    SettleCursor(kCursorX, kCursorY);
    PackagedSaver saver(dir, "Blue Sea");
    ASSERT_TRUE(saver.Write());
    for (DWORD share : {static_cast<DWORD>(FILE_SHARE_READ), static_cast<DWORD>(FILE_SHARE_READ | FILE_SHARE_WRITE)}) {
        SCOPED_TRACE(share);
        HANDLE holder = CreateFileA(saver.path.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, holder);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        std::string commandLine = saver.CommandLine("/s");
        BOOL started = CreateProcessA(saver.path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                      &startup, &info);
        DWORD error = GetLastError();
        CloseHandle(holder);
        EXPECT_FALSE(started);
        if (started) {
            TerminateProcess(info.hProcess, 1);
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
        EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), error);
        EXPECT_FALSE(FileThere(saver.extracted));
        EXPECT_FALSE(FileThere(saver.parameters));
    }

    RunningProcess process(saver.path, saver.CommandLine("/s"));
    ASSERT_TRUE(SaverReady(saver));
    HANDLE writer = CreateFileA(saver.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, writer) << "a running saver's file is not opened for writing";
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    EXPECT_FALSE(FileThere(saver.extracted));
}

// Waits until no process of that executable name runs any more.
bool WaitForProcessesToEnd(const char* exeName, DWORD timeoutMs) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    std::vector<HANDLE> running;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (!lstrcmpiA(entry.szExeFile, exeName))
            if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID)) running.push_back(process);
    CloseHandle(snapshot);
    bool ended = true;
    for (HANDLE process : running) {
        ended = WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0 && ended;
        CloseHandle(process);
    }
    return ended;
}

// A program that really crashes, with nothing of its own to catch it: the
// system's crash handling runs (under Wine winedbg, which holds the program
// file while it reports). The saver starts the program again, and a key ends
// it; once the debugger has let go, nothing is left behind. Only the first
// start crashes, so that no debugger holds the file when the saver ends.
TEST(SharedFiles, AProgramThatReallyCrashesIsStartedAgainAndTheSaverClosesOnAKey) {
    FullScreenRun run("realcrash", "&RealCrash=300&TimedFromTopmost=1&TimedRuns=1");
    PackagedSaver& saver = run.saver;
    ASSERT_TRUE(run.Start());
    RunningProcess& process = run.process();
    ASSERT_TRUE(saver.WaitForLog("window ", kStartMs));
    const DWORD first = saver.ProbeIds().front();
    HANDLE crashed = OpenProcess(SYNCHRONIZE, FALSE, first);
    ASSERT_NE(nullptr, crashed);
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(crashed, kPatienceMs))
        << "the crashed program ended";
    CloseHandle(crashed);
    ASSERT_TRUE(saver.WaitForLog("window ", kStartMs, 2)) << "started again, and the new start made its window";
    EXPECT_EQ(2, saver.CountLog("start "));
    EXPECT_EQ(0, saver.CountLog("exit ")) << "it crashed rather than exited";
    EXPECT_FALSE(process.WaitForExit(0));
    EXPECT_TRUE(WaitForProcessesToEnd("winedbg.exe", kPatienceMs)) << "the debugger ended";

    ASSERT_TRUE(HoldsTheKeyboard(process.id(), kStartMs));
    EXPECT_TRUE(run.EndsOnAKey());
    EXPECT_EQ(1, saver.CountLog("close")) << "the running program was closed";
}

}  // namespace

// Hosted programs that misbehave: one that ends as soon as it has started,
// one that crashes, one that never opens a window, and one of 200 MB. The
// saver keeps them running as well as they let it, stays responsive and
// leaves nothing behind.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <string>

#include "HostileSaver.h"
#include "PackagedSaver.h"
#include "TestInput.h"
#include "TestProcess.h"

namespace {

std::string RunText(int runCount) { return "SS_Mode=S&SS_Sound=0&SS_RunCount=" + std::to_string(runCount); }

// A program that ends by itself, normally or by crashing, once the saver has
// found its window, is started again and again with the next count. The
// probe's clock starts when the saver makes its window topmost, so that a
// busy machine cannot make it end before the saver has seen its window.
TEST(MisbehavingPrograms, ProgramsThatEndByThemselvesAreStartedAgainWithTheNextCount) {
    struct Case {
        const char* steering;
        bool exits;  // a normal exit, logged; else a crash
    };
    const Case cases[] = {
        {"&ExitAfter=300&TimedFromTopmost=1", true},
        {"&Crash=300&TimedFromTopmost=1", false},  // an access violation; the probe keeps winedbg away
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steering);
        FullScreenRun run("ending", c.steering);
        PackagedSaver& saver = run.saver;
        ASSERT_TRUE(run.Start());
        RunningProcess& process = run.process();
        ASSERT_TRUE(saver.WaitForLog("start ", kStartMs, 4)) << "started again after each end";
        EXPECT_EQ(RunText(1) + c.steering, saver.LogValue("cfgtext ", "", 1));
        EXPECT_EQ(RunText(4) + c.steering, saver.LogValue("cfgtext ", "", 4)) << "each start gets the next count";
        if (c.exits) {
            EXPECT_LE(3, saver.CountLog("exit ")) << "the first three ended normally";
        } else {
            EXPECT_EQ(0, saver.CountLog("exit ")) << "it crashed rather than exited";
        }

        EXPECT_FALSE(process.WaitForExit(0)) << "the saver has not given up";
    }
}

// A key ends the saver while the program restarts, although each start may
// take the keyboard for a moment (InputTest.cpp tries keys and clicks while
// the program also polls every key). The program lives a second after the
// saver has found its window, so that the saver holds the keyboard for a
// while in between even on a busy machine.
TEST(MisbehavingPrograms, InputEndsTheSaverWhileTheProgramRestarts) {
    FullScreenRun run("firstkey", "&ExitAfter=1000&TimedFromTopmost=1");
    PackagedSaver& saver = run.saver;
    ASSERT_TRUE(run.Start());
    RunningProcess& process = run.process();
    ASSERT_TRUE(saver.WaitForLog("start ", kStartMs, 4));
    ASSERT_TRUE(HoldsTheKeyboard(process.id(), kStartMs));
    EXPECT_TRUE(run.EndsOnAKey());
    EXPECT_TRUE(saver.ProbesEnd());
}

// The failed saver runs a tick of its own: one that started the program again
// would have written the parameter file with the next count first.
void ExpectNoSecondStart(const PackagedSaver& saver, DWORD saverProcess, const std::string& steering) {
    ASSERT_TRUE(RunTick(SaverWindowOf(saverProcess)));
    EXPECT_EQ(RunText(1) + steering, ReadBytes(saver.parameters)) << "no second start is tried";
    EXPECT_EQ(1, saver.CountLog("start "));
}

// A program that ends before it opened a window gives the saver no window
// to keep: it shows the failure text, starts nothing more, and still ends
// on a key.
TEST(MisbehavingPrograms, AProgramThatExitsAtOnceEndsInTheFailureTextAndTheSaverStaysResponsive) {
    FullScreenRun run("exitatonce", "&NoWindow=1&ExitAfter=0");
    PackagedSaver& saver = run.saver;
    ASSERT_TRUE(run.Start());
    RunningProcess& process = run.process();
    ASSERT_TRUE(saver.WaitForLog("exit ", kStartMs));
    ASSERT_TRUE(FailureShown(process.id(), kStartMs)) << "Unable to locate program window.";
    ExpectNoSecondStart(saver, process.id(), "&NoWindow=1&ExitAfter=0");
    ASSERT_TRUE(HoldsTheKeyboard(process.id(), kStartMs));
    EXPECT_TRUE(run.EndsOnAKey());
    EXPECT_TRUE(saver.ProbesEnd());
}

TEST(MisbehavingPrograms, AProgramThatNeverOpensAWindowShowsTheFailureAndIsTerminatedAtTheEnd) {
    FullScreenRun run("nowindow", "&NoWindow=1");
    PackagedSaver& saver = run.saver;
    ASSERT_TRUE(run.Start());
    RunningProcess& process = run.process();
    ASSERT_TRUE(saver.WaitForLog("start ", kStartMs));
    ASSERT_TRUE(FailureShown(process.id(), kStartMs)) << "Unable to locate program window.";
    ExpectNoSecondStart(saver, process.id(), "&NoWindow=1");
    std::vector<DWORD> ids = saver.ProbeIds();
    ASSERT_EQ(1u, ids.size());
    HANDLE probe = OpenProcess(SYNCHRONIZE, FALSE, ids[0]);
    ASSERT_NE(nullptr, probe);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(probe, 0)) << "it runs on meanwhile";

    ASSERT_TRUE(HoldsTheKeyboard(process.id(), kStartMs));
    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(probe, kPatienceMs)) << "no window to ask: ended";
    CloseHandle(probe);
    EXPECT_EQ(0, saver.CountLog("exit ")) << "terminated, not closed";
    EXPECT_FALSE(FileThere(saver.extracted));
    EXPECT_FALSE(FileThere(saver.parameters));
}

TEST(MisbehavingPrograms, A200MegabyteProgramIsExtractedWholeWithoutTheSaverGrowing) {
    constexpr uint32_t kPadding = 200u << 20;
    TestDir dir("large");
    SettleCursor(kCursorX, kCursorY);
    PackagedSaver saver(dir, "Blue Sea");
    uint64_t programBytes = 0;
    ASSERT_TRUE(WritePaddedSaver(saver, kPadding, programBytes));
    RunningProcess process(saver.path, saver.CommandLine("/s"));
    HANDLE handle = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process.id());
    ASSERT_NE(nullptr, handle);
    ASSERT_TRUE(SaverReady(saver)) << "the padded probe runs";
    EXPECT_EQ(programBytes, FileSize(saver.extracted));

    // The last megabyte of the copy, where a lost or misplaced block shows.
    HANDLE file = CreateFileA(saver.extracted.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    std::string tail(1u << 20, '\0');
    LONG high = 0;
    SetFilePointer(file, static_cast<LONG>(programBytes - tail.size()), &high, FILE_BEGIN);
    DWORD got = 0;
    ReadFile(file, &tail[0], static_cast<DWORD>(tail.size()), &got, nullptr);
    CloseHandle(file);
    ASSERT_EQ(tail.size(), got);
    size_t wrong = 0;
    for (size_t i = 0; i < tail.size(); ++i) wrong += tail[i] != PaddingByte(kPadding - tail.size() + i);
    EXPECT_EQ(0u, wrong);

    // The copy goes through a small buffer: the saver's peak working set
    // stays far below the program's size (a whole-file buffer would pass 200 MB).
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    ASSERT_TRUE(GetProcessMemoryInfo(handle, &memory, sizeof memory));
    CloseHandle(handle);
    EXPECT_LT(memory.PeakWorkingSetSize, static_cast<SIZE_T>(64u << 20)) << memory.PeakWorkingSetSize << " bytes";

    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    EXPECT_FALSE(FileThere(saver.extracted));
}

}  // namespace

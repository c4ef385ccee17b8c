// The input watch's hooks never wait for the saver's thread. Windows 10
// 1709 and later remove a low-level hook whose call takes longer than a
// second (LowLevelHooksTimeout) and tell no one; the saver's thread runs at
// normal priority and a busy hosted program may keep it from running for
// that long. Wine removes no hook, so the seam runtime does what Windows
// does (a hook call of over a second takes its hooks off), and stalls its
// thread on request (kSeamStall) in the middle of reading the watch, where
// a preempted thread would be.
#include <gtest/gtest.h>

#include <windows.h>

#include "PackagedSaver.h"
#include "Seams.h"
#include "TestInput.h"
#include "TestProcess.h"

namespace {

constexpr DWORD kStallMs = 1500;  // over the system's limit for a hook call

// A jitter and then a listed key arrive while the saver's thread stands
// still; the key goes to the program, which holds the keyboard, so only the
// watch hears it. Afterwards both are handled: the jitter closes nothing,
// the key hands over. A watch that had waited for the stalled thread would
// have lost its hooks at the jitter, and the key would close the program
// (found by the system's newest input time) or nothing at all.
TEST(WatchStall, InputWhileTheSaversThreadStandsStillIsHandledAfterwards) {
    FullScreenRun run("watchstall");
    run.saver.runtime = SeamRuntimeFile();
    run.saver.trailer.interactiveFlags = OnKey;
    run.saver.trailer.keys[0] = VK_SPACE;
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(SaverReady(run.saver));
    HWND saverWindow = FindVisibleWindow("CSaverWin");
    HWND program = FindVisibleWindow("scrkitProbe");
    ASSERT_TRUE(saverWindow && program);

    ASSERT_TRUE(SendSeam(saverWindow, kSeamStall, kStallMs, kStallInputWaitMs)) << "the stall begins";
    Send({MouseTo(kCursorX + 3, kCursorY + 3)});
    EXPECT_TRUE(InputCameDuringStall(saverWindow)) << "the jitter came while the saver's thread stood still";
    ASSERT_TRUE(SaverResponds(saverWindow));
    ASSERT_TRUE(RunTick(saverWindow));
    ASSERT_TRUE(HandledSoFar(saverWindow));
    EXPECT_TRUE(IsWindow(saverWindow)) << "a jitter of 3 pixels closes nothing";
    EXPECT_EQ(1, SendSeam(saverWindow, kSeamWatchInstalls)) << "the hooks were never installed again";

    ASSERT_TRUE(ProgramInFrontWhileSaverStalls(saverWindow, program, kStallMs));
    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(InputCameDuringStall(saverWindow)) << "the key came while the saver's thread stood still";
    ASSERT_TRUE(run.process().WaitForExit(kPatienceMs)) << "the key ends the saver";
    ASSERT_TRUE(HandledSoFar(program));
    EXPECT_TRUE(IsWindow(program)) << "the listed key hands over";
    EXPECT_EQ(0, run.saver.CountLog("close"));
    EXPECT_TRUE(FileThere(run.saver.extracted));
    EXPECT_TRUE(run.saver.PassedOnAlone(VK_SPACE)) << "the program has the key once";
    run.saver.EndProbes();
}

}  // namespace

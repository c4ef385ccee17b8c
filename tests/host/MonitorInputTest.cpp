// Input on the second monitor of a two-monitor desk (the wine-dual
// environment) ends the saver as the same input on the saver window would:
// the pointer there lies over the black background, not over the saver
// window, and the input comes from the X server as a user's would. The
// program polls every key meanwhile, as games do: the system's key state
// tells no one else of the click.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "PackagedSaver.h"
#include "Seams.h"
#include "TestDir.h"
#include "TestInput.h"
#include "TestProcess.h"
#include "TwoMonitors.h"

namespace {

constexpr int kThereX = 1100, kThereY = 240;  // on the second monitor

struct InputThereCase {
    const char* what;
    const char* xdotool;
    uint32_t interactive;
    bool handsOver;
    int passedKey;  // the code the program then receives as WM_KEYDOWN, 0 for none
};

TEST(TwoMonitorInput, AMoveAClickOrAKeyOnTheSecondMonitorEndsTheSaver) {
    const std::string move = "mousemove " + std::to_string(kThereX + 9) + " " + std::to_string(kThereY);
    const InputThereCase cases[] = {
        {"a move of 9 pixels", move.c_str(), 0, false, 0},
        {"a click", "click 1", 0, false, 0},
        {"a right click", "click 3", 0, false, 0},
        {"a key", "key space", 0, false, 0},
        {"OnMouse: a click hands over", "click 1", OnMouse, true, 0},
        {"OnMouse: a move of 9 pixels hands over", move.c_str(), OnMouse, true, 0},
        {"OnKey: a key hands over and is passed on", "key space", OnKey, true, VK_SPACE},
    };
    TestDir dir("monitorinput");
    for (const InputThereCase& c : cases) {
        SCOPED_TRACE(c.what);
        SettleCursor(kThereX, kThereY);  // where the saver measures moves from
        PackagedSaver saver(dir, "Blue Sea");
        saver.trailer.interactiveFlags = c.interactive;
        saver.Set("User", "SS_User0", "&PollKeys=2");
        ASSERT_TRUE(saver.Write());
        RunningProcess process(saver.path, saver.CommandLine("/s"));
        ASSERT_TRUE(SaverReady(saver));
        HWND program = FindVisibleWindow("scrkitProbe");
        ASSERT_TRUE(XInput(c.xdotool));
        bool ended = process.WaitForExit(kPatienceMs);
        EXPECT_TRUE(ended) << "the input ends the saver";
        if (!ended) {
            saver.EndProbes();
            continue;
        }

        if (c.handsOver) {
            ASSERT_TRUE(HandledSoFar(program));
            EXPECT_TRUE(IsWindow(program)) << "the program runs on";
            EXPECT_TRUE(FileThere(saver.extracted));
        } else {
            EXPECT_TRUE(saver.WaitForLog("exit ", kPatienceMs));
            EXPECT_FALSE(FileThere(saver.extracted));
        }
        EXPECT_TRUE(saver.PassedOnAlone(c.passedKey)) << "only a key passed on reaches the program";
        saver.EndProbes();
    }
    SettleCursor(kCursorX, kCursorY);
}

// Windows removes a low-level hook whose call took longer than
// LowLevelHooksTimeout (at most a second since Windows 10 1709), silently:
// the thread that installed it is never told. Wine removes none, so the
// seam runtime takes its watch's hooks off the same way (kSeamDropWatch).
// Input on the second monitor then still ends the saver: there the
// background window applies the closing rules itself, and a key the program
// takes shows in the system's newest input time, which tells the saver that
// its hooks are gone; it installs them again.
TEST(TwoMonitorInput, WithItsHooksGoneTheSaverStillEndsAndHearsAgain) {
    struct LostWatchCase {
        const char* what;
        const char* xdotool;  // on the second monitor, or null
        bool keyToProgram;    // then a space, typed while the program holds the keyboard
        bool handsOver;
    };
    const std::string move = "mousemove " + std::to_string(kThereX + 9) + " " + std::to_string(kThereY);
    const std::string jitter = "mousemove " + std::to_string(kThereX + 3) + " " + std::to_string(kThereY);
    const LostWatchCase cases[] = {
        {"a move of 9 pixels", move.c_str(), false, false},
        {"a click", "click 1", false, false},
        {"a key the program takes", nullptr, true, false},
        // Only a key the hooks heard as a space hands over: the watch is back.
        {"a jitter, then a listed key the program takes", jitter.c_str(), true, true},
    };
    TestDir dir("lostwatch");
    for (const LostWatchCase& c : cases) {
        SCOPED_TRACE(c.what);
        SettleCursor(kThereX, kThereY);
        PackagedSaver saver(dir, "Blue Sea");
        saver.runtime = SeamRuntimeFile();
        saver.trailer.interactiveFlags = OnKey;
        saver.trailer.keys[0] = VK_SPACE;
        ASSERT_TRUE(saver.Write());
        RunningProcess process(saver.path, saver.CommandLine("/s"));
        ASSERT_TRUE(SaverReady(saver));
        HWND saverWindow = FindVisibleWindow("CSaverWin");
        HWND program = FindVisibleWindow("scrkitProbe");
        ASSERT_EQ(1, SendSeam(saverWindow, kSeamDropWatch)) << "the hooks come off";

        if (c.xdotool) {
            ASSERT_TRUE(XInput(c.xdotool));
        }
        if (c.handsOver) {
            EXPECT_TRUE(WaitUntil([&] { return SendSeam(saverWindow, kSeamWatchInstalls) == 2; }, kPatienceMs))
                << "the hooks are installed again";
            ASSERT_TRUE(HandledSoFar(saverWindow));
            EXPECT_TRUE(IsWindow(saverWindow)) << "a jitter of 3 pixels closes nothing";
        }
        if (c.keyToProgram) {
            ASSERT_TRUE(ProgramInFrontWhileSaverStalls(saverWindow, program, 1500));
            Send(KeyStroke(VK_SPACE));
            EXPECT_TRUE(InputCameDuringStall(saverWindow)) << "the key came while the saver's thread stood still";
        }
        bool ended = process.WaitForExit(kPatienceMs);
        EXPECT_TRUE(ended) << "the input ends the saver";
        if (!ended) {
            saver.EndProbes();
            continue;
        }
        if (c.handsOver) {
            ASSERT_TRUE(HandledSoFar(program));
            EXPECT_TRUE(IsWindow(program)) << "the program runs on";
            EXPECT_EQ(0, saver.CountLog("close"));
        } else {
            EXPECT_TRUE(saver.WaitForLog("exit ", kPatienceMs));
            EXPECT_FALSE(FileThere(saver.extracted));
        }
        EXPECT_TRUE(saver.PassedOnAlone(c.handsOver ? VK_SPACE : 0)) << "only a key passed on reaches the program";
        saver.EndProbes();
    }
    SettleCursor(kCursorX, kCursorY);
}

}  // namespace

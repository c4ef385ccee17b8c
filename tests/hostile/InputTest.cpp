// A hosted program that reads every key and button with GetAsyncKeyState
// every few milliseconds, as games do, takes the system's "pressed since the
// last call" bit before anyone else. The first key or click the user gives
// still ends the saver, every time: while the program runs, while it
// restarts every 300 ms and while it is still starting.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "HostileSaver.h"
#include "PackagedSaver.h"
#include "TestInput.h"
#include "TestProcess.h"

namespace {

constexpr int kRounds = 3;

struct Moment {
    const char* what;
    const char* steering;  // beside the polling
    const char* logged;    // the probe's line that marks the moment; null: the saver is ready
    int occurrence;
    bool busy;  // the input must come while the program is busy starting
};

struct Press {
    const char* what;
    const char* xdotool;      // through the X server, as from the user's hand
    std::vector<INPUT> sent;  // the same through SendInput
};

const Moment kMoments[] = {
    {"the program runs", "", nullptr, 0, false},
    // 300 ms after the saver has found it, so that no start fails on a busy machine.
    {"the program restarts every 300 ms", "&ExitAfter=300&TimedFromTopmost=1", "start ", 4, false},
    // Shown, and then busy loading before it serves its first message: the
    // saver still waits for it to become idle.
    {"the program is still starting", "&BusyAfterWindow=2000", "busy ", 1, true},
};

const Press kPresses[] = {
    {"a key", "key space", KeyStroke(VK_SPACE)},
    {"a click", "click 1", {Button(MOUSEEVENTF_LEFTDOWN), Button(MOUSEEVENTF_LEFTUP)}},
};

TEST(PollingPrograms, TheFirstKeyOrClickEndsTheSaverWhateverTheProgramDoes) {
    TestDir dir("polling");
    for (const Moment& moment : kMoments)
        for (const Press& press : kPresses)
            for (int round = 1; round <= kRounds; ++round) {
                SCOPED_TRACE(std::string(press.what) + " while " + moment.what + ", round " + std::to_string(round));
                SettleCursor(kCursorX, kCursorY);
                PackagedSaver saver(dir, "Blue Sea");
                saver.Set("User", "SS_User0", std::string("&PollKeys=2") + moment.steering);
                ASSERT_TRUE(saver.Write());
                RunningProcess process(saver.path, saver.CommandLine("/s"));
                if (!moment.logged) {
                    ASSERT_TRUE(SaverReady(saver));
                } else {
                    ASSERT_TRUE(saver.WaitForLog(moment.logged, kStartMs, moment.occurrence)) << ReadBytes(saver.log);
                }

                if (moment.busy) {
                    // Wine hands an X event on to the system only once the
                    // thread owning the X window that got it reads its events:
                    // the program's busy thread, or the saver's, which waits
                    // for it. The user's input would so reach the system only
                    // after the program's start; SendInput's reaches it at
                    // once, as the user's does on Windows.
                    Send(press.sent);
                } else {
                    ASSERT_TRUE(XInput(press.xdotool));
                }
                EXPECT_TRUE(process.WaitForExit(kPatienceMs)) << "one input ends the saver";
                EXPECT_TRUE(saver.ProbesEnd());
                if (moment.busy) {
                    // Ended while still busy, or busy until after the input: either way the input came in time.
                    EXPECT_EQ(0, saver.CountLog("busy over input=0")) << "the input came after the program's start";
                }
                EXPECT_FALSE(FileThere(saver.extracted));
                EXPECT_FALSE(FileThere(saver.parameters));
            }
}

}  // namespace

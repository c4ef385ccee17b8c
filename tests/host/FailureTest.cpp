// When the program cannot be started or shows no window in time, the saver
// says so: the display name and the reason scroll across a black screen.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "PackagedSaver.h"
#include "TestInput.h"
#include "TestProcess.h"

namespace {

// White pixels of the failure band near the top of the screen.
int WhitePixelsInBand() {
    int white = 0;
    int width = GetSystemMetrics(SM_CXSCREEN);
    for (int y = 8; y < 40; y += 2)
        for (int x = 0; x < width; x += 3) white += ScreenPixel(x, y) == RGB(255, 255, 255);
    return white;
}

TEST(LaunchFailure, AProgramWithoutAWindowInTimeShowsTheFailureAndIsEndedWithTheSaver) {
    TestDir dir("failure");
    SettleCursor(kCursorX, kCursorY);
    PackagedSaver saver(dir, "Blue Sea");
    // Far beyond the saver's 3-second wait, which it measures itself.
    saver.Set("User", "SS_User0", "&WindowAfter=10000");
    ASSERT_TRUE(saver.Write());
    RunningProcess process(saver.path, saver.CommandLine("/s"));
    ASSERT_TRUE(saver.WaitForLog("start ", kStartMs));

    HWND saverWindow = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            saverWindow = FindVisibleWindow("CSaverWin");
            return saverWindow && !(GetWindowLongA(saverWindow, GWL_EXSTYLE) & WS_EX_LAYERED);
        },
        kStartMs))
        << "the saver window turns opaque for the failure text";
    EXPECT_TRUE(WaitUntil([] { return WhitePixelsInBand() > 20; }, kPatienceMs)) << "the text shows";
    EXPECT_EQ(RGB(0, 0, 0), ScreenPixel(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2));
    // A tick that started the program again would write the next count first.
    ASSERT_TRUE(RunTick(saverWindow));
    EXPECT_EQ("SS_Mode=S&SS_Sound=0&SS_RunCount=1&WindowAfter=10000", ReadBytes(saver.parameters))
        << "no second start is tried";
    EXPECT_EQ(1, saver.CountLog("start "));

    // The program runs on (and opens its window late) until the saver closes;
    // having no window to ask, the saver then ends it.
    std::vector<DWORD> ids = saver.ProbeIds();
    ASSERT_EQ(1u, ids.size());
    HANDLE program = OpenProcess(SYNCHRONIZE, FALSE, ids[0]);
    ASSERT_NE(nullptr, program);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(program, 0));
    // Its late window does not take the keyboard from the failed saver.
    ASSERT_TRUE(saver.WaitForLog("window ", kStartMs));
    int steady = 0;
    ASSERT_TRUE(WaitUntil([&] { return (GetForegroundWindow() == saverWindow ? ++steady : steady = 0) >= 10; },
                          kStartMs));
    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(program, kPatienceMs));
    CloseHandle(program);
    EXPECT_FALSE(FileThere(saver.extracted));
}

TEST(LaunchFailure, BytesThatAreNoProgramShowTheSystemsReason) {
    TestDir dir("noprogram");
    SettleCursor(kCursorX, kCursorY);
    PackagedSaver saver(dir, "Blue Sea");
    saver.program = std::string(4096, 'x');
    ASSERT_TRUE(saver.Write());
    RunningProcess process(saver.path, saver.CommandLine("/s"));
    HWND saverWindow = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            saverWindow = FindVisibleWindow("CSaverWin");
            return saverWindow && !(GetWindowLongA(saverWindow, GWL_EXSTYLE) & WS_EX_LAYERED);
        },
        kStartMs));
    EXPECT_TRUE(WaitUntil([] { return WhitePixelsInBand() > 20; }, kPatienceMs));
    EXPECT_FALSE(FileThere(saver.log)) << "nothing was started";
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == saverWindow; }, kStartMs));
    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    EXPECT_FALSE(FileThere(saver.extracted)) << "the extracted bytes are deleted all the same";
}

}  // namespace

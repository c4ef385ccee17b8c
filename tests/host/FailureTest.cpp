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
    FullScreenRun run("failure");
    PackagedSaver& saver = run.saver;
    // Far beyond the saver's 3-second wait, which it measures itself.
    saver.Set("User", "SS_User0", "&WindowAfter=10000");
    ASSERT_TRUE(run.Start());
    RunningProcess& process = run.process();
    ASSERT_TRUE(saver.WaitForLog("start ", kStartMs));

    HWND saverWindow = OpaqueSaverWindow();
    ASSERT_NE(nullptr, saverWindow) << "the saver window turns opaque for the failure text";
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
    ASSERT_TRUE(
        WaitUntil([&] { return (GetForegroundWindow() == saverWindow ? ++steady : steady = 0) >= 10; }, kStartMs));
    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(program, kPatienceMs));
    CloseHandle(program);
    EXPECT_FALSE(FileThere(saver.extracted));
}

TEST(LaunchFailure, BytesThatAreNoProgramShowTheSystemsReason) {
    FullScreenRun run("noprogram");
    PackagedSaver& saver = run.saver;
    saver.program = std::string(4096, 'x');
    ASSERT_TRUE(run.Start());
    RunningProcess& process = run.process();
    HWND saverWindow = OpaqueSaverWindow();
    ASSERT_NE(nullptr, saverWindow);
    EXPECT_TRUE(WaitUntil([] { return WhitePixelsInBand() > 20; }, kPatienceMs));
    EXPECT_FALSE(FileThere(saver.log)) << "nothing was started";
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == saverWindow; }, kStartMs));
    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    EXPECT_FALSE(FileThere(saver.extracted)) << "the extracted bytes are deleted all the same";
}

// Offsets that do not hold the program inside the file: the copy would stop
// short (or run on into the trailer), and a program that Windows starts all
// the same (it ignores bytes after its image) would run from a file this run
// did not write whole. Nothing is started and nothing is written.
TEST(LaunchFailure, ADamagedPackageStartsNothingAndShowsTheFailure) {
    const struct {
        const char* what;
        int64_t endShift;  // programEnd moved from the file's end by this much
        bool endBelowStart;
    } rows[] = {
        {"program end 100 bytes past the file", 100, false},
        {"program end below its start", 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TestDir dir("damaged");
        SettleCursor(kCursorX, kCursorY);
        PackagedSaver saver(dir, "Blue Sea");
        saver.program += std::string(3 * 8192, 'p');  // the image lies in the blocks a short copy keeps
        ASSERT_TRUE(saver.Write());
        std::string file = ReadBytes(saver.path);
        PackageTrailer trailer = saver.trailer;  // as Write filled it in
        trailer.programEnd =
            row.endBelowStart ? trailer.programOffset - 1 : static_cast<uint32_t>(file.size() + row.endShift);
        uint8_t bytes[kTrailerSize];
        EncodeTrailer(trailer, bytes);
        file.replace(file.size() - kTrailerSize, kTrailerSize, reinterpret_cast<const char*>(bytes), kTrailerSize);
        dir.WriteFile("Blue Sea.scr", file);

        RunningProcess process(saver.path, saver.CommandLine("/s"));
        HWND saverWindow = OpaqueSaverWindow();
        ASSERT_NE(nullptr, saverWindow) << "the failure is shown";
        EXPECT_TRUE(WaitUntil([] { return WhitePixelsInBand() > 20; }, kPatienceMs));
        EXPECT_FALSE(FileThere(saver.log)) << "nothing was started";
        EXPECT_FALSE(FileThere(saver.extracted)) << "nothing was written";
        EXPECT_FALSE(FileThere(saver.parameters));
        ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == saverWindow; }, kStartMs));
        Send(KeyStroke(VK_SPACE));
        EXPECT_TRUE(process.WaitForExit(kPatienceMs));
        saver.EndProbes();
    }
}

}  // namespace

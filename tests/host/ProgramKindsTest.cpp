// Hosted programs of every kind a user may pack: one beside a runtime
// without a package, one that wants the whole screen, one that ignores
// WM_CLOSE, one that starts a copy of itself, one that sends to every window
// while it closes, one whose first window is hidden, and a real program that
// no one here wrote (Wine's clock).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PackagedSaver.h"
#include "TestInput.h"
#include "TestProcess.h"

#ifndef SCRKIT_PACKER
#error SCRKIT_PACKER must name the built packer
#endif

namespace {

// Waits until the saver window has held the foreground for a few ticks.
bool SaverHoldsTheKeyboard() {
    int steady = 0;
    return WaitUntil(
        [&] {
            HWND saverWindow = FindVisibleWindow("CSaverWin");
            steady = saverWindow && GetForegroundWindow() == saverWindow ? steady + 1 : 0;
            return steady >= 10;
        },
        kStartMs);
}

TEST(ProgramKinds, ARuntimeWithoutAPackageRunsTheProgramBesideIt) {
    TestDir dir("beside");
    SettleCursor(kCursorX, kCursorY);
    PackagedSaver saver(dir, "Blue Sea");
    saver.log = dir / "probe.log";  // the probe logs beside itself
    ASSERT_TRUE(CopyFileTo(RuntimeFile(), saver.path));
    ASSERT_TRUE(CopyFileTo(ProbeFile(), dir / "Blue Sea.exe"));
    saver.Set("Settings", "ForceMaximize", "1");  // read from the settings file without a package
    RunningProcess process(saver.path, saver.CommandLine("/s"));
    ASSERT_TRUE(SaverReady(saver));
    EXPECT_EQ(dir / "Blue Sea.exe", saver.LogValue("start ", "exe"));
    EXPECT_EQ(dir.path(), saver.LogValue("start ", "cwd"));
    EXPECT_EQ("7", saver.LogValue("start ", "flags"));
    EXPECT_FALSE(FileThere(saver.extracted)) << "nothing is extracted";
    EXPECT_EQ("SS_Mode=S&SS_Sound=0&SS_RunCount=1", ReadBytes(dir / "Blue Sea.cfg"));

    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    EXPECT_TRUE(saver.WaitForLog("exit ", kPatienceMs));
    EXPECT_TRUE(FileThere(dir / "Blue Sea.cfg")) << "the program's own files stay";
    EXPECT_TRUE(FileThere(dir / "Blue Sea.exe"));
}

TEST(ProgramKinds, ForceMaximizeGivesTheProgramTheWholeScreen) {
    FullScreenRun run("maximize");
    PackagedSaver& saver = run.saver;
    saver.trailer.settingsFlags = ForceMaximize;
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(SaverReady(saver));
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_EQ("7", saver.LogValue("start ", "flags"));
    EXPECT_EQ(std::to_string(SW_MAXIMIZE), saver.LogValue("start ", "show"));
    EXPECT_EQ("0,0", saver.LogValue("start ", "pos"));
    EXPECT_EQ(std::to_string(width) + "x" + std::to_string(height), saver.LogValue("start ", "size"));
    RECT rect;
    GetWindowRect(FindVisibleWindow("scrkitProbe"), &rect);
    EXPECT_EQ(0, rect.left);
    EXPECT_EQ(0, rect.top);
    EXPECT_EQ(width, rect.right);
    EXPECT_EQ(height, rect.bottom);
    EXPECT_TRUE(run.EndsOnAKey());
}

// Asked to close, it stays: after the saver's 2-second wait it is ended, so
// that it neither stays topmost over the desktop nor holds its files.
TEST(ProgramKinds, AProgramThatIgnoresCloseIsEndedAfterTheWaitAndItsFilesDeleted) {
    FullScreenRun run("ignoreclose", "&IgnoreClose=1");
    PackagedSaver& saver = run.saver;
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(SaverReady(saver));
    std::vector<DWORD> ids = saver.ProbeIds();
    ASSERT_EQ(1u, ids.size());
    HANDLE probe = OpenProcess(SYNCHRONIZE, FALSE, ids[0]);
    ASSERT_NE(nullptr, probe);
    // The saver gives up after its 2-second wait; it ended the program
    // first, so that the files could be deleted before its own end.
    EXPECT_TRUE(run.EndsOnAKey());
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(probe, kPatienceMs));
    CloseHandle(probe);
    EXPECT_TRUE(saver.WaitForLog("close", kPatienceMs)) << "it was asked first";
    EXPECT_EQ(0, saver.CountLog("exit ")) << "it never closed by itself";
}

// Many programs start copies of themselves or helpers. The copy runs the
// same program file and so keeps it from being deleted: the saver ends the
// program and all it started before it deletes the files.
TEST(ProgramKinds, AKeyEndsTheProgramAndTheCopyItStartedAndDeletesTheirFile) {
    FullScreenRun run("childcopy", "&ChildCopy=1");
    PackagedSaver& saver = run.saver;
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(SaverReady(saver));
    ASSERT_TRUE(saver.WaitForLog("child ", kPatienceMs));
    const DWORD childId = strtoul(saver.LogValue("child ", "pid").c_str(), nullptr, 10);
    ASSERT_NE(0u, childId) << "the copy started";
    HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, childId);
    ASSERT_NE(nullptr, child);

    EXPECT_TRUE(run.EndsOnAKey());
    EXPECT_TRUE(saver.ProbesEnd());
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(child, kPatienceMs)) << "the copy runs on";
    CloseHandle(child);
    EXPECT_EQ(1, saver.CountLog("exit ")) << "the program closed when asked";
}

// A program whose end sends to every top-level window (a broadcast, a
// changed system setting announced to all) waits until each has answered,
// the saver's among them: the saver answers while it waits for the program,
// which so closes by itself instead of being ended after the wait.
TEST(ProgramKinds, AProgramThatSendsToEveryWindowWhileItClosesEndsByItself) {
    FullScreenRun run("broadcast", "&BroadcastOnClose=1");
    PackagedSaver& saver = run.saver;
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(SaverReady(saver));

    EXPECT_TRUE(run.EndsOnAKey());
    EXPECT_TRUE(saver.ProbesEnd());
    EXPECT_EQ(1, saver.CountLog("close"));
    EXPECT_EQ(1, saver.CountLog("broadcast")) << "every window answered";
    EXPECT_EQ(1, saver.CountLog("exit code=0")) << "it closed by itself";
}

// A program whose first top-level window is not yet the one it shows: a
// hidden helper made before it, or its window kept hidden while the program
// is idle and shown only after the saver's 3-second wait. Either way the
// saver keeps the window the program shows: topmost, below the saver window
// (no failure text), and asked to close at the end.
// A top-level window of the class, visible or not, of the process that owns window.
HWND WindowOfTheSameProcess(HWND window, const char* className) {
    DWORD process = 0, owner = 0;
    GetWindowThreadProcessId(window, &process);
    for (HWND w = FindWindowExA(nullptr, nullptr, className, nullptr); w;
         w = FindWindowExA(nullptr, w, className, nullptr))
        if (GetWindowThreadProcessId(w, &owner) && owner == process) return w;
    return nullptr;
}

// The next visible window below this one in the Z order.
HWND VisibleWindowBelow(HWND window) {
    HWND below = GetWindow(window, GW_HWNDNEXT);
    while (below && !IsWindowVisible(below)) below = GetWindow(below, GW_HWNDNEXT);
    return below;
}

TEST(ProgramKinds, TheWindowTheProgramShowsIsKeptThoughItsFirstWindowIsHidden) {
    struct Case {
        const char* steering;
        bool helper;  // a hidden window of the program's, made before the one it shows
    };
    const Case cases[] = {{"&HiddenFirst=1", true}, {"&ShowAfter=4000", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steering);
        FullScreenRun run("hiddenwindow", c.steering);
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(SaverReady(run.saver));
        HWND saverWindow = FindVisibleWindow("CSaverWin");
        HWND shown = FindVisibleWindow("scrkitProbe");
        ASSERT_NE(nullptr, shown);
        EXPECT_TRUE(GetWindowLongA(saverWindow, GWL_EXSTYLE) & WS_EX_LAYERED) << "the failure text shows";
        EXPECT_TRUE(GetWindowLongA(shown, GWL_EXSTYLE) & WS_EX_TOPMOST) << "the shown window is topmost";
        EXPECT_EQ(shown, VisibleWindowBelow(saverWindow)) << "the shown window lies just below the saver window";
        HWND hidden = WindowOfTheSameProcess(shown, "scrkitProbeHidden");
        EXPECT_EQ(c.helper, hidden != nullptr) << "the program's hidden window";
        if (hidden) {
            EXPECT_FALSE(GetWindowLongA(hidden, GWL_EXSTYLE) & WS_EX_TOPMOST) << "the helper was taken";
        }
        EXPECT_TRUE(run.EndsOnAKey());
        EXPECT_TRUE(run.saver.WaitForLog("close", kPatienceMs)) << "the shown window was not asked to close";
        EXPECT_TRUE(run.saver.WaitForLog("exit ", kPatienceMs));
    }
}

// Wine's clock, from the Wine that runs this test: its builtin programs lie in
// the i386-windows folder of the folder it names in WINEDLLDIR0 (as an NT path,
// \??\Z:\usr\lib\i386-linux-gnu\wine); empty when there is none.
std::string WineClock() {
    for (int i = 0; i < 10; ++i) {
        char name[16], dir[MAX_PATH] = "";
        snprintf(name, sizeof name, "WINEDLLDIR%d", i);
        DWORD length = GetEnvironmentVariableA(name, dir, sizeof dir);
        if (length == 0 || length >= sizeof dir) continue;
        std::string folder = dir;
        if (folder.rfind("\\??\\", 0) == 0) folder.erase(0, 4);
        for (const char* place : {"\\i386-windows\\clock.exe", "\\clock.exe"})
            if (FileThere(folder + place)) return folder + place;
    }
    return "";
}

TEST(ProgramKinds, WinesClockPackedWithThePackerRunsAsTheSaver) {
    const std::string clock = WineClock();
    ASSERT_FALSE(clock.empty()) << "no clock.exe in the folders Wine names in WINEDLLDIR0...: install wine32";
    TestDir dir("clock");
    SettleCursor(kCursorX, kCursorY);
    PackagedSaver saver(dir, "Clock Saver");
    std::string packer = WindowsPath(SCRKIT_PACKER);
    ProcessResult packed = RunProcess(packer,
                                      "\"" + packer + "\" pack --runtime \"" + RuntimeFile() + "\" --program \"" +
                                          clock + "\" --force-maximize -o \"" + saver.path + "\"",
                                      kPatienceMs);
    ASSERT_TRUE(packed.exited) << packed.output;
    ASSERT_EQ(0u, packed.exitCode) << packed.output;

    RunningProcess process(saver.path, saver.CommandLine("/s"));
    HWND clockWindow = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (clockWindow = FindVisibleWindow("CLClass")) != nullptr; }, kStartMs));
    ASSERT_TRUE(SaverHoldsTheKeyboard());
    RECT rect;
    GetWindowRect(clockWindow, &rect);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), rect.right - rect.left) << "maximised over the screen";
    EXPECT_TRUE(FileThere(saver.extracted));

    Send(KeyStroke('K'));
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    EXPECT_TRUE(WaitUntil([] { return FindVisibleWindow("CLClass") == nullptr; }, kPatienceMs)) << "the clock closed";
    EXPECT_FALSE(FileThere(saver.extracted));
    EXPECT_FALSE(FileThere(saver.parameters));
}

}  // namespace

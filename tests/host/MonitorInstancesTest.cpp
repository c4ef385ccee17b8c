// The program on every monitor of the two-monitor display (the primary
// 800 x 600 at 0,0, a second of 640 x 480 to its right): one instance per
// monitor (each), one window over both (span), and the primary alone as
// before.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FolderSaver.h"
#include "PackagedSaver.h"
#include "TestDir.h"
#include "TestInput.h"
#include "TestProcess.h"
#include "TwoMonitors.h"

#ifndef SCRKIT_MARKER
#error SCRKIT_MARKER must name the built marker program
#endif

namespace {

const std::string kPrimaryPieces = "&SS_Monitor=1&SS_Rect=0,0,800,600";
const std::string kSecondPieces = "&SS_Monitor=2&SS_Rect=800,0,1440,480";

std::vector<RECT> RectsOf(const std::vector<HWND>& windows) {
    std::vector<RECT> rects;
    for (HWND window : windows) rects.push_back(WindowRect(window));
    return rects;
}

std::string Describe(const std::vector<HWND>& windows) {
    std::string text;
    for (const RECT& r : RectsOf(windows)) text += "[" + Describe(r) + "] ";
    return text.empty() ? "no window" : text;
}

// The probes' windows lie exactly on these areas, one each.
bool ProbesExactlyOn(const std::vector<RECT>& areas) {
    std::vector<HWND> windows = VisibleWindowsOf("scrkitProbe");
    if (windows.size() != areas.size()) return false;
    for (const RECT& area : areas) {
        auto on = [&](HWND w) { return SameRect(area, WindowRect(w)); };
        if (std::none_of(windows.begin(), windows.end(), on)) return false;
    }
    return true;
}

// The probe's colour, as the screen shows it under the saver window's almost
// transparent layer (alpha 1 of 255) on the primary.
bool ProbeColour(COLORREF c) { return GetRValue(c) <= 0x08 && GetGValue(c) >= 0xBF && GetBValue(c) <= 0x08; }

RECT ClientOnScreen(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return client;
}

// How many points of the area the program does not show: the area within
// the client area of the probe's window that lies over most of it (the
// window's frame and caption are the probe's own business).
int PointsWithoutTheProgram(const RECT& area) {
    const int all = static_cast<int>(PointsOf(area).size());
    for (HWND window : VisibleWindowsOf("scrkitProbe")) {
        RECT shown{}, client = ClientOnScreen(window);
        if (!IntersectRect(&shown, &client, &area)) continue;
        if ((shown.right - shown.left) * 10 < (area.right - area.left) * 9 ||
            (shown.bottom - shown.top) * 10 < (area.bottom - area.top) * 8)
            continue;
        int missing = 0;
        for (const POINT& p : PointsOf(shown)) missing += !ProbeColour(ScreenPixel(p.x, p.y));
        return missing;
    }
    return all;
}

class MonitorInstances : public ::testing::Test {
protected:
    // What a crashed earlier run left goes first (the blocking folder of a
    // failed start among it), and goes again however this test ends.
    void SetUp() override {
        SettleCursor(kCursorX, kCursorY);
        RemoveLeftovers();
    }
    void TearDown() override { RemoveLeftovers(); }
    static void RemoveLeftovers() {
        const std::string program = TempFile("Blue Sea.m2.dat");
        RemoveDirectoryA(program.c_str());
        DeleteFileA(program.c_str());
        DeleteFileA(TempFile("Blue Sea.m2.cfg").c_str());
    }

    bool Start(PackagedSaver& run) {
        if (!run.Write()) return false;
        process = std::make_unique<RunningProcess>(run.path, run.CommandLine("/s"));
        return process->started() && SaverReady(run);
    }
    // The files of the instance beside the primary's, in the temp folder.
    static std::string SecondProgram(const PackagedSaver& run) { return TempFile(run.name + ".m2.dat"); }
    static std::string SecondParameters(const PackagedSaver& run) { return TempFile(run.name + ".m2.cfg"); }
    static std::string TempFile(const std::string& name) {
        char temp[MAX_PATH] = "";
        GetTempPathA(MAX_PATH, temp);
        return temp + name;
    }

    // A key ends the saver with every instance, and nothing of theirs stays in the temp folder.
    void EndsOnAKeyLeavingNothing(const PackagedSaver& run) {
        Send(KeyStroke(VK_SPACE));
        ASSERT_TRUE(process->WaitForExit(kPatienceMs));
        EXPECT_TRUE(run.ProbesEnd());
        EXPECT_TRUE(VisibleWindowsOf("scrkitProbe").empty()) << Describe(VisibleWindowsOf("scrkitProbe"));
        for (const std::string& file : {run.extracted, run.parameters, SecondProgram(run), SecondParameters(run)})
            EXPECT_FALSE(FileThere(file)) << file << " stayed";
    }

    TestDir dir{"instances"};
    std::unique_ptr<RunningProcess> process;
};

TEST_F(MonitorInstances, EachPutsAnInstanceExactlyOnEveryMonitorWithItsOwnText) {
    PackagedSaver saver(dir, "Blue Sea");
    saver.trailer.settingsFlags = ForceMaximize | MonitorsEach;
    saver.Set("Screensaver", "Sound", "1");  // once: the primary alone may sound
    ASSERT_TRUE(Start(saver));
    ASSERT_TRUE(WaitUntil(
        [] {
            return ProbesExactlyOn({kPrimary, kSecond});
        },
        kStartMs))
        << Describe(VisibleWindowsOf("scrkitProbe"));

    // Each read its own text, from a file only it reads.
    EXPECT_TRUE(saver.WaitForLog("cfgtext SS_Mode=S&SS_Sound=1&SS_RunCount=1" + kPrimaryPieces, kStartMs));
    EXPECT_TRUE(saver.WaitForLog("cfgtext SS_Mode=S&SS_Sound=2&SS_RunCount=1" + kSecondPieces, kStartMs));
    EXPECT_EQ(2, saver.CountLog("start "));
    EXPECT_EQ("SS_Mode=S&SS_Sound=1&SS_RunCount=1" + kPrimaryPieces, ReadBytes(saver.parameters));
    EXPECT_EQ("SS_Mode=S&SS_Sound=2&SS_RunCount=1" + kSecondPieces, ReadBytes(SecondParameters(saver)));
    // Each started at its monitor's place and size.
    EXPECT_EQ("0,0", saver.LogValue("start ", "pos", 1));
    EXPECT_EQ("800x600", saver.LogValue("start ", "size", 1));
    EXPECT_EQ("800,0", saver.LogValue("start ", "pos", 2));
    EXPECT_EQ("640x480", saver.LogValue("start ", "size", 2));

    // Each topmost, above the black background.
    for (HWND window : VisibleWindowsOf("scrkitProbe"))
        EXPECT_TRUE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) << Describe(WindowRect(window));
    // The user sees the program on both monitors.
    EXPECT_TRUE(WaitUntil([] { return PointsWithoutTheProgram(kSecond) == 0; }, kPatienceMs))
        << PointsWithoutTheProgram(kSecond) << " points of the second monitor do not show the program";
    EXPECT_TRUE(WaitUntil([] { return PointsWithoutTheProgram(kPrimary) == 0; }, kPatienceMs))
        << PointsWithoutTheProgram(kPrimary) << " points of the primary do not show the program";
    EndsOnAKeyLeavingNothing(saver);
}

// Without ForceMaximize each window keeps the size its program chose, and
// lies on its own monitor where the primary's lies on the primary.
TEST_F(MonitorInstances, EachMovesAWindowOfTheProgramsOwnSizeOntoItsMonitor) {
    PackagedSaver saver(dir, "Blue Sea");
    saver.trailer.settingsFlags = MonitorsEach;
    ASSERT_TRUE(Start(saver));
    std::vector<HWND> windows;
    ASSERT_TRUE(WaitUntil(
        [&] {
            windows = VisibleWindowsOf("scrkitProbe");
            return windows.size() == 2 && OnThePrimary(windows[0]) != OnThePrimary(windows[1]);
        },
        kStartMs))
        << Describe(VisibleWindowsOf("scrkitProbe"));
    RECT primary = WindowRect(windows[0]), second = WindowRect(windows[1]);
    if (!OnThePrimary(windows[0])) std::swap(primary, second);
    EXPECT_EQ(primary.left + kSecond.left, second.left) << Describe(primary) << " " << Describe(second);
    EXPECT_EQ(primary.top + kSecond.top, second.top);
    EXPECT_EQ(primary.right - primary.left, second.right - second.left);
    EXPECT_EQ(primary.bottom - primary.top, second.bottom - second.top);
    EXPECT_EQ("0", saver.LogValue("start ", "flags", 2)) << "the program chooses its own window";
    EndsOnAKeyLeavingNothing(saver);
}

TEST_F(MonitorInstances, EachRestartsEveryInstanceWithItsOwnRunCount) {
    PackagedSaver saver(dir, "Blue Sea");
    saver.trailer.settingsFlags = ForceMaximize | MonitorsEach;
    saver.Set("User", "SS_User0", "&ExitAfter=300&TimedFromTopmost=1&TimedRuns=1");
    ASSERT_TRUE(Start(saver));
    const std::string steering = "&ExitAfter=300&TimedFromTopmost=1&TimedRuns=1";
    EXPECT_TRUE(saver.WaitForLog("cfgtext SS_Mode=S&SS_Sound=0&SS_RunCount=2" + steering + kPrimaryPieces, kStartMs));
    EXPECT_TRUE(saver.WaitForLog("cfgtext SS_Mode=S&SS_Sound=2&SS_RunCount=2" + steering + kSecondPieces, kStartMs));
    EXPECT_TRUE(WaitUntil(
        [] {
            return ProbesExactlyOn({kPrimary, kSecond});
        },
        kStartMs))
        << Describe(VisibleWindowsOf("scrkitProbe"));
    EXPECT_EQ(4, saver.CountLog("start "));
    EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), process->ExitCode());
    EndsOnAKeyLeavingNothing(saver);
}

TEST_F(MonitorInstances, SpanPutsOneWindowOverBothMonitors) {
    PackagedSaver saver(dir, "Blue Sea");
    saver.trailer.settingsFlags = MonitorsSpan;  // placed by the saver without ForceMaximize too
    ASSERT_TRUE(Start(saver));
    ASSERT_TRUE(WaitUntil([] { return ProbesExactlyOn({kVirtualScreen}); }, kStartMs))
        << Describe(VisibleWindowsOf("scrkitProbe"));
    EXPECT_EQ("SS_Mode=S&SS_Sound=0&SS_RunCount=1" + kPrimaryPieces + "&SS_Virtual=0,0,1440,600",
              ReadBytes(saver.parameters));
    EXPECT_EQ("0,0", saver.LogValue("start ", "pos"));
    EXPECT_EQ("1440x600", saver.LogValue("start ", "size"));
    EXPECT_EQ(1, saver.CountLog("start "));
    EXPECT_TRUE(WaitUntil([] { return PointsWithoutTheProgram(kSecond) == 0; }, kPatienceMs))
        << PointsWithoutTheProgram(kSecond) << " points of the second monitor do not show the program";
    EndsOnAKeyLeavingNothing(saver);
}

TEST_F(MonitorInstances, PrimaryIsTheOneProgramWithTheTextAsBefore) {
    PackagedSaver saver(dir, "Blue Sea");
    saver.trailer.settingsFlags = ForceMaximize;
    ASSERT_TRUE(Start(saver));
    ASSERT_TRUE(WaitUntil([] { return ProbesExactlyOn({kPrimary}); }, kStartMs))
        << Describe(VisibleWindowsOf("scrkitProbe"));
    EXPECT_EQ("SS_Mode=S&SS_Sound=0&SS_RunCount=1", ReadBytes(saver.parameters));
    EXPECT_EQ(1, saver.CountLog("start "));
    EXPECT_FALSE(FileThere(SecondProgram(saver)));
    EXPECT_TRUE(WaitUntil([] { return PointsNotShowing(RGB(0, 0, 0), kSecond) == 0; }, kPatienceMs))
        << PointsNotShowing(RGB(0, 0, 0), kSecond) << " points of the second monitor are not black";
    EndsOnAKeyLeavingNothing(saver);
}

// A folder program's other instance runs from a name of its own inside the
// folder, beside the files it shares with the primary's, and goes with it.
TEST_F(MonitorInstances, EachRunsAFolderProgramTwiceFromItsOneFolder) {
    FolderSaver run("instancesfolder");
    run.saver.trailer.settingsFlags |= ForceMaximize | MonitorsEach;
    ASSERT_TRUE(run.Write());
    process = std::make_unique<RunningProcess>(run.saver.path, run.saver.CommandLine("/s"));
    ASSERT_TRUE(process->started());
    ASSERT_TRUE(WaitUntil(
        [] {
            return ProbesExactlyOn({kPrimary, kSecond});
        },
        kStartMs))
        << Describe(VisibleWindowsOf("scrkitProbe"));
    const std::string bin = run.folder + "\\bin";
    EXPECT_EQ(bin + "\\probe.exe", run.saver.LogValue("start ", "exe", 1));
    EXPECT_EQ(bin + "\\probe.m2.exe", run.saver.LogValue("start ", "exe", 2));
    EXPECT_EQ(bin, run.saver.LogValue("start ", "cwd", 2)) << "among the folder's files";
    EXPECT_EQ("SS_Mode=S&SS_Sound=2&SS_RunCount=1&ProbeLog=" + run.saver.log + kSecondPieces,
              ReadBytes(bin + "\\probe.m2.cfg"));
    EXPECT_EQ(std::string(5000, 'd'), ReadBytes(bin + "\\helper.dll")) << "one copy of the folder";

    Send(KeyStroke(VK_SPACE));
    ASSERT_TRUE(process->WaitForExit(kPatienceMs));
    EXPECT_TRUE(run.saver.ProbesEnd());
    EXPECT_FALSE(FolderThere(run.folder)) << "the folder is deleted with all in it";
}

// The hand-over is the primary's: the user steps into the program there.
TEST_F(MonitorInstances, AHandOverKeepsThePrimarysInstanceAndEndsTheOthers) {
    PackagedSaver saver(dir, "Blue Sea");
    saver.trailer.settingsFlags = ForceMaximize | MonitorsEach;
    saver.trailer.interactiveFlags = OnKey;
    ASSERT_TRUE(Start(saver));
    ASSERT_TRUE(WaitUntil(
        [] {
            return ProbesExactlyOn({kPrimary, kSecond});
        },
        kStartMs))
        << Describe(VisibleWindowsOf("scrkitProbe"));
    Send(KeyStroke('Q'));
    ASSERT_TRUE(process->WaitForExit(kPatienceMs));
    EXPECT_TRUE(WaitUntil([] { return ProbesExactlyOn({kPrimary}); }, kPatienceMs))
        << Describe(VisibleWindowsOf("scrkitProbe"));
    HWND program = FindVisibleWindow("scrkitProbe");
    EXPECT_EQ(program, GetForegroundWindow());
    EXPECT_FALSE(FileThere(SecondParameters(saver))) << "the ended instance's text stayed";
    saver.EndProbes();
    DeleteFileA(SecondProgram(saver).c_str());  // held with the primary's file: it stays with it
}

// The Execute command's notice replaces the saver: no instance stays above
// what the command opened, on any monitor.
TEST_F(MonitorInstances, TheExecuteCommandEndsEveryInstance) {
    const std::string marker = dir / "marker.exe";
    ASSERT_TRUE(CopyFileTo(WindowsPath(SCRKIT_MARKER), marker));
    PackagedSaver saver(dir, "Blue Sea");
    saver.trailer.settingsFlags = ForceMaximize | MonitorsEach;
    saver.trailer.executeKey = 'E';
    std::memset(saver.trailer.executeCommand, 0, sizeof saver.trailer.executeCommand);
    std::memcpy(saver.trailer.executeCommand, marker.data(), marker.size());
    ASSERT_TRUE(Start(saver));
    ASSERT_TRUE(WaitUntil(
        [] {
            return ProbesExactlyOn({kPrimary, kSecond});
        },
        kStartMs))
        << Describe(VisibleWindowsOf("scrkitProbe"));

    Send(KeyStroke('E'));
    ASSERT_TRUE(
        WaitUntil([&] { return FindProcessWindow(process->id(), "#32770", "Blue Sea") != nullptr; }, kPatienceMs))
        << "no notice";
    EXPECT_TRUE(saver.ProbesEnd());
    EXPECT_TRUE(VisibleWindowsOf("scrkitProbe").empty()) << Describe(VisibleWindowsOf("scrkitProbe"));
    EXPECT_FALSE(FileThere(SecondProgram(saver)));
    EXPECT_FALSE(FileThere(SecondParameters(saver)));
}

// Killed (as a crash ends it), the saver has no chance to close anything:
// every instance is in a job that the system ends with the saver's process.
TEST_F(MonitorInstances, AKilledSaverTakesEveryInstanceWithIt) {
    PackagedSaver saver(dir, "Blue Sea");
    saver.trailer.settingsFlags = ForceMaximize | MonitorsEach;
    ASSERT_TRUE(Start(saver));
    ASSERT_TRUE(WaitUntil(
        [] {
            return ProbesExactlyOn({kPrimary, kSecond});
        },
        kStartMs))
        << Describe(VisibleWindowsOf("scrkitProbe"));
    std::vector<HANDLE> probes;
    for (DWORD id : saver.ProbeIds()) probes.push_back(OpenProcess(SYNCHRONIZE, FALSE, id));
    ASSERT_EQ(2u, probes.size());

    HANDLE handle = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process->id());
    ASSERT_NE(nullptr, handle);
    ASSERT_TRUE(TerminateProcess(handle, 1));
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(handle, kPatienceMs));
    CloseHandle(handle);
    for (HANDLE probe : probes) {
        ASSERT_NE(nullptr, probe);
        EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(probe, kPatienceMs)) << "an instance runs on";
        CloseHandle(probe);
    }
    EXPECT_EQ(0, saver.CountLog("close")) << "ended by the system, not asked";
    DeleteFileA(SecondProgram(saver).c_str());  // what a killed saver leaves, its next run reclaims
    DeleteFileA(SecondParameters(saver).c_str());
}

// A preview shows one program in its pane, with the text it always had.
TEST_F(MonitorInstances, APreviewIsTheSameForEveryChoice) {
    WNDCLASSA paneClass{};
    paneClass.lpfnWndProc = DefWindowProcA;
    paneClass.hInstance = GetModuleHandleA(nullptr);
    paneClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    paneClass.lpszClassName = "scrkitInstancesPane";
    RegisterClassA(&paneClass);
    for (uint32_t choice : {static_cast<uint32_t>(MonitorsEach), static_cast<uint32_t>(MonitorsSpan)}) {
        SCOPED_TRACE(choice);
        HWND pane = CreateWindowExA(0, "scrkitInstancesPane", "", WS_POPUP | WS_VISIBLE, 300, 200, 152, 112, nullptr,
                                    nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(nullptr, pane);
        PackagedSaver saver(dir, "Blue Sea");
        saver.trailer.settingsFlags = RunPreview | ForceMaximize | choice;
        ASSERT_TRUE(saver.Write());
        RunningProcess preview(saver.path,
                               saver.CommandLine("/p " + std::to_string(reinterpret_cast<uintptr_t>(pane))));
        ASSERT_TRUE(saver.WaitForLog("window ", kStartMs));
        EXPECT_EQ("SS_Mode=P&SS_Sound=2&SS_RunCount=1", saver.LogValue("cfgtext ", ""));
        EXPECT_EQ("152x112", saver.LogValue("start ", "size"));
        EXPECT_EQ(1, saver.CountLog("start "));
        EXPECT_FALSE(FileThere(SecondProgram(saver)));
        DestroyWindow(pane);
        EXPECT_TRUE(preview.WaitForExit(kPatienceMs));
        saver.EndProbes();  // a preview's pane takes the saver, not what runs without it
    }
}

// An instance that cannot start leaves its monitor black; the failure text
// is the primary's alone, and the primary's instance runs on.
TEST_F(MonitorInstances, AMonitorWhoseInstanceCannotStartStaysBlack) {
    PackagedSaver saver(dir, "Blue Sea");
    saver.trailer.settingsFlags = ForceMaximize | MonitorsEach;
    const std::string blocked = SecondProgram(saver);
    ASSERT_TRUE(CreateDirectoryA(blocked.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(Start(saver));
    ASSERT_TRUE(WaitUntil([] { return ProbesExactlyOn({kPrimary}); }, kStartMs))
        << Describe(VisibleWindowsOf("scrkitProbe"));
    EXPECT_TRUE(WaitUntil([] { return PointsNotShowing(RGB(0, 0, 0), kSecond) == 0; }, kPatienceMs))
        << PointsNotShowing(RGB(0, 0, 0), kSecond) << " points of the second monitor are not black";
    EXPECT_TRUE(WaitUntil([] { return PointsWithoutTheProgram(kPrimary) == 0; }, kPatienceMs))
        << "the primary does not show the program (a failure text?)";
    EXPECT_EQ(1, saver.CountLog("start "));
    Send(KeyStroke(VK_SPACE));
    ASSERT_TRUE(process->WaitForExit(kPatienceMs));
    EXPECT_TRUE(saver.ProbesEnd());
    EXPECT_FALSE(FileThere(saver.extracted));
}

// The primary's instance that fails shows the failure text there; the other
// monitors keep their instances.
TEST_F(MonitorInstances, ThePrimarysFailureShowsOnThePrimaryAlone) {
    PackagedSaver saver(dir, "Blue Sea");
    saver.trailer.settingsFlags = ForceMaximize | MonitorsEach;
    saver.Set("User", "SS_User0", "&NoWindowOnMonitor=1");
    if (!saver.Write()) FAIL() << "no saver";
    process = std::make_unique<RunningProcess>(saver.path, saver.CommandLine("/s"));
    ASSERT_TRUE(process->started());
    // No window of the primary's instance: the saver window turns opaque for the failure text.
    ASSERT_TRUE(WaitUntil(
        [] {
            HWND saverWindow = FindVisibleWindow("CSaverWin");
            return saverWindow && !(GetWindowLongA(saverWindow, GWL_EXSTYLE) & WS_EX_LAYERED);
        },
        2 * kStartMs))
        << "no failure shown";
    EXPECT_TRUE(WaitUntil([] { return ProbesExactlyOn({kSecond}); }, kStartMs))
        << Describe(VisibleWindowsOf("scrkitProbe"));
    EXPECT_TRUE(WaitUntil([] { return PointsWithoutTheProgram(kSecond) == 0; }, kPatienceMs))
        << PointsWithoutTheProgram(kSecond) << " points of the second monitor do not show the program";
    EXPECT_TRUE(SameRect(kPrimary, WindowRect(FindVisibleWindow("CSaverWin"))));
    EXPECT_EQ(2, saver.CountLog("start "));
    EndsOnAKeyLeavingNothing(saver);
}

// A monitor given another mode while the saver runs: its instance is placed
// again, or in span the one window over both.
TEST_F(MonitorInstances, AChangedMonitorGetsItsInstancePlacedAgain) {
    constexpr RECT kLargerSecond{800, 0, 1600, 600};
    // Where the mode change leaves the pointer (see MonitorsTest): no move ends the saver.
    SettleCursor(799, 300);
    const struct {
        const char* what;
        uint32_t flags;
        std::vector<RECT> before, after;
    } rows[] = {
        {"each", ForceMaximize | MonitorsEach, {kPrimary, kSecond}, {kPrimary, kLargerSecond}},
        {"span", MonitorsSpan, {kVirtualScreen}, {RECT{0, 0, 1600, 600}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        PackagedSaver saver(dir, "Blue Sea");
        saver.trailer.settingsFlags = row.flags;
        ASSERT_TRUE(Start(saver));
        ASSERT_TRUE(WaitUntil([&] { return ProbesExactlyOn(row.before); }, kStartMs))
            << Describe(VisibleWindowsOf("scrkitProbe"));
        {
            MonitorMode larger(false, 800, 600);
            ASSERT_TRUE(larger.changed());
            EXPECT_TRUE(WaitUntil([&] { return ProbesExactlyOn(row.after); }, kPatienceMs))
                << Describe(VisibleWindowsOf("scrkitProbe"));
            EXPECT_TRUE(WaitUntil([&] { return PointsWithoutTheProgram(kLargerSecond) == 0; }, kPatienceMs))
                << PointsWithoutTheProgram(kLargerSecond) << " points of the larger monitor do not show it";
            EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), process->ExitCode()) << "the change ended the saver";
        }
        EXPECT_TRUE(WaitUntil([&] { return ProbesExactlyOn(row.before); }, kPatienceMs))
            << "back: " << Describe(VisibleWindowsOf("scrkitProbe"));
        EXPECT_EQ(row.before.size(), static_cast<size_t>(saver.CountLog("start "))) << "an instance started again";
        EndsOnAKeyLeavingNothing(saver);
        SettleCursor(799, 300);
    }
    SettleCursor(kCursorX, kCursorY);
}

// A monitor taken off while the saver runs loses its instance (or the span
// window shrinks to what is left); put back, it gets a new instance, started
// afresh, or the window covers it again.
TEST_F(MonitorInstances, AMonitorRemovedAndAddedLosesAndGetsItsInstance) {
    SettleCursor(400, 300);
    const struct {
        const char* what;
        uint32_t flags;
        std::vector<RECT> both, primaryAlone;
        int startsAtTheEnd;
    } rows[] = {
        {"each", ForceMaximize | MonitorsEach, {kPrimary, kSecond}, {kPrimary}, 3},
        {"span", MonitorsSpan, {kVirtualScreen}, {kPrimary}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        PackagedSaver saver(dir, "Blue Sea");
        saver.trailer.settingsFlags = row.flags;
        ASSERT_TRUE(Start(saver));
        ASSERT_TRUE(WaitUntil([&] { return ProbesExactlyOn(row.both); }, kStartMs))
            << Describe(VisibleWindowsOf("scrkitProbe"));
        {
            SecondMonitorDetached unplugged;
            ASSERT_TRUE(unplugged.detached());
            ASSERT_EQ(1, GetSystemMetrics(SM_CMONITORS));
            EXPECT_TRUE(WaitUntil([&] { return ProbesExactlyOn(row.primaryAlone); }, kPatienceMs))
                << Describe(VisibleWindowsOf("scrkitProbe"));
            EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), process->ExitCode()) << "the change ended the saver";
        }
        ASSERT_EQ(2, GetSystemMetrics(SM_CMONITORS));
        EXPECT_TRUE(WaitUntil([&] { return ProbesExactlyOn(row.both); }, kStartMs))
            << "back: " << Describe(VisibleWindowsOf("scrkitProbe"));
        EXPECT_EQ(row.startsAtTheEnd, saver.CountLog("start "));
        if (row.flags & MonitorsEach) {
            EXPECT_EQ(2, saver.CountLog("cfgtext SS_Mode=S&SS_Sound=2&SS_RunCount=1" + kSecondPieces))
                << "the new instance starts afresh";
        }
        EXPECT_TRUE(WaitUntil([] { return PointsWithoutTheProgram(kSecond) == 0; }, kPatienceMs))
            << PointsWithoutTheProgram(kSecond) << " points of the second monitor do not show the program";
        EndsOnAKeyLeavingNothing(saver);
        SettleCursor(400, 300);
    }
    SettleCursor(kCursorX, kCursorY);
}

}  // namespace

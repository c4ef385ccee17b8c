// The user's display-off time with a hosted program that keeps the display
// on, as games and players do: the saver ends the program then (as at its
// own end: asked to close, then its whole job, its files deleted), stays
// black until input closes it, and asks for the display to go off through
// its own window. Wine has no power scheme, no display that goes off and no
// power manager that would turn it off; the seam runtime takes the power
// values, the display's state and the user's last input from the test
// (Seams.h), where Windows would give them, and counts the requests to turn
// the display off. What only Windows shows: the display going dark, and the
// program's request to keep it on going with the program's process.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PackagedSaver.h"
#include "Seams.h"
#include "TestInput.h"
#include "TestProcess.h"

namespace {

// Seam: kSeamPowerVariable, the power values and the idle time as Windows
// would give them when the saver starts ("MAINS BATTERY SOURCE IDLE").
class PowerAtStart {
public:
    explicit PowerAtStart(const char* values) { SetEnvironmentVariableA(kSeamPowerVariable, values); }
    ~PowerAtStart() { SetEnvironmentVariableA(kSeamPowerVariable, nullptr); }
    PowerAtStart(const PowerAtStart&) = delete;
    PowerAtStart& operator=(const PowerAtStart&) = delete;
};

// A top-level window of the test's own: a request to turn the display off
// that went to every window (a broadcast) would reach it too.
class BroadcastListener {
public:
    BroadcastListener() {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = Listen;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "scrkitBroadcastListener";
        RegisterClassA(&windowClass);
        window = CreateWindowExA(0, windowClass.lpszClassName, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 windowClass.hInstance, nullptr);
        heard = 0;
    }
    ~BroadcastListener() { DestroyWindow(window); }
    BroadcastListener(const BroadcastListener&) = delete;
    BroadcastListener& operator=(const BroadcastListener&) = delete;

    // What has come to this thread's queue so far, handled.
    int Heard() const {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        return heard;
    }

    HWND window = nullptr;

private:
    static int heard;
    static LRESULT CALLBACK Listen(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MONITORPOWER) {
            ++heard;
            return 0;  // not on to the default procedure: the test's display stays as it is
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }
};
int BroadcastListener::heard = 0;

// The saver window as the user sees it: there, covering the screen in black,
// see-through as it is while a program runs (the failure text would have made
// it opaque), and still full screen.
testing::AssertionResult StaysBlack(HWND saverWindow, RunningProcess& process) {
    if (!IsWindow(saverWindow) || process.WaitForExit(0)) return testing::AssertionFailure() << "the saver ended";
    if (!(GetWindowLongA(saverWindow, GWL_EXSTYLE) & WS_EX_LAYERED))
        return testing::AssertionFailure() << "the saver window shows a failure text";
    if (FindVisibleWindow("scrkitProbe")) return testing::AssertionFailure() << "the program's window is still there";
    for (POINT at : {POINT{kCursorX, kCursorY}, POINT{10, 10}, POINT{700, 500}}) {
        COLORREF shown = ScreenPixel(at.x, at.y);
        if (shown != RGB(0, 0, 0))
            return testing::AssertionFailure()
                   << "the screen shows " << std::hex << shown << " at " << std::dec << at.x << "," << at.y;
    }
    return testing::AssertionSuccess();
}

// The probe's copy of itself (ChildCopy), opened to wait for its end.
HANDLE OpenChild(const PackagedSaver& saver) {
    if (!saver.WaitForLog("child ", kPatienceMs)) return nullptr;
    DWORD id = strtoul(saver.LogValue("child ", "pid").c_str(), nullptr, 10);
    return id ? OpenProcess(SYNCHRONIZE, FALSE, id) : nullptr;
}

// The files a run extracted, those still there.
std::string FilesLeft(const PackagedSaver& saver) {
    std::string left;
    for (const std::string* file : {&saver.extracted, &saver.parameters})
        if (FileThere(*file)) left += " " + *file;
    return left;
}

// The program ended as at the saver's end: asked to close, its copy ended
// with its job, both files deleted (at once, or by the saver that runs on as
// soon as the system lets the program file go).
testing::AssertionResult EndedAsAtTheSaversEnd(const PackagedSaver& saver, HANDLE child) {
    if (saver.CountLog("close") != 1) return testing::AssertionFailure() << "the program was not asked to close once";
    testing::AssertionResult ended = saver.ProbesEnd();
    if (!ended) return ended;
    if (WaitForSingleObject(child, kPatienceMs) != WAIT_OBJECT_0)
        return testing::AssertionFailure() << "the copy the program started runs on";
    if (!WaitUntil([&] { return FilesLeft(saver).empty(); }, kPatienceMs))
        return testing::AssertionFailure() << "left behind:" << FilesLeft(saver);
    return testing::AssertionSuccess();
}

// Seams: kSeamPowerTimeouts (the scheme changes while the saver runs),
// kSeamLastInput (the user's last input), kSeamDisplayOffRequests (the
// request, counted where it arrives).
TEST(DisplayOff, AtTheDisplayOffTimeTheProgramEndsAndTheSaverStaysBlackUntilAKey) {
    FullScreenRun run("displaytime", "&ChildCopy=1&KeepDisplayOn=1");
    run.saver.runtime = SeamRuntimeFile();
    BroadcastListener listener;
    ASSERT_NE(nullptr, listener.window);
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(SaverReady(run.saver));
    EXPECT_EQ(1, run.saver.CountLog("display required ok=1")) << "the program asks for the display to stay on";
    HANDLE child = OpenChild(run.saver);
    ASSERT_NE(nullptr, child);
    HWND saverWindow = FindVisibleWindow("CSaverWin");
    ASSERT_NE(nullptr, saverWindow);

    // Ten minutes on mains and on battery; the user's last input 9 minutes ago.
    ASSERT_TRUE(SendSeam(saverWindow, kSeamPowerTimeouts, 600, 600));
    ASSERT_TRUE(SendSeam(saverWindow, kSeamLastInput, 9 * 60 * 1000));
    ASSERT_TRUE(RunTick(saverWindow));
    ASSERT_TRUE(HandledSoFar(saverWindow));
    EXPECT_TRUE(IsWindow(FindVisibleWindow("scrkitProbe"))) << "a minute before the time the program runs on";
    EXPECT_EQ(0, run.saver.CountLog("close"));

    ASSERT_TRUE(SendSeam(saverWindow, kSeamLastInput, 10 * 60 * 1000));
    ASSERT_TRUE(RunTick(saverWindow));
    EXPECT_TRUE(EndedAsAtTheSaversEnd(run.saver, child));
    CloseHandle(child);
    ASSERT_TRUE(HandledSoFar(saverWindow));
    EXPECT_TRUE(StaysBlack(saverWindow, run.process()));
    EXPECT_EQ(1, SendSeam(saverWindow, kSeamDisplayOffRequests)) << "the display is asked to go off, once";
    EXPECT_EQ(0, listener.Heard()) << "through the saver's own window, never to every window";

    ASSERT_TRUE(RunTick(saverWindow));
    ASSERT_TRUE(RunTick(saverWindow));
    ASSERT_TRUE(HandledSoFar(saverWindow));
    EXPECT_EQ(1, run.saver.CountLog("start ")) << "the program is not started again";
    EXPECT_EQ(1, SendSeam(saverWindow, kSeamDisplayOffRequests)) << "nor the display asked again";
    EXPECT_TRUE(run.EndsOnAKey());
}

// Seam: kSeamPowerVariable. Windows turned the display off before the saver's
// own time (or the program would start into a dark screen): nothing is
// started, nothing extracted. The power source chooses the time that counts.
TEST(DisplayOff, ATimeAlreadyPassedAtTheStartStartsNothing) {
    struct Case {
        const char* what;
        const char* power;  // mains, battery (s), source, idle (ms)
        bool starts;
    };
    const Case cases[] = {
        {"on mains, 2 minutes idle with a time of 1", "60 600 0 120000", false},
        {"on battery, 2 minutes idle with a time of 1", "600 60 1 120000", false},
        {"on mains, the battery's time passed, not the mains'", "600 60 0 120000", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PowerAtStart power(c.power);
        FullScreenRun run("displaystart");
        run.saver.runtime = SeamRuntimeFile();
        ASSERT_TRUE(run.Start());
        HWND saverWindow = run.process().WaitForWindow("CSaverWin", nullptr, kPatienceMs);
        ASSERT_NE(nullptr, saverWindow);
        if (c.starts) {
            EXPECT_TRUE(SaverReady(run.saver));
            EXPECT_EQ(0, SendSeam(saverWindow, kSeamDisplayOffRequests));
        } else {
            EXPECT_TRUE(WaitUntil([&] { return SendSeam(saverWindow, kSeamDisplayOffRequests) == 1; }, kPatienceMs))
                << "the display is asked to go off";
            ASSERT_TRUE(RunTick(saverWindow));
            ASSERT_TRUE(HandledSoFar(saverWindow));
            EXPECT_EQ(0, run.saver.CountLog("start ")) << "no start, none on later ticks";
            EXPECT_FALSE(FileThere(run.saver.extracted)) << "nothing extracted";
            EXPECT_TRUE(StaysBlack(saverWindow, run.process()));
        }
        EXPECT_TRUE(run.EndsOnAKey());
    }
}

// Seams: kSeamPowerVariable, kSeamDisplayState. A display time of never, or
// a package that lets its program keep the display on (signage): the program
// runs on, long past any time, and with the keep-on bit also while the
// display is off.
TEST(DisplayOff, ATimeOfNeverOrTheKeepOnBitKeepsTheProgram) {
    struct Case {
        const char* what;
        const char* power;
        uint32_t flags;
    };
    const Case cases[] = {
        {"a display-off time of 0 is never", "0 0 0 36000000", 0},
        {"the keep-on bit, long past the time", "60 60 0 36000000", KeepDisplayOn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PowerAtStart power(c.power);
        FullScreenRun run("displaykept");
        run.saver.runtime = SeamRuntimeFile();
        run.saver.trailer.settingsFlags = c.flags;
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(SaverReady(run.saver));
        HWND saverWindow = FindVisibleWindow("CSaverWin");
        ASSERT_NE(nullptr, saverWindow);
        ASSERT_TRUE(RunTick(saverWindow));
        if (c.flags & KeepDisplayOn) {
            ASSERT_TRUE(SendSeam(saverWindow, kSeamDisplayState, 0));
            ASSERT_TRUE(RunTick(saverWindow));
        }
        ASSERT_TRUE(HandledSoFar(saverWindow));
        EXPECT_NE(nullptr, FindVisibleWindow("scrkitProbe")) << "the program runs on";
        EXPECT_EQ(0, run.saver.CountLog("close"));
        EXPECT_EQ(0, SendSeam(saverWindow, kSeamDisplayOffRequests));
        EXPECT_TRUE(run.EndsOnAKey());
        EXPECT_TRUE(run.saver.ProbesEnd());
    }
}

// Seams: kSeamDisplayState (the console's display state, or the monitor's
// power before Windows 8), kSeamPowerSource. The display goes off for
// another reason (the system's own time, a closed lid): nobody sees the
// program, and a laptop should not spend its battery on it. A dimmed
// display changes nothing. Unplugged, the battery's shorter time counts.
// Afterwards a key that would hand the program over has nothing to hand
// over: it closes the saver.
TEST(DisplayOff, TheDisplayGoingOffOrTheBatterysTimeEndsTheProgram) {
    struct Case {
        const char* what;
        UINT seam;
        WPARAM value;
        LPARAM which;
    };
    const Case cases[] = {
        {"the console's display goes off", kSeamDisplayState, 0, 0},
        {"the monitor's power goes off (before Windows 8)", kSeamDisplayState, 0, 1},
        {"unplugged: the battery's time of a minute has passed", kSeamPowerSource, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PowerAtStart power("600 60 0 120000");  // 2 minutes idle: past the battery's time, not the mains'
        FullScreenRun run("displaygone", "&ChildCopy=1");
        run.saver.runtime = SeamRuntimeFile();
        run.saver.trailer.interactiveFlags = OnKey;  // any key hands over
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(SaverReady(run.saver));
        HANDLE child = OpenChild(run.saver);
        ASSERT_NE(nullptr, child);
        HWND saverWindow = FindVisibleWindow("CSaverWin");
        ASSERT_NE(nullptr, saverWindow);

        if (c.which == 0) {  // the console's display state, which has a dimmed one (Windows 8 on)
            ASSERT_TRUE(SendSeam(saverWindow, kSeamDisplayState, 2));
            ASSERT_TRUE(RunTick(saverWindow));
            ASSERT_TRUE(HandledSoFar(saverWindow));
            EXPECT_NE(nullptr, FindVisibleWindow("scrkitProbe")) << "a dimmed display changes nothing";
            EXPECT_EQ(0, run.saver.CountLog("close"));
        }

        ASSERT_TRUE(SendSeam(saverWindow, c.seam, c.value, c.which));
        ASSERT_TRUE(RunTick(saverWindow));
        EXPECT_TRUE(EndedAsAtTheSaversEnd(run.saver, child));
        CloseHandle(child);
        ASSERT_TRUE(HandledSoFar(saverWindow));
        EXPECT_TRUE(StaysBlack(saverWindow, run.process()));
        // A display that went off by itself needs no request; the battery's time does.
        EXPECT_EQ(c.seam == kSeamPowerSource ? 1 : 0, SendSeam(saverWindow, kSeamDisplayOffRequests));

        EXPECT_TRUE(run.EndsOnAKey()) << "a key that would hand over closes";
    }
}

// Seam: kSeamDisplayState. The program file is still held when the program
// ends (a scanner looks at it, or the system has not yet unmapped its image):
// the saver, running on black, deletes it as soon as it comes free.
TEST(DisplayOff, AProgramFileStillHeldWhenTheProgramEndsGoesOnceItComesFree) {
    FullScreenRun run("displayheld");
    run.saver.runtime = SeamRuntimeFile();
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(SaverReady(run.saver));
    HWND saverWindow = FindVisibleWindow("CSaverWin");
    ASSERT_NE(nullptr, saverWindow);
    HANDLE held = CreateFileA(run.saver.extracted.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);

    ASSERT_TRUE(SendSeam(saverWindow, kSeamDisplayState, 0, 0));
    ASSERT_TRUE(RunTick(saverWindow));
    ASSERT_TRUE(run.saver.ProbesEnd());
    EXPECT_FALSE(FileThere(run.saver.parameters)) << "the parameter file goes at once";
    ASSERT_TRUE(RunTick(saverWindow));
    EXPECT_TRUE(FileThere(run.saver.extracted)) << "held: it cannot go yet";

    CloseHandle(held);
    EXPECT_TRUE(WaitUntil([&] { return !FileThere(run.saver.extracted); }, kPatienceMs))
        << "the saver deletes it once it comes free";
    EXPECT_TRUE(StaysBlack(saverWindow, run.process()));
    EXPECT_TRUE(run.EndsOnAKey());
}

// Seam: kSeamDisplayState. Once the program is gone, a key that would hand it
// over has nothing to hand over: the saver closes as on any other key and
// gives the foreground back to the window that had it before the saver.
TEST(DisplayOff, AfterTheProgramsEndAHandOverKeyClosesAndGivesTheForegroundBack) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "scrkitUsersWindow";
    RegisterClassA(&windowClass);
    HWND users = CreateWindowExA(0, windowClass.lpszClassName, "the user's work", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                                 100, 300, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(nullptr, users);
    SetForegroundWindow(users);
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == users; }, kPatienceMs));

    FullScreenRun run("displayhand");
    run.saver.runtime = SeamRuntimeFile();
    run.saver.trailer.interactiveFlags = OnKey;
    run.saver.trailer.keys[0] = VK_SPACE;
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(SaverReady(run.saver));
    HWND saverWindow = FindVisibleWindow("CSaverWin");
    ASSERT_NE(nullptr, saverWindow);
    ASSERT_TRUE(SendSeam(saverWindow, kSeamDisplayState, 0));
    ASSERT_TRUE(RunTick(saverWindow));
    ASSERT_TRUE(run.saver.ProbesEnd());

    EXPECT_TRUE(run.EndsOnAKey()) << "the listed key closes";
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == users; }, kPatienceMs))
        << "the foreground goes back where it was";
    DestroyWindow(users);
}

// Seams: kSeamPowerTimeouts, kSeamLastInput. A program whose window was never
// found runs on behind the failure text, and may hold the display on as well:
// at the display's time it is ended too.
TEST(DisplayOff, AProgramBehindTheFailureTextIsEndedAtTheTimeToo) {
    FullScreenRun run("displayfailed", "&NoWindow=1&KeepDisplayOn=1");
    run.saver.runtime = SeamRuntimeFile();
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.saver.WaitForLog("display required ok=1", kStartMs));
    HWND saverWindow = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            saverWindow = FindVisibleWindow("CSaverWin");
            return saverWindow && !(GetWindowLongA(saverWindow, GWL_EXSTYLE) & WS_EX_LAYERED);
        },
        kPatienceMs))
        << "the failure text shows";
    std::vector<DWORD> ids = run.saver.ProbeIds();
    ASSERT_EQ(1u, ids.size());
    HANDLE program = OpenProcess(SYNCHRONIZE, FALSE, ids[0]);
    ASSERT_NE(nullptr, program);
    ASSERT_TRUE(RunTick(saverWindow));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(program, 0)) << "it runs on before the time";

    ASSERT_TRUE(SendSeam(saverWindow, kSeamPowerTimeouts, 300, 300));
    ASSERT_TRUE(SendSeam(saverWindow, kSeamLastInput, 5 * 60 * 1000));
    ASSERT_TRUE(RunTick(saverWindow));
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(program, kPatienceMs));
    CloseHandle(program);
    EXPECT_FALSE(FileThere(run.saver.extracted));
    ASSERT_TRUE(HandledSoFar(saverWindow));
    EXPECT_EQ(1, SendSeam(saverWindow, kSeamDisplayOffRequests));
    EXPECT_TRUE(run.EndsOnAKey());
}

}  // namespace

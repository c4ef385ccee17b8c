// The saver end to end: the built runtime with the probe packed into it,
// started as Windows starts it, driven with real input, judged by what the
// user would see and by what the probe and the temp folder tell.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "PackagedSaver.h"
#include "TestInput.h"
#include "TestProcess.h"

namespace {

std::string TempFolderWithoutSlash() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string folder = temp;
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder;
}

class SaverRun : public ::testing::Test {
protected:
    void SetUp() override { SettleCursor(kCursorX, kCursorY); }

    // Starts the saver full screen and waits until the probe has its window.
    bool StartFullScreen(RunningProcess*& process) {
        if (!saver.Write()) return false;
        process = new RunningProcess(saver.path, saver.CommandLine("/s"));
        running.reset(process);
        return process->started() && SaverReady(saver);
    }

    bool SaverEnds() { return running && running->WaitForExit(kPatienceMs); }

    TestDir dir{"saverrun"};
    PackagedSaver saver{dir, "Blue Sea"};
    std::unique_ptr<RunningProcess> running;
};

TEST_F(SaverRun, StartsTheProgramWithItsParametersAndStartsItAgainWhenItEnds) {
    saver.Set("Screensaver", "Sound", "1");
    // The first two starts end 700 ms after the saver has found their window;
    // the third stays up.
    const std::string user = "&ExitAfter=700&TimedFromTopmost=1&TimedRuns=2&Color=0000FF";
    saver.Set("User", "SS_User0", "&ExitAfter=700&TimedFromTopmost=1&TimedRuns=2");
    saver.Set("User", "SS_User2", "&Color=0000FF");
    RunningProcess* process = nullptr;
    ASSERT_TRUE(StartFullScreen(process));

    // The program runs from the temp folder, as the extracted copy.
    EXPECT_EQ(saver.extracted, saver.LogValue("start ", "exe"));
    EXPECT_EQ(ProbeBits(), saver.LogValue("start ", "bits"));
    EXPECT_EQ(TempFolderWithoutSlash(), saver.LogValue("start ", "cwd"));
    EXPECT_EQ("0", saver.LogValue("start ", "flags"));  // no ForceMaximize: the program places itself
    EXPECT_EQ(ReadBytes(RuntimeFile()).size(), ReadBytes(saver.path).size() - saver.program.size() - kTrailerSize);
    EXPECT_EQ(saver.program, ReadBytes(saver.extracted));

    // Sound once: 1 on the first start, 2 on every later one.
    EXPECT_EQ("SS_Mode=S&SS_Sound=1&SS_RunCount=1" + user, saver.LogValue("cfgtext ", ""));
    ASSERT_TRUE(saver.WaitForLog("cfgtext ", kStartMs, 3));
    EXPECT_EQ("SS_Mode=S&SS_Sound=2&SS_RunCount=2" + user, saver.LogValue("cfgtext ", "", 2));
    EXPECT_EQ("SS_Mode=S&SS_Sound=2&SS_RunCount=3" + user, saver.LogValue("cfgtext ", "", 3));
    EXPECT_EQ("1", std::to_string(GetPrivateProfileIntA("Screensaver", "Sound", -1, saver.settingsFile.c_str())));

    // The file holds the text and nothing else.
    EXPECT_EQ(0u, ReadBytes(saver.parameters).find("SS_Mode=S&SS_Sound=2&SS_RunCount="));
    EXPECT_EQ(std::string::npos, ReadBytes(saver.parameters).find_first_of(std::string("\r\n\0", 3)));

    ASSERT_TRUE(SaverReady(saver));
    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(SaverEnds());
    EXPECT_FALSE(FileThere(saver.extracted));
    EXPECT_FALSE(FileThere(saver.parameters));
}

// A program that splits its command line sees one argument, its own path,
// although the path holds a blank; and none of the handles the saver was
// given (here an event it inherited from the test) reaches it.
TEST_F(SaverRun, TheProgramGetsItsQuotedPathAsItsOneArgumentAndNoneOfTheSaversHandles) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE event = CreateEventA(&inheritable, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, event);
    char value[48];
    snprintf(value, sizeof value, "&SignalHandle=%lx", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(event)));
    saver.Set("User", "SS_User0", value);
    ASSERT_TRUE(saver.Write());
    RunningProcess process(saver.path, saver.CommandLine("/s"), true);
    ASSERT_TRUE(SaverReady(saver));
    ASSERT_NE(std::string::npos, saver.extracted.find(' '));
    EXPECT_EQ("\"" + saver.extracted + "\"", saver.LogValue("cmdline ", ""));
    EXPECT_EQ("1", saver.LogValue("argc ", ""));
    EXPECT_EQ(saver.extracted, saver.LogValue("arg ", ""));
    // The probe tried the event before it made its window.
    EXPECT_EQ(1, saver.CountLog("signal "));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(event, 0)) << "the program signalled our event";
    CloseHandle(event);
    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
}

struct InputMethodCount {
    DWORD processId;
    int found;
};

BOOL CALLBACK CountInputMethodWindow(HWND window, LPARAM data) {
    auto* count = reinterpret_cast<InputMethodCount*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char name[32] = "";
    GetClassNameA(window, name, sizeof name);
    if (owner == count->processId && strcmp(name, "IME") == 0) ++count->found;
    return TRUE;
}

// The system's hidden input-method windows of a process.
int InputMethodWindowsOf(DWORD processId) {
    InputMethodCount count{processId, 0};
    EnumWindows(CountInputMethodWindow, reinterpret_cast<LPARAM>(&count));
    return count.found;
}

// A program of tens of megabytes has its process made while its copy is
// compared on other threads: it still begins only on a black screen, from
// the copy written, and goes with the saver.
TEST_F(SaverRun, ALargeProgramMadeBesideItsCheckRunsAsAnyOther) {
    saver.program += std::string(33u << 20, '\0');  // past the size compared on one thread
    RunningProcess* process = nullptr;
    ASSERT_TRUE(StartFullScreen(process));
    EXPECT_EQ("1", saver.LogValue("start ", "black")) << "the screen was black before the program began";
    EXPECT_EQ(saver.extracted, saver.LogValue("start ", "exe"));
    EXPECT_TRUE(saver.program == ReadBytes(saver.extracted));
    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(SaverEnds());
    EXPECT_FALSE(FileThere(saver.extracted));
    EXPECT_FALSE(FileThere(saver.parameters));
}

TEST_F(SaverRun, TheUserSeesTheProgramOverABlackScreen) {
    RunningProcess* process = nullptr;
    ASSERT_TRUE(StartFullScreen(process));
    EXPECT_EQ("1", saver.LogValue("start ", "black")) << "the screen was black before the program began";
    // Keys only close the saver: no input method composes them.
    EXPECT_EQ(0, InputMethodWindowsOf(process->id()));
    const DWORD programId = static_cast<DWORD>(strtoul(saver.LogValue("start ", "pid").c_str(), nullptr, 10));
    EXPECT_LT(0, InputMethodWindowsOf(programId)) << "the program, an ordinary one, has its input method windows";
    HWND saverWindow = FindVisibleWindow("CSaverWin");
    HWND background = FindVisibleWindow("zkSaverBackground");
    HWND program = FindVisibleWindow("scrkitProbe");
    ASSERT_NE(nullptr, saverWindow);
    ASSERT_NE(nullptr, background);
    ASSERT_NE(nullptr, program);
    EXPECT_TRUE(GetWindowLongA(saverWindow, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(GetWindowLongA(program, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(saverWindow, GetForegroundWindow());
    // Top to bottom: saver window, program, background.
    EXPECT_EQ(saverWindow, GetWindow(saverWindow, GW_HWNDFIRST));
    HWND below = saverWindow;
    while (below && below != program && below != background) below = GetWindow(below, GW_HWNDNEXT);
    EXPECT_EQ(program, below) << "the program lies above the background";

    RECT rect;
    GetWindowRect(program, &rect);
    // Look where the user looks, once both windows have painted and the
    // screen has been composed.
    RECT client;
    GetClientRect(program, &client);
    POINT centre{client.right / 2, client.bottom / 2};
    ClientToScreen(program, &centre);
    // Through the saver window of alpha 1: at most one level darker.
    auto probeColour = [](COLORREF c) { return GetRValue(c) + GetBValue(c) <= 2 && GetGValue(c) >= 0xBF; };
    COLORREF seen = 0;
    EXPECT_TRUE(WaitUntil([&] { return probeColour(seen = ScreenPixel(centre.x, centre.y)); }, kPatienceMs))
        << "the probe's colour shows through: " << std::hex << seen;
    int outsideX = rect.right + 20 < GetSystemMetrics(SM_CXSCREEN) ? rect.right + 20 : rect.left - 20;
    COLORREF outside = 0;
    EXPECT_TRUE(
        WaitUntil([&] { return (outside = ScreenPixel(outsideX, (rect.top + rect.bottom) / 2)) == 0; }, kPatienceMs))
        << "the desktop is hidden: " << std::hex << outside;

    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(SaverEnds());
    EXPECT_TRUE(saver.WaitForLog("close", kPatienceMs));
    EXPECT_TRUE(saver.WaitForLog("exit ", kPatienceMs));
}

struct InputCase {
    const char* what;
    std::vector<INPUT> input;
    bool closes;
};

TEST_F(SaverRun, InputClosesProgramAndSaver) {
    const InputCase cases[] = {
        {"a key", KeyStroke('A'), true},
        {"a click", {Button(MOUSEEVENTF_LEFTDOWN), Button(MOUSEEVENTF_LEFTUP)}, true},
        {"9 pixels right", {MouseTo(kCursorX + 9, kCursorY)}, true},
        {"9 pixels up", {MouseTo(kCursorX, kCursorY - 9)}, true},
        {"8 pixels on each axis", {MouseTo(kCursorX + 8, kCursorY + 8)}, false},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.what);
        SettleCursor(kCursorX, kCursorY);
        PackagedSaver run(dir, "Blue Sea");
        ASSERT_TRUE(run.Write());
        RunningProcess process(run.path, run.CommandLine("/s"));
        ASSERT_TRUE(SaverReady(run));
        HWND saverWindow = FindVisibleWindow("CSaverWin");
        Send(c.input);
        if (c.closes) {
            EXPECT_TRUE(process.WaitForExit(kPatienceMs));
        } else {
            // The input handled, then a tick that looks at the cursor, and
            // whatever close they asked for: the saver window would be gone.
            ASSERT_TRUE(HandledSoFar(saverWindow));
            ASSERT_TRUE(RunTick(saverWindow)) << "the saver closed";
            ASSERT_TRUE(HandledSoFar(saverWindow));
            EXPECT_TRUE(IsWindow(saverWindow)) << "the saver closed";
            EXPECT_FALSE(process.WaitForExit(0));
            EXPECT_EQ(0, run.CountLog("close"));
            Send(KeyStroke(VK_ESCAPE));
            EXPECT_TRUE(process.WaitForExit(kPatienceMs));
        }
        EXPECT_TRUE(run.WaitForLog("exit ", kPatienceMs)) << "the program was asked to close";
        EXPECT_EQ(0, run.CountLog("keydown")) << "nothing is passed on without the interaction settings";
        EXPECT_FALSE(FileThere(run.extracted));
        EXPECT_FALSE(FileThere(run.parameters));
    }
}

}  // namespace

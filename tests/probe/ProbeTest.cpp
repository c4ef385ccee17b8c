// The test probe started as the saver starts a hosted program: a copy named
// like an extracted program, no arguments, its folder as current directory,
// its parameters in the .cfg beside it. The saver's tests trust what it logs.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestDir.h"
#include "TestProcess.h"

#ifndef SCRKIT_PROBE
#error SCRKIT_PROBE must name the built probe
#endif

namespace {

std::string ProbeFile() { return WindowsPath(SCRKIT_PROBE); }

// Gives the form of the probe's "cfg" line, two lower-case digits per byte. Reading the bytes as
// unsigned char keeps those from 0x80 up at two digits; sign-extended they would print as ffffff..
// and be cut by the three-byte buffer.
std::string Hex(const std::string& bytes) {
    std::string hex;
    char pair[3];
    for (unsigned char c : bytes) {
        snprintf(pair, sizeof pair, "%02x", c);
        hex += pair;
    }
    return hex;
}

// Takes only lines that are closed by LF. Text after the last LF is dropped, so "a\nb" gives just
// "a" and a line still being written is not mistaken for a whole one. An empty log gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t begin = 0, end;
    while ((end = text.find('\n', begin)) != std::string::npos) {
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

// The first line that begins with the prefix, or empty.
std::string LineWith(const std::string& log, const std::string& prefix) {
    for (const std::string& line : Lines(log))
        if (line.compare(0, prefix.size(), prefix) == 0) return line;
    return "";
}

// Returns null when the line lacks the prefix, which includes the empty line LineWith gives when
// nothing matched. strtoul stops at the first character that is no hex digit, so the rest of a
// line such as "window 0001002a rect=..." does no harm.
HWND HandleAfter(const std::string& line, const std::string& prefix) {
    if (line.compare(0, prefix.size(), prefix) != 0) return nullptr;
    return reinterpret_cast<HWND>(static_cast<UINT_PTR>(strtoul(line.c_str() + prefix.size(), nullptr, 16)));
}

// Carries the wanted thread into the enumeration callback and the window found back out of it.
struct ThreadWindow {
    DWORD threadId;
    HWND found;
};

// TRUE lets the enumeration go on and FALSE ends it, so the first match is the one that is kept.
BOOL CALLBACK MatchThread(HWND window, LPARAM param) {
    auto* query = reinterpret_cast<ThreadWindow*>(param);
    if (GetWindowThreadProcessId(window, nullptr) != query->threadId) return TRUE;
    query->found = window;
    return FALSE;
}

// The first top-level window the thread made, in enumeration order: the one the saver takes.
HWND FirstWindowOfThread(DWORD threadId) {
    ThreadWindow query{threadId, nullptr};
    // The result is not looked at: EnumWindows also returns FALSE when the callback stops it,
    // which is the successful case here. A null handle in the query tells that no window was
    // found.
    EnumWindows(MatchThread, reinterpret_cast<LPARAM>(&query));
    return query.found;
}

// Gives each test its own folder with a copy of the probe in it. A test calls Start with the
// parameter text, follows the program through its log and its windows, and may call Start again
// for another run; at most one started process is tracked at a time, in info.
class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The space in the name makes the quotes of the command line matter. The probe replaces
        // the extension to find its parameters, so this name makes it read "Blue Sea.cfg".
        program = dir / "Blue Sea.dat";
        ASSERT_TRUE(CopyFileTo(ProbeFile(), program));
    }
    void TearDown() override { End(); }

    // Writes the parameter file and starts the program as the saver does:
    // its quoted path as the command line unless another is given.
    void Start(const std::string& parameters, STARTUPINFOA startup = {}, std::string commandLine = "") {
        // Ends the previous run first; otherwise its handles in info would be overwritten and that
        // process would run on.
        End();
        cfg = parameters;
        // Written before the process exists, because the probe reads the file once, at its start.
        // The text is also kept in cfg for comparison with the log.
        dir.WriteFile("Blue Sea.cfg", cfg);
        startup.cb = sizeof startup;
        if (commandLine.empty()) commandLine = "\"" + program + "\"";
        // CreateProcess takes a writable command line, hence the string's own buffer. A failed
        // ASSERT leaves only this method, so the tests wrap their calls in ASSERT_NO_FATAL_FAILURE
        // to stop as well.
        ASSERT_TRUE(CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                                   dir.path().c_str(), &startup, &info));
    }
    void End() {
        // A null handle means nothing was started or it was already ended, so Start and TearDown
        // may both call this freely.
        if (!info.hProcess) return;
        TerminateProcess(info.hProcess, 1);
        // TerminateProcess only begins the end; the wait makes sure the process is gone before its
        // files are touched again. For a program that has already exited the wait returns at once.
        WaitForSingleObject(info.hProcess, kPatienceMs);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        info = PROCESS_INFORMATION{};
    }
    // Serves this thread's messages while waiting. A plain wait would block a probe that
    // broadcasts on close, since its SendMessage waits for this test's top-level windows too.
    bool WaitForExit() { return WaitPumping(info.hProcess, kPatienceMs); }
    DWORD ExitCode() const {
        // STILL_ACTIVE is also what the system reports for a running process, so a test asks only
        // after WaitForExit.
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(info.hProcess, &code);
        return code;
    }
    std::string Log() const { return ReadWholeFile(log); }
    // Waits until the log holds the text.
    bool WaitForLog(const std::string& text) const {
        // The unsigned difference stays right when the tick count wraps round to 0. The look after
        // the loop catches a line written during the last sleep. A search text that starts with
        // "\n" matches only at the start of a line, which works for everything after the log's
        // first line.
        for (DWORD start = GetTickCount(); GetTickCount() - start < kPatienceMs; Sleep(20))
            if (Log().find(text) != std::string::npos) return true;
        return Log().find(text) != std::string::npos;
    }

    // Declared before log, whose initialiser uses it: members are initialised in the order of
    // their declaration.
    TestDir dir{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    std::string program;
    std::string log = dir / "probe.log";
    std::string cfg;
    PROCESS_INFORMATION info{};
};

TEST_F(ProbeTest, LogsWhatItWasGivenAndHonoursTheStartupInfo) {
    struct Case {
        const char* name;
        const char* mode;
        DWORD flags;
        WORD show;
        RECT startup;  // position and size given, as left, top, width, height
        RECT window;   // expected window rectangle; ignored when maximised
        bool visible;
        bool zoomed;
    };
    const DWORD placed = STARTF_USESHOWWINDOW | STARTF_USESIZE | STARTF_USEPOSITION;
    const Case cases[] = {
        {"own choice", "S", 0, 0, {0, 0, 0, 0}, {100, 100, 740, 580}, true, false},
        {"preview pane", "P", placed, SW_HIDE, {0, 0, 152, 112}, {0, 0, 152, 112}, false, false},
        {"maximised", "S", placed, SW_MAXIMIZE, {0, 0, 1024, 768}, {}, true, true},
    };
    log = dir / "run log.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA(log.c_str());
        STARTUPINFOA startup{};
        startup.dwFlags = c.flags;
        startup.wShowWindow = c.show;
        startup.dwX = c.startup.left;
        startup.dwY = c.startup.top;
        startup.dwXSize = c.startup.right;
        startup.dwYSize = c.startup.bottom;
        ASSERT_NO_FATAL_FAILURE(Start(
            std::string("SS_Mode=") + c.mode + "&SS_Sound=0&SS_RunCount=1&ProbeLog=" + log + "&Lang=EN", startup));
        // Logged once shown (Wine may call the program idle a little before):
        // the first window of its primary thread.
        ASSERT_TRUE(WaitForLog("\nshown ")) << Log();
        HWND window = FirstWindowOfThread(info.dwThreadId);
        ASSERT_NE(nullptr, window);
        std::string text = Log();
        std::vector<std::string> lines = Lines(text);
        ASSERT_GE(lines.size(), 4u) << text;
        char expected[1024];
        snprintf(expected, sizeof expected,
                 "start pid=%lu exe=%s cwd=%s show=%u flags=%lu pos=%ld,%ld size=%ldx%ld cmdshow=%d black=0 debugged=0 "
                 "bits=32",
                 info.dwProcessId, program.c_str(), dir.path().c_str(), c.show, c.flags, c.startup.left, c.startup.top,
                 c.startup.right, c.startup.bottom, c.flags ? c.show : SW_SHOWDEFAULT);
        EXPECT_EQ(expected, lines[0]);
        EXPECT_EQ("cfg " + Hex(cfg), lines[1]);
        EXPECT_EQ("cfgtext " + cfg, lines[2]);
        EXPECT_EQ("cmdline \"" + program + "\"", lines[3]);
        EXPECT_EQ("argc 1", lines[4]);
        EXPECT_EQ("arg " + program, lines[5]);
        EXPECT_EQ(window, HandleAfter(LineWith(text, "window "), "window ")) << text;
        char name[64] = "";
        GetClassNameA(window, name, sizeof name);
        EXPECT_STREQ("scrkitProbe", name);
        EXPECT_EQ(c.visible, IsWindowVisible(window) != FALSE);
        EXPECT_EQ(c.zoomed, IsZoomed(window) != FALSE);
        RECT rect{};
        GetWindowRect(window, &rect);
        if (!c.zoomed) {
            EXPECT_EQ(c.window.left, rect.left);
            EXPECT_EQ(c.window.top, rect.top);
            EXPECT_EQ(c.window.right, rect.right);
            EXPECT_EQ(c.window.bottom, rect.bottom);
        }

        PostMessageA(window, WM_CLOSE, 0, 0);
        ASSERT_TRUE(WaitForExit());
        EXPECT_EQ(0u, ExitCode());
        text = Log();
        EXPECT_NE(std::string::npos, text.find("\nclose\nexit code=0\n")) << text;
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((dir / "probe.log").c_str()));
}

// The saver's tests count the arguments the program sees.
TEST_F(ProbeTest, LogsItsCommandLineAsTheRuntimeSplitsIt) {
    ASSERT_NO_FATAL_FAILURE(Start("SS_Mode=S&SS_Sound=0&SS_RunCount=1&NoWindow=1&ExitAfter=0", {}, "prog \"a b\" c"));
    ASSERT_TRUE(WaitForExit());
    std::string text = Log();
    EXPECT_EQ("cmdline prog \"a b\" c", LineWith(text, "cmdline "));
    EXPECT_EQ("argc 3", LineWith(text, "argc "));
    EXPECT_NE(std::string::npos, text.find("\narg prog\narg a b\narg c\n")) << text;
}

TEST_F(ProbeTest, LogsKeysAndCanIgnoreClose) {
    ASSERT_NO_FATAL_FAILURE(Start("SS_Mode=S&SS_Sound=2&SS_RunCount=3&IgnoreClose=1"));
    ASSERT_TRUE(WaitForLog("\nshown ")) << Log();
    HWND window = FirstWindowOfThread(info.dwThreadId);
    ASSERT_NE(nullptr, window);
    PostMessageA(window, WM_KEYDOWN, 'A', 0x001E0001);
    PostMessageA(window, WM_SYSKEYDOWN, VK_F10, 0x20440001);
    PostMessageA(window, WM_CLOSE, 0, 0);
    PostMessageA(window, WM_KEYDOWN, VK_SPACE, 0x00390001);
    // A key handled after the close shows the program went on running.
    EXPECT_TRUE(
        WaitForLog("\nkeydown vk=65 lparam=001e0001\nsyskeydown vk=121 lparam=20440001\nclose\n"
                   "keydown vk=32 lparam=00390001\n"))
        << Log();
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(info.hProcess, 0));
    EXPECT_TRUE(IsWindow(window));
}

TEST_F(ProbeTest, EndsByItselfWhenAsked) {
    struct Case {
        const char* values;
        bool window;
        DWORD exitCode;
        const char* lastLine;
    };
    // The crash case expects the code of the access violation as exit code. It has no last line,
    // because the probe dies before it can log an exit.
    const Case cases[] = {
        {"&ExitAfter=300", true, 0, "exit code=0"},
        {"&NoWindow=1&ExitAfter=300", false, 0, "exit code=0"},
        {"&Crash=300", true, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        DeleteFileA(log.c_str());
        ASSERT_NO_FATAL_FAILURE(Start(std::string("SS_Mode=S&SS_Sound=0&SS_RunCount=1") + c.values));
        ASSERT_TRUE(WaitForExit());
        EXPECT_EQ(c.exitCode, ExitCode());
        std::string text = Log();
        std::vector<std::string> lines = Lines(text);
        // Guards the call of back() below, which needs at least one line.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ("cfg " + Hex(cfg), LineWith(text, "cfg "));
        EXPECT_EQ(c.window, !LineWith(text, "window ").empty()) << text;
        if (c.lastLine)
            EXPECT_EQ(c.lastLine, lines.back()) << text;
        else
            EXPECT_TRUE(LineWith(text, "exit").empty()) << text;
    }
}

// The copy runs the probe's own file and makes nothing of its own: no log
// line, no window. The broadcast on close waits for every top-level window,
// this test's too (it serves its messages while it waits).
TEST_F(ProbeTest, StartsACopyOfItselfAndSendsToEveryWindowOnCloseWhenAsked) {
    ASSERT_NO_FATAL_FAILURE(Start("SS_Mode=S&SS_Sound=0&SS_RunCount=1&ChildCopy=1&BroadcastOnClose=1"));
    // The probe starts its copy before it makes its window, so the child line is in the log once
    // "shown" is.
    ASSERT_TRUE(WaitForLog("\nshown ")) << Log();
    const std::string childLine = LineWith(Log(), "child pid=");
    const DWORD childId = strtoul(childLine.c_str() + 10, nullptr, 10);
    ASSERT_NE(0u, childId) << Log();
    // Opened while the probe still runs. The fixture tracks only the probe, so the test needs its
    // own handle to check on the copy and to end it.
    HANDLE child = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, childId);
    ASSERT_NE(nullptr, child);
    HWND window = FirstWindowOfThread(info.dwThreadId);
    ASSERT_NE(nullptr, window);

    PostMessageA(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitForExit());
    EXPECT_EQ(0u, ExitCode());
    EXPECT_NE(std::string::npos, Log().find("\nclose\nbroadcast\nexit code=0\n")) << Log();
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(child, 0)) << "the copy runs on by itself";
    // The copy lies in the same folder and would use the same log, so a second start line would
    // come from it.
    int starts = 0;
    for (const std::string& line : Lines(Log())) starts += line.compare(0, 6, "start ") == 0;
    EXPECT_EQ(1, starts) << "the copy logs nothing: " << Log();
    // Ending the probe does not end the copy, which would otherwise serve messages forever and
    // hold the program file in the test's folder.
    TerminateProcess(child, 1);
    WaitForSingleObject(child, kPatienceMs);
    CloseHandle(child);
}

// Made in the program's own folder, the test's here. Wine 8 drops a folder's
// read-only attribute (Windows keeps it): the folder's is not looked at.
TEST_F(ProbeTest, MakesReadOnlyFilesInItsFolderWhenAsked) {
    ASSERT_NO_FATAL_FAILURE(Start("SS_Mode=S&SS_Sound=0&SS_RunCount=1&ReadOnlyFiles=1"));
    // Logged only after both files and the folder are made and marked, so the checks below cannot
    // come too early.
    ASSERT_TRUE(WaitForLog("\nreadonly ok=1\n")) << Log();
    const struct {
        const char* name;
        const char* text;
    } files[] = {{"kept.txt", "kept"}, {"kept\\inside.txt", "inside"}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = dir / file.name;
        EXPECT_EQ(file.text, ReadWholeFile(path));
        DWORD attributes = GetFileAttributesA(path.c_str());
        ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes);
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
        // Windows refuses to delete a file that has the read-only attribute.
        EXPECT_FALSE(DeleteFileA(path.c_str())) << "it stays until its attribute is cleared";
    }
}

// ExitAfter=0 would end the program before its first message: a key it
// logs shows it still ran.
TEST_F(ProbeTest, TimedActionsCanWaitForTopmostAndSpareLaterRuns) {
    ASSERT_NO_FATAL_FAILURE(Start("SS_Mode=S&SS_Sound=0&SS_RunCount=1&ExitAfter=0&TimedFromTopmost=1"));
    ASSERT_TRUE(WaitForLog("\nshown ")) << Log();
    HWND window = FirstWindowOfThread(info.dwThreadId);
    ASSERT_NE(nullptr, window);
    PostMessageA(window, WM_KEYDOWN, 'A', 0);
    EXPECT_TRUE(WaitForLog("\nkeydown vk=65 ")) << "not ended before it was made topmost: " << Log();
    // Only the topmost state changes, since moving, sizing and activating are switched off. The
    // probe notices it in WM_WINDOWPOSCHANGED and starts its clock there; with 0 ms to wait it
    // ends on its next turn of the loop.
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ASSERT_TRUE(WaitForExit());
    EXPECT_EQ(0u, ExitCode());
    std::vector<std::string> lines = Lines(Log());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("exit code=0", lines.back()) << "it ended by itself";

    DeleteFileA(log.c_str());
    // The run count 3 is above the 2 timed runs, so the probe drops ExitAfter and must stay up
    // until it is closed.
    ASSERT_NO_FATAL_FAILURE(Start("SS_Mode=S&SS_Sound=0&SS_RunCount=3&ExitAfter=0&TimedRuns=2"));
    ASSERT_TRUE(WaitForLog("\nshown ")) << Log();
    window = FirstWindowOfThread(info.dwThreadId);
    ASSERT_NE(nullptr, window);
    PostMessageA(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitForExit());
    // The close line directly before the exit tells this end from a timed one, which logs no
    // close.
    EXPECT_NE(std::string::npos, Log().find("\nclose\nexit code=0\n")) << "the third start stayed up: " << Log();
}

TEST_F(ProbeTest, MakesItsWindowsAsAsked) {
    struct Case {
        const char* values;
        bool hiddenFirst;
    };
    // WindowAfter delays the making of the window, while ShowAfter makes it at once and delays
    // only the showing. Both log "shown" at the end, so one wait serves all three cases.
    const Case cases[] = {{"&WindowAfter=1500", false}, {"&HiddenFirst=1", true}, {"&ShowAfter=500", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        DeleteFileA(log.c_str());
        ASSERT_NO_FATAL_FAILURE(Start(std::string("SS_Mode=S&SS_Sound=0&SS_RunCount=1") + c.values));
        ASSERT_TRUE(WaitForLog("\nshown ")) << Log();
        std::string text = Log();
        // Taken from the log, not from the thread's first window: with HiddenFirst the thread owns
        // two top-level windows.
        HWND window = HandleAfter(LineWith(text, "window "), "window ");
        ASSERT_TRUE(IsWindow(window)) << text;
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_EQ(info.dwThreadId, GetWindowThreadProcessId(window, nullptr));
        // Null when the log has no hidden line, as expected in the other two cases.
        HWND hidden = HandleAfter(LineWith(text, "hidden "), "hidden ");
        EXPECT_EQ(c.hiddenFirst, hidden != nullptr) << text;
        if (hidden) {
            EXPECT_LT(text.find("hidden "), text.find("window ")) << text;
            EXPECT_FALSE(IsWindowVisible(hidden));
            EXPECT_EQ(info.dwThreadId, GetWindowThreadProcessId(hidden, nullptr));
            char name[64] = "";
            GetClassNameA(hidden, name, sizeof name);
            EXPECT_STREQ("scrkitProbeHidden", name);
        }
        PostMessageA(window, WM_CLOSE, 0, 0);
        ASSERT_TRUE(WaitForExit());
        EXPECT_EQ(0u, ExitCode());
    }
}

TEST_F(ProbeTest, PollsEveryKeyAndStaysBusyAndEndsOnceMadeTopmostAsAsked) {
    ASSERT_NO_FATAL_FAILURE(
        Start("SS_Mode=S&SS_Sound=0&SS_RunCount=1&PollKeys=2&BusyAfterWindow=300&ExitAfter=100&TimedFromTopmost=1"));
    ASSERT_EQ(0u, WaitForInputIdle(info.hProcess, 20000));
    std::string text = Log();
    ASSERT_NE(std::string::npos, text.find("busy 300")) << "idle only after the busy time: " << text;
    EXPECT_LT(text.find("window "), text.find("busy 300")) << "busy once its window is made";
    HWND window = HandleAfter(LineWith(text, "window "), "window ");
    ASSERT_TRUE(IsWindow(window)) << text;

    // The polling thread takes the pressed-since bit of a key pressed anywhere.
    INPUT key[2]{};
    key[0].type = key[1].type = INPUT_KEYBOARD;
    key[0].ki.wVk = key[1].ki.wVk = 'P';
    key[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, key, sizeof(INPUT));
    EXPECT_TRUE(WaitForLog("polled vk=80\n")) << Log();

    // Never made topmost, it runs on; topmost, it ends.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(info.hProcess, 0));
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ASSERT_TRUE(WaitForExit());
    EXPECT_EQ(0u, ExitCode());
    EXPECT_NE(std::string::npos, Log().find("exit code=0\n")) << Log();
}

}  // namespace

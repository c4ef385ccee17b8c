#pragma once
// A saver as users make it: the built runtime with the test probe (or any
// bytes) and a trailer appended, a settings file beside it, and the places
// where its run leaves its traces (temp files, the probe's log).
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TestDir.h"
#include "TestProcess.h"
#include "Trailer.h"

std::string ProbeFile();
// "64" in the 64-bit run of the tests (SCRKIT_TEST_PROBE names the probe's 64-bit build), else "32".
std::string ProbeBits();
// The runtime built with its test seams (Seams.h): for the tests that make it
// face what only Windows shows. Put it in PackagedSaver::runtime.
std::string SeamRuntimeFile();
std::string ReadBytes(const std::string& path);
bool FileThere(const std::string& path);

class PackagedSaver {
public:
    // name is the saver's display name, such as "Blue Sea".
    PackagedSaver(const TestDir& dir, const std::string& name);
    ~PackagedSaver();

    PackageTrailer trailer;  // flags and keys; offsets are filled by Write
    std::string program;     // the hosted program's bytes (the probe by default)
    std::string runtime;     // the runtime file packed (the one built here by default)

    // Writes the .scr; false when it could not.
    bool Write();
    // Appends a line to the settings file beside the saver (through the
    // private-profile functions, as the runtime reads it).
    void Set(const char* section, const char* key, const std::string& value) const;

    std::string CommandLine(const std::string& arguments) const { return "\"" + path + "\" " + arguments; }

    std::string name, path, settingsFile;
    std::string extracted, parameters, log;  // in the temp folder

    // The probe's log as lines; waits up to timeoutMs for a line beginning with prefix.
    std::vector<std::string> LogLines() const;
    bool WaitForLog(const std::string& prefix, DWORD timeoutMs, int occurrence = 1) const;
    int CountLog(const std::string& prefix) const;
    std::string LogValue(const std::string& prefix, const std::string& key, int occurrence = 1) const;
    // The saver passed this key (0: none) and nothing else on to the program
    // as WM_KEYDOWN. The program takes the activation at times while the
    // saver runs: a key typed at that moment reaches it directly, and then
    // must not be passed again. Ask once the program has handled its input
    // (HandledSoFar).
    testing::AssertionResult PassedOnAlone(int vk) const;
    // Waits until every probe that logged a start has ended by itself.
    testing::AssertionResult ProbesEnd() const;
    // Ends every probe that logged a start and is still running.
    void EndProbes() const;
    // The process ids of the probes started so far.
    std::vector<DWORD> ProbeIds() const;
};

constexpr DWORD kStartMs = kPatienceMs;  // the saver waits up to 3 s per start; a busy machine adds to it
constexpr int kCursorX = 400, kCursorY = 300;

// Waits, serving this thread's messages, until the condition holds.
template <typename Condition>
bool WaitUntil(Condition condition, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > timeoutMs) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 25, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    return true;
}

// The probe's window inside the saver window in a preview pane, once both
// are there; null when they did not come within timeoutMs.
inline HWND ProbeInPane(HWND pane, DWORD timeoutMs) {
    HWND program = nullptr;
    WaitUntil(
        [&] {
            HWND saverWindow = FindWindowExA(pane, nullptr, "CSaverWin", nullptr);
            program = saverWindow ? FindWindowExA(saverWindow, nullptr, "scrkitProbe", nullptr) : nullptr;
            return program != nullptr;
        },
        timeoutMs);
    return program;
}

// The saver has started its program and holds the keyboard and the mouse:
// the moment a user's input is meant for it.
bool SaverReady(const PackagedSaver& run);

// The frame of most full-screen runs: a folder of the test's own and a saver
// "Blue Sea" whose probe gets `steering` as its first user value, started
// with the cursor settled where the saver sees no movement. Change `saver`
// (its trailer, its settings) before Start.
class FullScreenRun {
public:
    explicit FullScreenRun(const char* tag, const std::string& steering = "");

    // Writes the saver and starts it with /s.
    testing::AssertionResult Start();
    RunningProcess& process() { return *process_; }
    // A key ends the saver, which leaves neither the program file nor the
    // parameter file behind.
    testing::AssertionResult EndsOnAKey();

    TestDir dir;
    PackagedSaver saver;

private:
    std::optional<RunningProcess> process_;
};

// Makes the saver window run one tick now, as its timer does, and returns once
// the tick is done: whatever that tick starts (a parameter file is written
// before any start) has then happened. Not while the saver is starting its
// program: it serves sent messages while it waits for the program's window.
bool RunTick(HWND saverWindow);
// Waits until the window's thread has handled every message and input queued
// for it so far (and what it posted to itself meanwhile): the system asks a
// window to paint only once nothing else waits in its queue. True when it
// did, or when the window is gone.
bool HandledSoFar(HWND window);

// The program holds the foreground and the keyboard focus, which it takes
// itself once told (the probe's kProbeTakeFocus), and the saver's thread
// stalls (kSeamStall, the seam runtime) until the next input reaches the
// system and stallMs after it, so that the saver cannot take them back on a tick:
// input sent now reaches the program and no window of the saver, as when a
// program takes the keyboard on Windows. False when the saver did not stall
// or the program never held the focus.
bool ProgramInFrontWhileSaverStalls(HWND saverWindow, HWND program, DWORD stallMs);
// Longest a stall waits for the input it is meant for.
constexpr DWORD kStallInputWaitMs = 10000;
// Right after the input given during a stall: whether it reached the system
// while the saver's thread stood still (kSeamLastInputInStall), its last part
// included. Returns once the stall is over and before the saver has handled
// that input.
testing::AssertionResult InputCameDuringStall(HWND saverWindow);
// Waits until the saver's thread serves messages again (after a stall).
bool SaverResponds(HWND saverWindow);
// Sends a seam message (Seams.h) to the saver window; its result, or 0 when it did not answer.
LRESULT SendSeam(HWND saverWindow, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// The first visible top-level window of the class, in any process.
HWND FindVisibleWindow(const char* className);
// The saver window, once it has turned opaque for the failure text; null
// when it does not in time.
HWND OpaqueSaverWindow();
// The colour the screen shows at (x, y).
COLORREF ScreenPixel(int x, int y);

#pragma once
// A saver derived from CSAVER, as the application's saver is, that records
// what the engine calls and lets a test act on each timer tick.
#include <windows.h>

#include <functional>
#include <vector>

#include "CSAVER.h"
#include "TestInput.h"

class TestSaver : public CSAVER {
public:
    TestSaver() { timerInterval = 10; }  // fast ticks; tests count ticks, never time

    // Runs on each WM_TIMER before the engine handles it; ticks count from 1.
    std::function<void(TestSaver&, int tick)> onTimer;
    int timerMessages = 0;
    std::vector<WPARAM> timerIds;
    std::vector<int> tickAt;  // timer message numbers at which Tick ran
    int drawScreens = 0;
    int endSavers = 0;
    int stopTimers = 0;
    int closes = 0;
    bool swallowCloses = false;  // count WM_CLOSE without acting on it
    std::vector<int> verifyResults;

    LRESULT OnTimer(WPARAM wParam, LPARAM lParam) override {
        ++timerMessages;
        timerIds.push_back(wParam);
        if (onTimer) onTimer(*this, timerMessages);
        if (!hwnd) return 0;
        return CSAVER::OnTimer(wParam, lParam);
    }
    LRESULT OnClose(WPARAM wParam, LPARAM lParam) override {
        ++closes;
        if (swallowCloses) return 0;
        return CSAVER::OnClose(wParam, lParam);
    }
    void Tick(HDC hdc) override {
        tickAt.push_back(timerMessages);
        CSAVER::Tick(hdc);
    }
    void DrawScreen(HDC hdc) override {
        ++drawScreens;
        CSAVER::DrawScreen(hdc);
    }
    void EndSaver(HDC hdc) override {
        ++endSavers;
        CSAVER::EndSaver(hdc);
    }
    void StopTimer() override {
        ++stopTimers;
        CSAVER::StopTimer();
    }
    int VerifyPassword() override {
        const int result = CSAVER::VerifyPassword();
        verifyResults.push_back(result);
        return result;
    }
};

// Unregisters the saver's class and drops the quit message that OnDestroy
// left in the queue, so that the next saver of this process starts clean.
inline void AfterSaver(const char* className = "CSaverWin") {
    UnregisterClassA(className, GetModuleHandleA(nullptr));
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
}

// Puts the cursor at (x, y) and lets the system deliver the mouse moves it
// still owes: Wine turns an earlier warp into a WM_MOUSEMOVE only when the
// thread next reads its queue, and that late move would reach a new saver.

// A popup that stands in for the Display Properties preview pane.
inline HWND MakePreviewPane(int width, int height, int x = 0, int y = 0) {
    static ATOM atom = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "scrkitPreviewPane";
        return RegisterClassA(&wc);
    }();
    (void)atom;
    return CreateWindowExA(0, "scrkitPreviewPane", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y, width, height,
                           nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

// True when a WM_CLOSE was waiting for the window; removes it.
inline bool TakeClose(HWND hwnd) {
    MSG msg;
    bool found = false;
    while (PeekMessageA(&msg, hwnd, WM_CLOSE, WM_CLOSE, PM_REMOVE)) found = true;
    return found;
}

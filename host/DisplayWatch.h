#pragma once
// Full screen: the user's display-off time and the display's state, as the
// system tells them, put to the rule of DisplayRule.h. The watch asks for the
// display to go off itself, through the saver's own window; ending the
// program is left to the saver.
#include <windows.h>

#include "DisplayRule.h"
#include "UniqueHandle.h"

class DisplayWatch {
public:
    DisplayWatch() = default;
    ~DisplayWatch();
    DisplayWatch(const DisplayWatch&) = delete;
    DisplayWatch& operator=(const DisplayWatch&) = delete;

    // Reads the power values before the program is made: when the display's
    // time has passed already, the program is gone before it started.
    // keepOn: the package lets its program keep the display on; nothing is watched.
    void Begin(bool keepOn);
    // Once the saver window exists: follows the power source, the scheme and
    // the display's state.
    void Follow(HWND saverWindow);
    // A WM_POWERBROADCAST that reached the saver window.
    void OnPowerBroadcast(WPARAM event, LPARAM setting);
    // What the saver must do now: EndProgram (the program is gone from then
    // on; ProgramEnded once it has ended), or None. The display is turned
    // off here; a program that may not start is gone.
    DisplayAction Look(bool programRuns);
    void ProgramEnded();
    bool ProgramGone() const { return facts.program == ProgramPhase::Gone; }
#ifdef SCRKIT_SEAMS
    // Test builds only: true when message was one of the watch's seams (Seams.h).
    bool OnSeamMessage(HWND saverWindow, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
#endif

private:
    void ReadTimeouts();
    DWORD LastInput() const;
    void TurnDisplayOff();

    bool watching = false;
    HWND window = nullptr;
    DisplayFacts facts;
    bool lookDue = true;
    bool lookTimed = false;
    DWORD lookAt = 0;               // tick count of the next look, unless lookDue
    bool consoleStateSeen = false;  // GUID_MONITOR_POWER_ON counts only without it
    UniqueModule powerProfiles;
    static constexpr int kSettingsFollowed = 5;
    HANDLE notifications[kSettingsFollowed] = {};
#ifdef SCRKIT_SEAMS
    bool seamTimeouts = false;
    DWORD seamMains = 0, seamBattery = 0;
    bool seamInput = false;
    DWORD seamInputAt = 0;
    LRESULT seamMonitorOffRequests = 0;
    void ReadSeamEnvironment();
#endif
};

// The display's time as the system tells it: the active power scheme's
// display-off times, the power source, the user's last input and the
// display's state. The power-setting calls came with Windows Vista and are
// looked up at run time; before them the system keeps one value for the
// power source in use.
#include "DisplayWatch.h"

#include <cstring>

#include "CSAVER.h"
#include "SystemProc.h"
#ifdef SCRKIT_SEAMS
#include <cstddef>
#include <cstdlib>

#include "Seams.h"
#endif

namespace {

// Not in the headers for the systems this runtime targets.
constexpr WPARAM kPowerSettingChange = 0x8013;  // PBT_POWERSETTINGCHANGE
struct PowerSetting {                           // POWERBROADCAST_SETTING
    GUID setting;
    DWORD length;
    BYTE data[1];
};

constexpr GUID kVideoSubgroup = {0x7516b95f, 0xf776, 0x4464, {0x8c, 0x53, 0x06, 0x16, 0x7f, 0x40, 0xcc, 0x99}};
constexpr GUID kVideoTimeout = {0x3c0bc021, 0xc8a8, 0x4e07, {0xa9, 0x73, 0x6b, 0x14, 0xcb, 0xcb, 0x2b, 0x7e}};
constexpr GUID kPowerSource = {0x5d3e9a59, 0xe9d5, 0x4b00, {0xa6, 0xbd, 0xff, 0x34, 0xff, 0x51, 0x65, 0x48}};
constexpr GUID kSchemePersonality = {0x245d8541, 0x3943, 0x4422, {0xb0, 0x25, 0x13, 0xa7, 0x84, 0xf6, 0x79, 0xb7}};
constexpr GUID kConsoleDisplay = {0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};
constexpr GUID kMonitorPower = {0x02731015, 0x4510, 0x4526, {0x99, 0xe6, 0xe5, 0xa1, 0x7e, 0xbd, 0x1a, 0xea}};
// The console's state first: the monitor's counts only where the system has none (before Windows 8).
const GUID* const kFollowed[] = {&kPowerSource, &kSchemePersonality, &kVideoTimeout, &kConsoleDisplay, &kMonitorPower};

HMODULE User32() { return GetModuleHandleA("user32.dll"); }

bool Same(const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof a) == 0; }

// The active scheme's display-off times on mains and on battery, in seconds.
bool ReadSchemeTimeouts(HMODULE profiles, DisplayFacts& facts) {
    using GetActive = DWORD(WINAPI*)(HKEY, GUID**);
    using ReadIndex = DWORD(WINAPI*)(HKEY, const GUID*, const GUID*, const GUID*, DWORD*);
    auto getActive = ProcIn<GetActive>(profiles, "PowerGetActiveScheme");
    auto readMains = ProcIn<ReadIndex>(profiles, "PowerReadACValueIndex");
    auto readBattery = ProcIn<ReadIndex>(profiles, "PowerReadDCValueIndex");
    GUID* scheme = nullptr;
    if (!getActive || !readMains || !readBattery || getActive(nullptr, &scheme) != ERROR_SUCCESS) return false;
    DWORD mains = 0, battery = 0;
    bool read = readMains(nullptr, scheme, &kVideoSubgroup, &kVideoTimeout, &mains) == ERROR_SUCCESS &&
                readBattery(nullptr, scheme, &kVideoSubgroup, &kVideoTimeout, &battery) == ERROR_SUCCESS;
    LocalFree(scheme);
    if (!read) return false;
    facts.mainsTimeout = mains;
    facts.batteryTimeout = battery;
    return true;
}

// An unknown line status is taken for mains, as on a desk.
PowerSource CurrentPowerSource() {
    SYSTEM_POWER_STATUS status{};
    return GetSystemPowerStatus(&status) && status.ACLineStatus == 0 ? PowerSource::Battery : PowerSource::Mains;
}

bool ReadData(const PowerSetting& setting, DWORD& value) {
    if (setting.length < sizeof value) return false;
    memcpy(&value, setting.data, sizeof value);
    return true;
}

}  // namespace

DisplayWatch::~DisplayWatch() {
    using Unregister = BOOL(WINAPI*)(HANDLE);
    auto unregister = ProcIn<Unregister>(User32(), "UnregisterPowerSettingNotification");
    for (HANDLE notification : notifications)
        if (notification && unregister) unregister(notification);
}

void DisplayWatch::Begin(bool keepOn) {
    if (keepOn) return;
    powerProfiles = LoadSystemLibrary("powrprof.dll");
    ReadTimeouts();
    facts.source = CurrentPowerSource();
#ifdef SCRKIT_SEAMS
    ReadSeamEnvironment();
#endif
    watching = true;
    Look(false);
}

void DisplayWatch::Follow(HWND saverWindow) {
    if (!watching) return;
    window = saverWindow;
    using Register = HANDLE(WINAPI*)(HANDLE, const GUID*, DWORD);
    auto registerFor = ProcIn<Register>(User32(), "RegisterPowerSettingNotification");
    if (!registerFor) return;  // before Vista: WM_POWERBROADCAST tells of the power source only
    static_assert(sizeof kFollowed / sizeof kFollowed[0] == kSettingsFollowed, "a handle for each");
    for (int i = 0; i < kSettingsFollowed; ++i)
        notifications[i] = registerFor(saverWindow, kFollowed[i], DEVICE_NOTIFY_WINDOW_HANDLE);
}

void DisplayWatch::ReadTimeouts() {
#ifdef SCRKIT_SEAMS
    if (seamTimeouts) {
        facts.mainsTimeout = seamMains;
        facts.batteryTimeout = seamBattery;
        return;
    }
#endif
    if (ReadSchemeTimeouts(powerProfiles.get(), facts)) return;
    // Before Vista (or without a scheme to read): the system's one value, for the power source in use.
    BOOL active = FALSE;
    UINT seconds = 0;
    if (!SystemParametersInfoA(SPI_GETPOWEROFFACTIVE, 0, &active, 0) || !active ||
        !SystemParametersInfoA(SPI_GETPOWEROFFTIMEOUT, 0, &seconds, 0))
        seconds = 0;
    facts.mainsTimeout = facts.batteryTimeout = seconds;
}

void DisplayWatch::OnPowerBroadcast(WPARAM event, LPARAM setting) {
    if (!watching) return;
    if (event == PBT_APMPOWERSTATUSCHANGE && !notifications[0]) {
        // Before Vista the only news of a change of the power source, and of its value with it.
        facts.source = CurrentPowerSource();
        ReadTimeouts();
    } else if (event == kPowerSettingChange && setting) {
        const PowerSetting& changed = *reinterpret_cast<const PowerSetting*>(setting);
        DWORD value = 0;
        if (Same(changed.setting, kPowerSource) && ReadData(changed, value)) {
            facts.source = value == 0 ? PowerSource::Mains : PowerSource::Battery;  // 2: a short-term source, a UPS
        } else if (Same(changed.setting, kConsoleDisplay) && ReadData(changed, value)) {
            consoleStateSeen = true;
            facts.display = value == 0 ? DisplayState::Off : value == 2 ? DisplayState::Dimmed : DisplayState::On;
        } else if (Same(changed.setting, kMonitorPower) && ReadData(changed, value)) {
            if (!consoleStateSeen) facts.display = value == 0 ? DisplayState::Off : DisplayState::On;
        } else if (Same(changed.setting, kSchemePersonality) || Same(changed.setting, kVideoTimeout)) {
            ReadTimeouts();
        }
    } else {
        return;
    }
    lookDue = true;
}

DWORD DisplayWatch::LastInput() const {
#ifdef SCRKIT_SEAMS
    if (seamInput) return seamInputAt;
#endif
    LASTINPUTINFO last{};
    last.cbSize = sizeof last;
    return GetLastInputInfo(&last) ? last.dwTime : GetTickCount();
}

// A look costs a tick count until one is due.
DisplayAction DisplayWatch::Look(bool programRuns) {
    if (!watching || (!lookDue && (!lookTimed || static_cast<LONG>(GetTickCount() - lookAt) < 0)))
        return DisplayAction::None;
    if (!ProgramGone()) facts.program = programRuns ? ProgramPhase::Running : ProgramPhase::MayStart;
    facts.lastInput = LastInput();  // before the time now, which then is not earlier
    facts.now = GetTickCount();
    DisplayDecision decision = DecideDisplay(facts);
    lookDue = decision.lookAgainMs == 0;
    lookTimed = decision.lookAgainMs != kLookNever;
    lookAt = facts.now + decision.lookAgainMs;
    switch (decision.action) {
    case DisplayAction::DontStart: ProgramEnded(); return DisplayAction::None;
    case DisplayAction::TurnDisplayOff: TurnDisplayOff(); return DisplayAction::None;
    case DisplayAction::EndProgram:
        // Gone from now on, also for a look while the saver waits for the
        // program's end; the display's turn comes once it has ended.
        facts.program = ProgramPhase::Gone;
        lookDue = lookTimed = false;
        return DisplayAction::EndProgram;
    default: return decision.action;
    }
}

void DisplayWatch::ProgramEnded() {
    facts.program = ProgramPhase::Gone;
    lookDue = true;
    Look(false);
}

// Through our own window, as the system's own idle timer would: a broadcast
// would reach every program's windows.
void DisplayWatch::TurnDisplayOff() {
    lookDue = true;  // once the window exists
    if (!window) return;
    PostMessageA(window, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
    facts.displayOffAsked = true;
    lookDue = false;
}

#ifdef SCRKIT_SEAMS
// "MAINS BATTERY SOURCE IDLE": the scheme's display-off times in seconds, the
// power source (0 mains, 1 battery) and the milliseconds since the user's
// last input, as Windows would give them at the start.
void DisplayWatch::ReadSeamEnvironment() {
    const char* text = getenv(kSeamPowerVariable);
    if (!text) return;
    unsigned long values[4];
    for (unsigned long& value : values) {
        char* end = nullptr;
        value = strtoul(text, &end, 10);
        if (end == text) return;
        text = end;
    }
    seamTimeouts = true;
    seamMains = values[0];
    seamBattery = values[1];
    ReadTimeouts();
    facts.source = values[2] ? PowerSource::Battery : PowerSource::Mains;
    seamInput = true;
    seamInputAt = GetTickCount() - values[3];
}

namespace {
// Delivered as the system delivers a registered setting's change.
LRESULT SendPowerSetting(HWND window, const GUID& guid, DWORD value) {
    struct {
        GUID setting;
        DWORD length;
        DWORD data;
    } change{guid, sizeof value, value};
    static_assert(offsetof(decltype(change), data) == offsetof(PowerSetting, data), "as the system lays it out");
    return SendMessageA(window, WM_POWERBROADCAST, kPowerSettingChange, reinterpret_cast<LPARAM>(&change));
}
}  // namespace

bool DisplayWatch::OnSeamMessage(HWND saverWindow, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 1;
    switch (message) {
    case kSeamPowerTimeouts:
        seamTimeouts = true;
        seamMains = static_cast<DWORD>(wParam);
        seamBattery = static_cast<DWORD>(lParam);
        SendPowerSetting(saverWindow, kSchemePersonality, 0);
        return true;
    case kSeamPowerSource: SendPowerSetting(saverWindow, kPowerSource, static_cast<DWORD>(wParam)); return true;
    case kSeamDisplayState:
        SendPowerSetting(saverWindow, lParam ? kMonitorPower : kConsoleDisplay, static_cast<DWORD>(wParam));
        return true;
    case kSeamLastInput:
        seamInput = true;
        seamInputAt = GetTickCount() - static_cast<DWORD>(wParam);
        lookDue = true;
        return true;
    case kSeamDisplayOffRequests: result = seamMonitorOffRequests; return true;
    case WM_SYSCOMMAND:
        // Counted where it arrives, and handled on as usual.
        if ((wParam & 0xFFF0) == SC_MONITORPOWER && lParam == 2) ++seamMonitorOffRequests;
        return false;
    default: return false;
    }
}
#endif

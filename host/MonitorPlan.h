#pragma once
// Which instances of the hosted program run, on which monitor, and where
// their windows go; what a change of the display does to them. Portable:
// the monitors come in as the system lists them, the plan comes out; the
// saver carries it out.
#include <cstddef>
#include <cstdint>

// The package's choice (settingsFlags MonitorsSpan, MonitorsEach).
enum class MonitorChoice { Primary, Span, Each };
MonitorChoice MonitorChoiceOf(uint32_t settingsFlags);

// In virtual-screen pixels; right and bottom lie one past the area.
struct ScreenRect {
    long left = 0, top = 0, right = 0, bottom = 0;
};
bool operator==(const ScreenRect& a, const ScreenRect& b);
inline bool operator!=(const ScreenRect& a, const ScreenRect& b) { return !(a == b); }

constexpr size_t kMonitorDeviceSize = 32;  // a monitor's device name, as the system gives it
constexpr int kMaxInstances = 8;           // monitors beyond these stay black

struct MonitorSeen {
    ScreenRect area;
    bool primary = false;
    char device[kMonitorDeviceSize] = "";  // what tells the monitor across a change of the display
};

struct PlannedInstance {
    int monitor = 1;   // SS_Monitor: 1 the primary, then the others in the system's order
    ScreenRect area;   // SS_Rect: the monitor's area
    ScreenRect place;  // where the runtime puts its window: the monitor, or the virtual screen (span)
    char device[kMonitorDeviceSize] = "";
};

struct InstancePlan {
    MonitorChoice choice = MonitorChoice::Primary;
    ScreenRect virtualScreen;
    int count = 0;  // at least 1: the primary's instance, first
    PlannedInstance instances[kMaxInstances];
};

// monitors: as the system enumerates them (count may be 0 when it lists
// none); fallback is the primary screen then, and the virtual screen when
// virtualScreen is empty.
InstancePlan PlanInstances(MonitorChoice choice, const MonitorSeen* monitors, int count, ScreenRect virtualScreen,
                           ScreenRect fallback);

// Room for them, the longest rectangles included.
constexpr size_t kMonitorPiecesSize = 160;
// What an instance's parameter text gets after the usual pieces: nothing in
// Primary (the text stays as it always was), else "&SS_Monitor=N&SS_Rect=l,t,r,b",
// and in Span "&SS_Virtual=l,t,r,b" too. False when out (size characters) is too small.
bool MonitorPieces(char* out, size_t size, const InstancePlan& plan, int index);
// The sound an instance gets: the stored choice on the primary only.
int InstanceSound(int storedSound, int index);

// A change of the display, from the running plan to the new one.
struct PlanChange {
    // For each instance of the new plan: the instance of the old one that
    // goes on as it (its process keeps running), or -1: one is started.
    int carriedFrom[kMaxInstances];
    bool placeAgain[kMaxInstances];  // carried on, but its window must be put in its new place
    bool ends[kMaxInstances];        // for each instance of the old plan: it has no place in the new one
};
// The primary's instance always goes on (hand-over and the failure text are
// its own), placed again where the primary now is. Another goes on while
// its monitor stays with the same number; moved, it is placed again.
PlanChange ChangePlan(const InstancePlan& before, const InstancePlan& after);

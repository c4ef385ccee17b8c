#include "MonitorPlan.h"

#include <cstring>

#include "Text.h"
#include "Trailer.h"

MonitorChoice MonitorChoiceOf(uint32_t settingsFlags) {
    // Both bits at once is no choice the packer writes: the primary alone, as a reader of the older layout does.
    switch (settingsFlags & (MonitorsSpan | MonitorsEach)) {
    case MonitorsSpan: return MonitorChoice::Span;
    case MonitorsEach: return MonitorChoice::Each;
    default: return MonitorChoice::Primary;
    }
}

bool operator==(const ScreenRect& a, const ScreenRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace {

bool Empty(const ScreenRect& r) { return r.right <= r.left || r.bottom <= r.top; }

PlannedInstance Planned(int number, const ScreenRect& area, const char* device) {
    PlannedInstance planned;
    planned.monitor = number;
    planned.area = area;
    planned.place = area;
    str::Copy(planned.device, device);
    return planned;
}

// The primary: the one the system marks, else the one at the origin (where
// the primary always lies), else the first.
int PrimaryOf(const MonitorSeen* monitors, int count) {
    for (int i = 0; i < count; ++i)
        if (monitors[i].primary) return i;
    for (int i = 0; i < count; ++i)
        if (monitors[i].area.left == 0 && monitors[i].area.top == 0) return i;
    return 0;
}

}  // namespace

InstancePlan PlanInstances(MonitorChoice choice, const MonitorSeen* monitors, int count, ScreenRect virtualScreen,
                           ScreenRect fallback) {
    InstancePlan plan;
    plan.choice = choice;
    plan.virtualScreen = Empty(virtualScreen) ? fallback : virtualScreen;
    if (!monitors || count <= 0) {
        plan.instances[plan.count++] = Planned(1, fallback, "");
    } else {
        const int primary = PrimaryOf(monitors, count);
        plan.instances[plan.count++] = Planned(1, monitors[primary].area, monitors[primary].device);
        if (choice == MonitorChoice::Each)
            for (int i = 0; i < count && plan.count < kMaxInstances; ++i) {
                if (i == primary || Empty(monitors[i].area)) continue;
                plan.instances[plan.count] = Planned(plan.count + 1, monitors[i].area, monitors[i].device);
                ++plan.count;
            }
    }
    if (choice == MonitorChoice::Span) plan.instances[0].place = plan.virtualScreen;
    return plan;
}

bool MonitorPieces(char* out, size_t size, const InstancePlan& plan, int index) {
    if (size == 0) return false;
    out[0] = '\0';
    if (plan.choice == MonitorChoice::Primary || index < 0 || index >= plan.count) return true;
    const PlannedInstance& planned = plan.instances[index];
    const ScreenRect& a = planned.area;
    bool fits = str::Format(out, size, "&SS_Monitor=%d&SS_Rect=%ld,%ld,%ld,%ld", planned.monitor, a.left, a.top,
                            a.right, a.bottom);
    if (plan.choice == MonitorChoice::Span) {
        const ScreenRect& v = plan.virtualScreen;
        char piece[64];
        fits = str::Format(piece, sizeof piece, "&SS_Virtual=%ld,%ld,%ld,%ld", v.left, v.top, v.right, v.bottom) &&
               str::Append(out, size, piece) && fits;
    }
    if (!fits) out[0] = '\0';
    return fits;
}

int InstanceSound(int storedSound, int index) { return index == 0 ? storedSound : SoundNever; }

PlanChange ChangePlan(const InstancePlan& before, const InstancePlan& after) {
    PlanChange change;
    bool taken[kMaxInstances] = {};
    for (int i = 0; i < kMaxInstances; ++i) {
        change.carriedFrom[i] = -1;
        change.placeAgain[i] = false;
        change.ends[i] = false;
    }
    for (int i = 0; i < after.count; ++i) {
        const PlannedInstance& wanted = after.instances[i];
        int from = -1;
        if (i == 0 && before.count > 0) {
            from = 0;
        } else {
            for (int j = 1; j < before.count && from < 0; ++j)
                if (!taken[j] && before.instances[j].monitor == wanted.monitor &&
                    strcmp(before.instances[j].device, wanted.device) == 0)
                    from = j;
        }
        if (from < 0) continue;
        taken[from] = true;
        change.carriedFrom[i] = from;
        change.placeAgain[i] = before.instances[from].place != wanted.place;
    }
    for (int j = 0; j < before.count; ++j) change.ends[j] = !taken[j];
    return change;
}

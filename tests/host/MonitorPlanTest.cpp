// Which instances of the hosted program run where, and what a change of the
// display does to them, as tables. (What the user then sees on two monitors
// is checked end to end in MonitorsTest.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "MonitorPlan.h"
#include "Trailer.h"

namespace {

constexpr ScreenRect kPrimary{0, 0, 800, 600};
constexpr ScreenRect kRight{800, 0, 1440, 480};
constexpr ScreenRect kLeft{-1024, 0, 0, 768};
constexpr ScreenRect kAbove{0, -480, 640, 0};
constexpr ScreenRect kFallback{0, 0, 1024, 768};

MonitorSeen Monitor(ScreenRect area, bool primary, const char* device) {
    MonitorSeen seen;
    seen.area = area;
    seen.primary = primary;
    std::strncpy(seen.device, device, sizeof seen.device - 1);
    return seen;
}

std::string Text(const ScreenRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// One instance as "N@monitor>place" (place only where it differs).
std::string Text(const PlannedInstance& p) {
    return std::to_string(p.monitor) + "@" + Text(p.area) + (p.place != p.area ? ">" + Text(p.place) : "");
}

std::vector<std::string> Texts(const InstancePlan& plan) {
    std::vector<std::string> texts;
    for (int i = 0; i < plan.count; ++i) texts.push_back(Text(plan.instances[i]));
    return texts;
}

ScreenRect Union(const std::vector<MonitorSeen>& monitors) {
    ScreenRect u = monitors.empty() ? ScreenRect{} : monitors[0].area;
    for (const MonitorSeen& m : monitors) {
        u.left = std::min(u.left, m.area.left);
        u.top = std::min(u.top, m.area.top);
        u.right = std::max(u.right, m.area.right);
        u.bottom = std::max(u.bottom, m.area.bottom);
    }
    return u;
}

InstancePlan Plan(MonitorChoice choice, const std::vector<MonitorSeen>& monitors) {
    return PlanInstances(choice, monitors.data(), static_cast<int>(monitors.size()), Union(monitors), kFallback);
}

TEST(MonitorPlan, TheChoiceComesFromTwoSettingsBits) {
    const struct {
        uint32_t flags;
        MonitorChoice choice;
    } rows[] = {
        {0, MonitorChoice::Primary},
        {ForceMaximize | RunPreview | FolderProgram, MonitorChoice::Primary},  // the other bits say nothing of it
        {MonitorsSpan, MonitorChoice::Span},
        {MonitorsEach | ForceMaximize, MonitorChoice::Each},
        {MonitorsSpan | MonitorsEach, MonitorChoice::Primary},  // no choice the packer writes
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.flags);
        EXPECT_EQ(row.choice, MonitorChoiceOf(row.flags));
    }
}

TEST(MonitorPlan, InstancesAndTheirPlaces) {
    const MonitorSeen primary = Monitor(kPrimary, true, "\\\\.\\DISPLAY1");
    const MonitorSeen right = Monitor(kRight, false, "\\\\.\\DISPLAY2");
    const MonitorSeen left = Monitor(kLeft, false, "\\\\.\\DISPLAY3");
    const MonitorSeen above = Monitor(kAbove, false, "\\\\.\\DISPLAY4");
    const std::string p = Text(kPrimary), r = Text(kRight), l = Text(kLeft), a = Text(kAbove);
    const struct {
        const char* what;
        MonitorChoice choice;
        std::vector<MonitorSeen> monitors;
        std::vector<std::string> instances;
    } rows[] = {
        {"primary on one monitor", MonitorChoice::Primary, {primary}, {"1@" + p}},
        {"primary on two: the second stays black", MonitorChoice::Primary, {primary, right}, {"1@" + p}},
        {"each on one monitor", MonitorChoice::Each, {primary}, {"1@" + p}},
        {"each on two", MonitorChoice::Each, {primary, right}, {"1@" + p, "2@" + r}},
        {"each: the primary first, whatever the system's order",
         MonitorChoice::Each,
         {right, left, primary},
         {"1@" + p, "2@" + r, "3@" + l}},
        {"each: a monitor left of and one above the primary",
         MonitorChoice::Each,
         {primary, left, above},
         {"1@" + p, "2@" + l, "3@" + a}},
        {"span on two: one window over the virtual screen",
         MonitorChoice::Span,
         {primary, right},
         {"1@" + p + ">0,0,1440,600"}},
        {"span reaching left of and above the primary",
         MonitorChoice::Span,
         {left, above, primary},
         {"1@" + p + ">-1024,-480,800,768"}},
        {"span on one monitor", MonitorChoice::Span, {primary}, {"1@" + p}},
        {"no monitor marked primary: the one at the origin",
         MonitorChoice::Each,
         {Monitor(kRight, false, "B"), Monitor(kPrimary, false, "A")},
         {"1@" + p, "2@" + r}},
        {"no monitor at all: the primary screen", MonitorChoice::Each, {}, {"1@" + Text(kFallback)}},
        {"an empty monitor gets no instance",
         MonitorChoice::Each,
         {primary, Monitor(ScreenRect{800, 0, 800, 480}, false, "E")},
         {"1@" + p}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.instances, Texts(Plan(row.choice, row.monitors)));
    }
}

TEST(MonitorPlan, MonitorsBeyondTheLastInstanceStayBlack) {
    std::vector<MonitorSeen> monitors;
    for (int i = 0; i < kMaxInstances + 3; ++i)
        monitors.push_back(Monitor(ScreenRect{800L * i, 0, 800L * (i + 1), 600}, i == 0, std::to_string(i).c_str()));
    InstancePlan plan = Plan(MonitorChoice::Each, monitors);
    ASSERT_EQ(kMaxInstances, plan.count);
    for (int i = 0; i < plan.count; ++i) EXPECT_EQ(i + 1, plan.instances[i].monitor);
}

TEST(MonitorPlan, EachInstanceGetsItsOwnPieces) {
    const std::vector<MonitorSeen> two = {Monitor(kPrimary, true, "1"), Monitor(kRight, false, "2")};
    const struct {
        const char* what;
        MonitorChoice choice;
        int index;
        const char* pieces;
    } rows[] = {
        {"primary: the text stays as it was", MonitorChoice::Primary, 0, ""},
        {"each, the primary", MonitorChoice::Each, 0, "&SS_Monitor=1&SS_Rect=0,0,800,600"},
        {"each, the second", MonitorChoice::Each, 1, "&SS_Monitor=2&SS_Rect=800,0,1440,480"},
        {"span adds the virtual screen", MonitorChoice::Span, 0,
         "&SS_Monitor=1&SS_Rect=0,0,800,600&SS_Virtual=0,0,1440,600"},
        {"no such instance", MonitorChoice::Each, 2, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        char pieces[128];
        EXPECT_TRUE(MonitorPieces(pieces, sizeof pieces, Plan(row.choice, two), row.index));
        EXPECT_STREQ(row.pieces, pieces);
    }
    // Negative places are written as such.
    char pieces[128];
    const std::vector<MonitorSeen> leftOf = {Monitor(kPrimary, true, "1"), Monitor(kLeft, false, "3")};
    ASSERT_TRUE(MonitorPieces(pieces, sizeof pieces, Plan(MonitorChoice::Span, leftOf), 0));
    EXPECT_STREQ("&SS_Monitor=1&SS_Rect=0,0,800,600&SS_Virtual=-1024,0,800,768", pieces);
    // Too small a buffer gives nothing rather than a cut piece.
    char small[20];
    EXPECT_FALSE(MonitorPieces(small, sizeof small, Plan(MonitorChoice::Each, two), 1));
    EXPECT_STREQ("", small);
}

TEST(MonitorPlan, OnlyThePrimaryGetsTheStoredSound) {
    EXPECT_EQ(SoundAlways, InstanceSound(SoundAlways, 0));
    EXPECT_EQ(SoundOnce, InstanceSound(SoundOnce, 0));
    EXPECT_EQ(SoundNever, InstanceSound(SoundAlways, 1));
    EXPECT_EQ(SoundNever, InstanceSound(SoundOnce, 3));
}

// A change of the display, as "from:N" per new instance ("new" when one is
// started, "+" when it is placed again) and the old ones that end.
struct ChangeText {
    std::vector<std::string> carried;
    std::vector<int> ends;
    bool operator==(const ChangeText& o) const { return carried == o.carried && ends == o.ends; }
};
void PrintTo(const ChangeText& c, std::ostream* out) {
    for (const std::string& s : c.carried) *out << s << " ";
    *out << "| ends";
    for (int e : c.ends) *out << " " << e;
}

ChangeText Text(const PlanChange& change, const InstancePlan& before, const InstancePlan& after) {
    ChangeText text;
    for (int i = 0; i < after.count; ++i)
        text.carried.push_back(change.carriedFrom[i] < 0
                                   ? "new"
                                   : std::to_string(change.carriedFrom[i]) + (change.placeAgain[i] ? "+" : ""));
    for (int j = 0; j < before.count; ++j)
        if (change.ends[j]) text.ends.push_back(j);
    return text;
}

TEST(MonitorPlan, AChangeOfTheDisplayStartsEndsAndPlacesInstances) {
    const MonitorSeen primary = Monitor(kPrimary, true, "1");
    const MonitorSeen right = Monitor(kRight, false, "2");
    const MonitorSeen rightLarger = Monitor(ScreenRect{800, 0, 1600, 600}, false, "2");
    const MonitorSeen left = Monitor(kLeft, false, "3");
    const MonitorSeen primaryLarger = Monitor(ScreenRect{0, 0, 1024, 768}, true, "1");
    const struct {
        const char* what;
        MonitorChoice choice;
        std::vector<MonitorSeen> before, after;
        ChangeText change;
    } rows[] = {
        {"nothing changed", MonitorChoice::Each, {primary, right}, {primary, right}, {{"0", "1"}, {}}},
        {"a monitor added gets its instance", MonitorChoice::Each, {primary}, {primary, right}, {{"0", "new"}, {}}},
        {"a monitor removed loses its own", MonitorChoice::Each, {primary, right}, {primary}, {{"0"}, {1}}},
        {"a monitor given another mode: placed again",
         MonitorChoice::Each,
         {primary, right},
         {primary, rightLarger},
         {{"0", "1+"}, {}}},
        {"the primary given another mode: placed again",
         MonitorChoice::Each,
         {primary, right},
         {primaryLarger, right},
         {{"0+", "1"}, {}}},
        {"a monitor in the place of another: the old ends, the new starts",
         MonitorChoice::Each,
         {primary, right},
         {primary, left},
         {{"0", "new"}, {1}}},
        {"a monitor that is numbered anew starts anew",
         MonitorChoice::Each,
         {primary, right, left},
         {primary, left},
         {{"0", "new"}, {1, 2}}},
        {"the primary changes to another monitor: its instance moves there",
         MonitorChoice::Each,
         {primary, Monitor(kRight, false, "2")},
         {Monitor(kPrimary, false, "1"), Monitor(ScreenRect{-800, 0, 0, 600}, true, "2")},
         {{"0+", "new"}, {1}}},
        {"span: a monitor added spreads the window", MonitorChoice::Span, {primary}, {primary, right}, {{"0+"}, {}}},
        {"span: nothing changed", MonitorChoice::Span, {primary, right}, {primary, right}, {{"0"}, {}}},
        {"primary: another monitor is no business of it",
         MonitorChoice::Primary,
         {primary},
         {primary, right},
         {{"0"}, {}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        InstancePlan before = Plan(row.choice, row.before), after = Plan(row.choice, row.after);
        EXPECT_EQ(row.change, Text(ChangePlan(before, after), before, after));
    }
}

}  // namespace

// The generic saver's closing rules, as a table: which input asks for a
// close in which state. (The window's handlers are checked end to end in
// FullScreenTest.)
#include <gtest/gtest.h>

#include "ClosingRules.h"

namespace {

SaverState Running() {
    SaverState state;
    state.start = {100, 100};
    return state;
}
SaverState Preview() {
    SaverState state = Running();
    state.fullScreen = false;
    return state;
}
SaverState DialogUp() {
    SaverState state = Running();
    state.dialogActive = true;
    return state;
}
SaverState Closing() {
    SaverState state = Running();
    state.closing = true;
    return state;
}

TEST(ClosingRules, WhichInputClosesInWhichState) {
    const struct {
        const char* what;
        InputKind kind;
        CursorPoint at;
        SaverState state;
        bool closes;
    } rows[] = {
        {"key", InputKind::Key, {}, Running(), true},
        {"system key (Alt+F4)", InputKind::SysKey, {}, Running(), true},
        {"button", InputKind::Button, {}, Running(), true},
        {"another application activated", InputKind::Deactivated, {}, Running(), true},
        {"this application activated", InputKind::Activated, {}, Running(), false},
        {"input of unknown kind", InputKind::Unknown, {}, Running(), true},
        {"key with a dialog up", InputKind::Key, {}, DialogUp(), false},
        {"button with a dialog up", InputKind::Button, {}, DialogUp(), false},
        {"activation with a dialog up", InputKind::Deactivated, {}, DialogUp(), false},
        {"key while closing", InputKind::Key, {}, Closing(), false},
        {"activation while closing", InputKind::Deactivated, {}, Closing(), false},
        {"key in preview", InputKind::Key, {}, Preview(), false},
        {"button in preview", InputKind::Button, {}, Preview(), false},
        {"activation in preview", InputKind::Deactivated, {}, Preview(), false},
        {"mouse at the start", InputKind::Move, {100, 100}, Running(), false},
        {"mouse 8 diagonally", InputKind::Move, {108, 108}, Running(), false},
        {"mouse -8 diagonally", InputKind::Move, {92, 92}, Running(), false},
        {"mouse 9 right", InputKind::Move, {109, 100}, Running(), true},
        {"mouse 9 left", InputKind::Move, {91, 100}, Running(), true},
        {"mouse 9 down", InputKind::Move, {100, 109}, Running(), true},
        {"mouse 9 up", InputKind::Move, {100, 91}, Running(), true},
        {"mouse far with a dialog up", InputKind::Move, {300, 300}, DialogUp(), false},
        {"mouse far while closing", InputKind::Move, {300, 300}, Closing(), false},
        {"mouse far in preview", InputKind::Move, {300, 300}, Preview(), false},
        // The window's coordinates are taken unsigned: 0xFFFF is far from 100, not -1.
        {"mouse x 0xFFFF", InputKind::Move, {0xFFFF, 100}, Running(), true},
        {"mouse y 0xFFF8", InputKind::Move, {100, 0xFFF8}, Running(), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.closes, InputCloses(row.kind, row.at, row.state));
    }
}

TEST(ClosingRules, TheThresholdIsTheStatesAndCountsFromItsStart) {
    SaverState state = Running();
    state.mouseThreshold = 20;
    EXPECT_FALSE(InputCloses(InputKind::Move, {120, 120}, state));
    EXPECT_TRUE(InputCloses(InputKind::Move, {121, 100}, state));
    // After a refused close the start is where the cursor was then.
    state.mouseThreshold = 8;
    state.start = {300, 300};
    EXPECT_FALSE(InputCloses(InputKind::Move, {308, 292}, state));
    EXPECT_TRUE(InputCloses(InputKind::Move, {300, 309}, state));
    // A start near the top of the unsigned range.
    state.start = {65530, 0};
    EXPECT_FALSE(InputCloses(InputKind::Move, {0xFFFF, 0}, state));
}

TEST(ClosingRules, BeyondThresholdIsStrictAndPerAxis) {
    const struct {
        CursorPoint origin, at;
        long threshold;
        bool beyond;
    } rows[] = {
        {{0, 0}, {8, 8}, 8, false},         {{0, 0}, {9, 0}, 8, true},  {{0, 0}, {0, -9}, 8, true},
        {{-50, -50}, {-58, -42}, 8, false},  // left of and above the primary monitor
        {{-50, -50}, {-59, -50}, 8, true},  {{5, 5}, {5, 5}, 0, false}, {{5, 5}, {6, 5}, 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.origin.x << "," << row.origin.y << " to " << row.at.x << ","
                                        << row.at.y);
        EXPECT_EQ(row.beyond, BeyondThreshold(row.origin, row.at, row.threshold));
    }
}

TEST(ClosingRules, LeftAndRightModifiersCountAsTheGenericKey) {
    const struct {
        uint32_t heard, counts;
    } rows[] = {
        {key::LeftShift, key::Shift},
        {key::RightShift, key::Shift},
        {key::LeftControl, key::Control},
        {key::RightControl, key::Control},
        {key::LeftAlt, key::Alt},
        {key::RightAlt, key::Alt},
        {key::Shift, key::Shift},
        {key::Alt, key::Alt},
        {'A', 'A'},
        {0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.heard);
        EXPECT_EQ(row.counts, GenericKey(row.heard));
    }
}

// While it runs full screen the saver keeps the cursor hidden, stays active
// and refuses a second saver and a close through the system menu; a dialog
// of its own gets the arrow and may take the activation.
TEST(ClosingRules, WhatTheSaverRefusesTheSystem) {
    const struct {
        const char* what;
        SaverState state;
        bool hidesCursor, refusesInactive;
    } states[] = {
        {"running", Running(), true, true},
        {"dialog up", DialogUp(), false, false},
        {"closing", Closing(), true, true},  // closing is not looked at
        {"preview", Preview(), false, false},
    };
    for (const auto& row : states) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.hidesCursor, KeepsCursorHidden(row.state));
        EXPECT_EQ(row.refusesInactive, RefusesInactive(row.state));
    }

    const struct {
        const char* what;
        uint32_t command;
        SaverState state;
        bool refused;
    } commands[] = {
        {"screen saver", syscommand::ScreenSave, Running(), true},
        {"close (Alt+F4)", syscommand::Close, Running(), true},
        {"close with a dialog up", syscommand::Close, DialogUp(), true},
        {"screen saver in preview", syscommand::ScreenSave, Preview(), false},
        {"close in preview", syscommand::Close, Preview(), false},
        {"screen saver with low bits", syscommand::ScreenSave | 2, Running(), false},
        {"close with low bits", syscommand::Close | 1, Running(), false},
        {"minimize", 0xF020, Running(), false},
    };
    for (const auto& row : commands) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.refused, RefusesSystemCommand(row.command, row.state));
    }
}

TEST(ClosingRules, PowerEvents) {
    const struct {
        const char* what;
        uint32_t event;
        bool grant, close;
    } rows[] = {
        {"suspend query: granted", power::QuerySuspend, true, false},
        {"suspend: closes", power::Suspend, false, true},
        {"resume", 7, false, false},
        {"power status change", 10, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const PowerAnswer answer = AnswerPowerEvent(row.event);
        EXPECT_EQ(row.grant, answer.grant);
        EXPECT_EQ(row.close, answer.close);
    }
}

}  // namespace

// The rule by which the hosted program gives way to the user's display-off
// time, as a table: what the saver knows, and what it must do then.
#include <gtest/gtest.h>

#include "DisplayRule.h"

namespace {

using A = DisplayAction;
using P = ProgramPhase;
using D = DisplayState;

constexpr uint32_t kMinute = 60;              // seconds, as the power scheme gives the times
constexpr uint32_t kMinuteMs = 60 * 1000;     // milliseconds, as the tick counts go
constexpr uint32_t kStart = 5 * 3600 * 1000;  // a tick count some hours after the system's start

struct Row {
    const char* what;
    DisplayFacts facts;
    DisplayDecision expected;
};

// On mains with a display-off time of 10 minutes, idle for `idleMs`.
DisplayFacts Idle(uint32_t idleMs, P program = P::Running) {
    DisplayFacts facts;
    facts.mainsTimeout = 10 * kMinute;
    facts.batteryTimeout = 2 * kMinute;
    facts.source = PowerSource::Mains;
    facts.lastInput = kStart;
    facts.now = kStart + idleMs;
    facts.program = program;
    return facts;
}

template <typename Change>
DisplayFacts With(DisplayFacts facts, Change change) {
    change(facts);
    return facts;
}

const Row kRows[] = {
    {"running, four minutes before the time: look again then, at most in a minute",
     Idle(6 * kMinuteMs),
     {A::None, kLongestLookMs}},
    {"running, 30 seconds before the time", Idle(9 * kMinuteMs + 30000), {A::None, 30000}},
    {"running, one millisecond before the time", Idle(10 * kMinuteMs - 1), {A::None, 1}},
    {"running when the time comes: the program ends", Idle(10 * kMinuteMs), {A::EndProgram, 0}},
    {"running, long past the time", Idle(3 * 3600 * 1000), {A::EndProgram, 0}},
    {"not yet started, the time passed before the saver's start: it is not started",
     Idle(11 * kMinuteMs, P::MayStart),
     {A::DontStart, 0}},
    {"to be started again, the time not yet come", Idle(kMinuteMs, P::MayStart), {A::None, kLongestLookMs}},
    {"gone at the time: the display is turned off", Idle(10 * kMinuteMs, P::Gone), {A::TurnDisplayOff, kLookNever}},
    {"gone, the display turned off already: once only",
     With(Idle(20 * kMinuteMs, P::Gone), [](DisplayFacts& f) { f.displayOffAsked = true; }),
     {A::None, kLookNever}},
    {"gone because the display went off by itself: nothing to turn off",
     With(Idle(20 * kMinuteMs, P::Gone), [](DisplayFacts& f) { f.display = D::Off; }),
     {A::None, kLookNever}},
    {"gone for a display that went off early, then on again without input: nothing",
     Idle(kMinuteMs, P::Gone),
     {A::None, kLookNever}},
    {"a display-off time of 0 is never: no look until something changes",
     With(Idle(3 * 3600 * 1000), [](DisplayFacts& f) { f.mainsTimeout = 0; }),
     {A::None, kLookNever}},
    {"on battery its own time counts: 2 minutes",
     With(Idle(2 * kMinuteMs), [](DisplayFacts& f) { f.source = PowerSource::Battery; }),
     {A::EndProgram, 0}},
    {"on battery, 30 seconds before its time",
     With(Idle(90000), [](DisplayFacts& f) { f.source = PowerSource::Battery; }),
     {A::None, 30000}},
    {"on mains the battery's shorter time does not count", Idle(2 * kMinuteMs), {A::None, kLongestLookMs}},
    {"battery never, mains 10 minutes, on battery: never",
     With(Idle(3 * 3600 * 1000),
          [](DisplayFacts& f) {
              f.source = PowerSource::Battery;
              f.batteryTimeout = 0;
          }),
     {A::None, kLookNever}},
    {"the display went off for another reason: the program ends",
     With(Idle(kMinuteMs), [](DisplayFacts& f) { f.display = D::Off; }),
     {A::EndProgram, 0}},
    {"the display off, with a time of never: the program ends all the same",
     With(Idle(kMinuteMs),
          [](DisplayFacts& f) {
              f.display = D::Off;
              f.mainsTimeout = 0;
          }),
     {A::EndProgram, 0}},
    {"the display off before the start: nothing is started",
     With(Idle(kMinuteMs, P::MayStart), [](DisplayFacts& f) { f.display = D::Off; }),
     {A::DontStart, 0}},
    {"a dimmed display changes nothing",
     With(Idle(kMinuteMs), [](DisplayFacts& f) { f.display = D::Dimmed; }),
     {A::None, kLongestLookMs}},
    {"dimmed at the time: the time counts",
     With(Idle(10 * kMinuteMs), [](DisplayFacts& f) { f.display = D::Dimmed; }),
     {A::EndProgram, 0}},
    {"keep-on: the time passed changes nothing",
     With(Idle(3 * 3600 * 1000), [](DisplayFacts& f) { f.keepOn = true; }),
     {A::None, kLookNever}},
    {"keep-on: the display off changes nothing either",
     With(Idle(kMinuteMs),
          [](DisplayFacts& f) {
              f.keepOn = true;
              f.display = D::Off;
          }),
     {A::None, kLookNever}},
    {"keep-on before the start: it is started",
     With(Idle(3 * 3600 * 1000, P::MayStart), [](DisplayFacts& f) { f.keepOn = true; }),
     {A::None, kLookNever}},
    {"the tick count wrapped between the last input and now",
     With(Idle(0),
          [](DisplayFacts& f) {
              f.lastInput = 0xFFFFFFFFu - 1000;
              f.now = 4 * kMinuteMs;
          }),
     {A::None, kLongestLookMs}},
    {"wrapped, and past the time",
     With(Idle(0),
          [](DisplayFacts& f) {
              f.lastInput = 0xFFFFFFFFu - 1000;
              f.now = 10 * kMinuteMs;
          }),
     {A::EndProgram, 0}},
    {"input read as a moment after now (read first) is input just now",
     With(Idle(0), [](DisplayFacts& f) { f.lastInput = f.now + 15; }),
     {A::None, kLongestLookMs}},
    {"a display-off time of five hours (more milliseconds than 32 bits hold with a factor)",
     With(Idle(4 * 3600 * 1000), [](DisplayFacts& f) { f.mainsTimeout = 5 * 3600; }),
     {A::None, kLongestLookMs}},
    {"the longest time the scheme can hold does not overflow",
     With(Idle(3 * 3600 * 1000), [](DisplayFacts& f) { f.mainsTimeout = 0xFFFFFFFFu; }),
     {A::None, kLongestLookMs}},
};

const char* ActionName(A action) {
    switch (action) {
    case A::None: return "None";
    case A::DontStart: return "DontStart";
    case A::EndProgram: return "EndProgram";
    case A::TurnDisplayOff: return "TurnDisplayOff";
    }
    return "?";
}

TEST(DisplayRule, EachCaseGivesItsActionAndItsNextLook) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        DisplayDecision got = DecideDisplay(row.facts);
        EXPECT_STREQ(ActionName(row.expected.action), ActionName(got.action));
        EXPECT_EQ(row.expected.lookAgainMs, got.lookAgainMs);
    }
}

// The saver carries each action out and asks again: a program that runs
// into its time ends, the display goes off once, and then nothing more.
TEST(DisplayRule, TheTimeReachedEndsTheProgramThenTurnsTheDisplayOffOnce) {
    DisplayFacts facts = Idle(9 * kMinuteMs);
    DisplayDecision first = DecideDisplay(facts);
    ASSERT_EQ(A::None, first.action);
    facts.now += first.lookAgainMs;
    ASSERT_EQ(A::EndProgram, DecideDisplay(facts).action) << "the look that was asked for finds the time";
    facts.program = P::Gone;
    ASSERT_EQ(A::TurnDisplayOff, DecideDisplay(facts).action);
    facts.displayOffAsked = true;
    facts.now += 3600 * 1000;
    EXPECT_EQ(A::None, DecideDisplay(facts).action);
    facts.program = P::MayStart;  // what a restart would ask, were it not gone
    EXPECT_EQ(A::DontStart, DecideDisplay(facts).action) << "restarts stop once the time is reached";
}

}  // namespace

// What the application's saver does with each input, as a table: close,
// hand the program over, pass the key on, run the Execute command. (What
// the user then sees is checked end to end in HandOverTest, ExecuteTest,
// MonitorInputTest and WatchStallTest.)
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "InputRules.h"

namespace {

constexpr uint32_t kF10 = 121, kEnter = 13;
constexpr int32_t kNoExecuteKey = 0;

PackageTrailer Package(uint32_t interactive, std::initializer_list<int32_t> keys = {},
                       int32_t executeKey = kNoExecuteKey, const char* command = "") {
    PackageTrailer package;
    package.interactiveFlags = interactive;
    int slot = 0;
    for (int32_t code : keys) package.keys[slot++] = code;
    package.executeKey = executeKey;
    std::strncpy(package.executeCommand, command, sizeof package.executeCommand - 1);  // the rest stays 0
    return package;
}
const PackageTrailer kNoInteraction = Package(0);
const PackageTrailer kAnyKey = Package(OnKey);
const PackageTrailer kKeyA = Package(OnKey, {'A'});
const PackageTrailer kAltListed = Package(OnKey, {key::Alt});
const PackageTrailer kShiftListed = Package(OnKey, {key::Shift});
const PackageTrailer kCtrlListed = Package(OnKey, {key::Control});
const PackageTrailer kMouse = Package(OnMouse);
const PackageTrailer kMouseAndAnyKey = Package(OnMouse | OnKey);
const PackageTrailer kMouseAndKeyA = Package(OnMouse | OnKey, {'A'});
const PackageTrailer kExecuteOnEnter = Package(0, {}, kEnter, "https://example.org/");
const PackageTrailer kExecuteOnShift = Package(0, {}, key::Shift, "https://example.org/");
const PackageTrailer kExecuteWithoutCommand = Package(0, {}, kEnter, "");
const PackageTrailer kExecuteAndAnyKey = Package(OnKey, {}, kEnter, "https://example.org/");

// The window's messages count from (100, 100), the hooks from (150, 150):
// a desk whose monitors are scaled differently.
enum class Situation {
    Running,
    Preview,
    DialogUp,
    Closing,
    PasswordAsked,
    HandedOver,
    Executed,
    ExecutedNoticeUp,
    ProgramGone,
    HandedOverThenGone,
};

InputState State(Situation situation) {
    InputState state;
    state.saver.start = {100, 100};
    state.startPhysical = {150, 150};
    switch (situation) {
    case Situation::Running: break;
    case Situation::Preview: state.saver.fullScreen = false; break;
    case Situation::DialogUp: state.saver.dialogActive = true; break;
    case Situation::Closing: state.saver.closing = true; break;
    case Situation::PasswordAsked: state.passwordRequired = true; break;
    case Situation::HandedOver: state.handOver = true; break;
    case Situation::Executed: state.executeRequested = true; break;
    case Situation::ExecutedNoticeUp:
        state.executeRequested = true;
        state.saver.dialogActive = true;
        break;
    case Situation::ProgramGone: state.programGone = true; break;
    case Situation::HandedOverThenGone:  // behind a password question that was refused
        state.handOver = true;
        state.programGone = true;
        break;
    }
    return state;
}

HeardInput Key(uint32_t code, HeardBy by = HeardBy::Window) { return {InputKind::Key, code, by, {}}; }
HeardInput SysKey(uint32_t code, HeardBy by = HeardBy::Window) { return {InputKind::SysKey, code, by, {}}; }
HeardInput Click(HeardBy by = HeardBy::Window) { return {InputKind::Button, 0, by, {}}; }
HeardInput MoveTo(long x, long y, HeardBy by = HeardBy::Window) { return {InputKind::Move, 0, by, {x, y}}; }
HeardInput Deactivation() { return {InputKind::Deactivated, 0, HeardBy::Window, {}}; }
// The hooks were gone: only where the cursor is now is known.
HeardInput UnheardWithCursorAt(long x, long y) { return {InputKind::Unknown, 0, HeardBy::Nobody, {x, y}}; }

struct Expected {
    bool execute, handOver, passKeyOn, close;
};
constexpr Expected kNothing{false, false, false, false};
constexpr Expected kCloses{false, false, false, true};
constexpr Expected kHandsOver{false, true, false, true};
constexpr Expected kHandsOverWithKey{false, true, true, true};
constexpr Expected kClosesWithKey{false, false, true, true};  // handed over earlier
constexpr Expected kKeyOnly{false, false, true, false};
constexpr Expected kExecutes{true, false, false, true};
constexpr Expected kExecutesAndHandsOver{true, true, true, true};

struct Row {
    const char* what;
    PackageTrailer package;
    Situation situation;
    HeardInput input;
    Expected expected;
};

void Check(const Row& row) {
    SCOPED_TRACE(row.what);
    const InputAnswer answer = AnswerInput(row.input, State(row.situation), row.package);
    EXPECT_EQ(row.expected.execute, answer.execute) << "execute";
    EXPECT_EQ(row.expected.handOver, answer.handOver) << "hand over";
    EXPECT_EQ(row.expected.passKeyOn, answer.passKeyOn) << "pass the key on";
    EXPECT_EQ(row.expected.close, answer.close) << "close";
}

// Input our windows receive: every handled input closes, the package's
// interaction settings decide whether the program is handed over and the key passed on.
TEST(InputRules, KeysButtonsAndMovesOnOurWindows) {
    const Row rows[] = {
        {"no interaction: a key closes all", kNoInteraction, Situation::Running, Key('Q'), kCloses},
        {"no interaction: a click closes all", kNoInteraction, Situation::Running, Click(), kCloses},
        {"OnKey, no keys listed: any key", kAnyKey, Situation::Running, Key('Q'), kHandsOverWithKey},
        {"OnKey, no keys listed: any system key", kAnyKey, Situation::Running, SysKey('X'), kHandsOverWithKey},
        {"OnKey, A listed: A", kKeyA, Situation::Running, Key('A'), kHandsOverWithKey},
        {"OnKey, A listed: B closes all", kKeyA, Situation::Running, Key('B'), kCloses},
        {"OnKey, A listed, handed over already: B is passed on", kKeyA, Situation::HandedOver, Key('B'),
         kClosesWithKey},
        {"OnKey, A listed: Alt+A needs Alt listed", kKeyA, Situation::Running, SysKey('A'), kCloses},
        {"OnKey, Alt listed: Alt+X", kAltListed, Situation::Running, SysKey('X'), kHandsOverWithKey},
        {"OnKey, Alt listed: F10", kAltListed, Situation::Running, SysKey(kF10), kHandsOverWithKey},
        {"OnKey, Alt listed: Alt itself", kAltListed, Situation::Running, SysKey(key::Alt), kHandsOverWithKey},
        {"OnKey, Alt listed: a plain key is not Alt", kAltListed, Situation::Running, Key('X'), kCloses},
        {"OnKey clear: a key closes all", kMouse, Situation::Running, Key('Q'), kCloses},
        {"OnKey clear, handed over already: no key is passed on", kMouse, Situation::HandedOver, Key('Q'), kCloses},
        {"OnMouse: a click", kMouse, Situation::Running, Click(), kHandsOver},
        {"OnMouse: 9 pixels right", kMouse, Situation::Running, MoveTo(109, 100), kHandsOver},
        {"OnMouse: 9 pixels up", kMouse, Situation::Running, MoveTo(100, 91), kHandsOver},
        {"OnMouse: 8 pixels diagonally is no input", kMouse, Situation::Running, MoveTo(108, 108), kNothing},
        {"OnMouse clear and OnKey set: a click closes all", kAnyKey, Situation::Running, Click(), kCloses},
        {"OnMouse and OnKey: a click passes no key", kMouseAndAnyKey, Situation::Running, Click(), kHandsOver},
        // The background's moves come in screen coordinates, left of the primary monitor at times.
        {"a move on a monitor left of the primary", kMouse, Situation::Running, MoveTo(-500, 100), kHandsOver},
        {"another application activated", kNoInteraction, Situation::Running, Deactivation(), kNothing},
    };
    for (const Row& row : rows) Check(row);
}

TEST(InputRules, NothingClosesInAPreviewWithADialogUpOrOnceClosing) {
    const Row rows[] = {
        {"preview: a key", kAnyKey, Situation::Preview, Key('Q'), kNothing},
        {"preview: a click", kMouse, Situation::Preview, Click(), kNothing},
        {"preview: a far move", kMouse, Situation::Preview, MoveTo(400, 400), kNothing},
        {"password dialog up: a key", kAnyKey, Situation::DialogUp, Key('Q'), kNothing},
        {"dialog up: a click", kMouse, Situation::DialogUp, Click(), kNothing},
        {"closing: a key", kAnyKey, Situation::Closing, Key('Q'), kNothing},
        {"closing: a far move", kMouse, Situation::Closing, MoveTo(400, 400), kNothing},
        {"dialog up: a key heard by the hooks", kAnyKey, Situation::DialogUp, Key('Q', HeardBy::Hook), kNothing},
        {"dialog up: input nobody heard", kMouseAndAnyKey, Situation::DialogUp, UnheardWithCursorAt(400, 400),
         kNothing},
    };
    for (const Row& row : rows) Check(row);
}

// The program was ended at the user's display-off time: what would hand it
// over has nothing to hand over and closes, and no key is passed on.
TEST(InputRules, OnceTheProgramIsGoneForTheDisplayInputOnlyCloses) {
    const Row rows[] = {
        {"OnKey, no keys listed: any key", kAnyKey, Situation::ProgramGone, Key('Q'), kCloses},
        {"OnKey, A listed: A", kKeyA, Situation::ProgramGone, Key('A'), kCloses},
        {"OnKey, Alt listed: Alt+X", kAltListed, Situation::ProgramGone, SysKey('X'), kCloses},
        {"OnKey: a key the hooks heard", kAnyKey, Situation::ProgramGone, Key('Q', HeardBy::Hook), kCloses},
        {"OnMouse: a click", kMouse, Situation::ProgramGone, Click(), kCloses},
        {"OnMouse: a far move", kMouse, Situation::ProgramGone, MoveTo(400, 400), kCloses},
        {"OnMouse: a jitter is still no input", kMouse, Situation::ProgramGone, MoveTo(103, 103), kNothing},
        {"input nobody heard", kMouseAndAnyKey, Situation::ProgramGone, UnheardWithCursorAt(150, 150), kCloses},
        {"handed over before: no key is passed on", kKeyA, Situation::HandedOverThenGone, Key('B'), kCloses},
        {"handed over before, delivered late: nothing", kKeyA, Situation::HandedOverThenGone,
         Key('B', HeardBy::HookThenWindow), kNothing},
        {"the Execute key still runs its command", kExecuteAndAnyKey, Situation::ProgramGone, Key(kEnter), kExecutes},
    };
    for (const Row& row : rows) Check(row);
}

// The Execute key runs the command first (with the hand-over as it was), then the key's other steps follow.
TEST(InputRules, TheExecuteKey) {
    const Row rows[] = {
        {"the Execute key runs the command and closes", kExecuteOnEnter, Situation::Running, Key(kEnter), kExecutes},
        {"another key is an ordinary key", kExecuteOnEnter, Situation::Running, Key('Q'), kCloses},
        {"without command it is an ordinary key", kExecuteWithoutCommand, Situation::Running, Key(kEnter), kCloses},
        {"with a password asked it is an ordinary key", kExecuteOnEnter, Situation::PasswordAsked, Key(kEnter),
         kCloses},
        {"not looked at for system keys", kExecuteOnEnter, Situation::Running, SysKey(kEnter), kCloses},
        {"with OnKey it hands over too", kExecuteAndAnyKey, Situation::Running, Key(kEnter), kExecutesAndHandsOver},
        {"once requested, the next key runs it again", kExecuteOnEnter, Situation::Executed, Key('Q'), kExecutes},
        {"the notice up: a second press does nothing", kExecuteOnEnter, Situation::ExecutedNoticeUp, Key(kEnter),
         kNothing},
        {"heard by the hooks: it runs too", kExecuteOnEnter, Situation::Running, Key(kEnter, HeardBy::Hook), kExecutes},
        {"a left Shift the program took stands for Shift", kExecuteOnShift, Situation::Running,
         Key(key::LeftShift, HeardBy::Hook), kExecutes},
    };
    for (const Row& row : rows) Check(row);

    // A trailer made elsewhere need not terminate the command inside its field.
    PackageTrailer unterminated = kExecuteOnEnter;
    std::memset(unterminated.executeCommand, 'x', sizeof unterminated.executeCommand);
    Check({"a command filling its whole field", unterminated, Situation::Running, Key(kEnter), kExecutes});
}

// Input that went to another window (the program, which may hold the
// keyboard; a window on another monitor) follows the same rules; the
// program has the key already, so it is not passed on.
TEST(InputRules, InputHeardOnlyByTheHooks) {
    const Row rows[] = {
        {"any key", kAnyKey, Situation::Running, Key('Q', HeardBy::Hook), kHandsOver},
        {"A listed: B closes all", kKeyA, Situation::Running, Key('B', HeardBy::Hook), kCloses},
        {"Alt listed: Alt+X", kAltListed, Situation::Running, SysKey('X', HeardBy::Hook), kHandsOver},
        {"a left Shift for a listed Shift", kShiftListed, Situation::Running, Key(key::LeftShift, HeardBy::Hook),
         kHandsOver},
        {"a right Shift for a listed Shift", kShiftListed, Situation::Running, Key(key::RightShift, HeardBy::Hook),
         kHandsOver},
        {"a left Ctrl for a listed Ctrl", kCtrlListed, Situation::Running, Key(key::LeftControl, HeardBy::Hook),
         kHandsOver},
        {"a right Ctrl for a listed Ctrl", kCtrlListed, Situation::Running, Key(key::RightControl, HeardBy::Hook),
         kHandsOver},
        {"a right Alt for a listed Alt", kAltListed, Situation::Running, SysKey(key::RightAlt, HeardBy::Hook),
         kHandsOver},
        {"a left Shift where Ctrl is listed", kCtrlListed, Situation::Running, Key(key::LeftShift, HeardBy::Hook),
         kCloses},
        {"handed over already: the key is not passed again", kKeyA, Situation::HandedOver, Key('B', HeardBy::Hook),
         kCloses},
        {"OnMouse: a click", kMouse, Situation::Running, Click(HeardBy::Hook), kHandsOver},
        {"OnKey only: a click closes all", kAnyKey, Situation::Running, Click(HeardBy::Hook), kCloses},
    };
    for (const Row& row : rows) Check(row);
}

// The hooks report physical pixels: their moves count from the start in
// the same pixels, our windows' moves from the start in theirs.
TEST(InputRules, MovesCountFromTheStartInTheirOwnPixels) {
    const Row rows[] = {
        {"hooks: 8 from the physical start, 58 from the other", kMouse, Situation::Running,
         MoveTo(158, 158, HeardBy::Hook), kNothing},
        {"hooks: 9 from the physical start", kMouse, Situation::Running, MoveTo(159, 150, HeardBy::Hook), kHandsOver},
        {"hooks: at the window's start, 50 from the physical one", kMouse, Situation::Running,
         MoveTo(100, 100, HeardBy::Hook), kHandsOver},
        {"window: 8 from its start, 42 from the physical one", kMouse, Situation::Running, MoveTo(108, 108), kNothing},
        {"window: at the physical start, 50 from its own", kMouse, Situation::Running, MoveTo(150, 150), kHandsOver},
    };
    for (const Row& row : rows) Check(row);
}

// A key or click the hooks heard and that went elsewhere, then reached our
// window late: it was answered already; only a key the program never got
// is still passed on when the program was handed over.
TEST(InputRules, InputAnsweredAlreadyThatReachesOurWindowLate) {
    const Row rows[] = {
        {"handed over: the key is passed on, no second close", kKeyA, Situation::HandedOver,
         Key('B', HeardBy::HookThenWindow), kKeyOnly},
        {"handed over: a system key too", kAltListed, Situation::HandedOver, SysKey('X', HeardBy::HookThenWindow),
         kKeyOnly},
        {"not handed over: nothing", kKeyA, Situation::Running, Key('B', HeardBy::HookThenWindow), kNothing},
        {"the Execute key: not run again", kExecuteOnEnter, Situation::Running, Key(kEnter, HeardBy::HookThenWindow),
         kNothing},
        {"a click: nothing", kMouse, Situation::HandedOver, Click(HeardBy::HookThenWindow), kNothing},
        {"OnKey clear, handed over by the mouse: no key is passed on", kMouse, Situation::HandedOver,
         Key('Q', HeardBy::HookThenWindow), kNothing},
        {"closing: nothing", kKeyA, Situation::Closing, Key('A', HeardBy::HookThenWindow), kNothing},
    };
    for (const Row& row : rows) Check(row);
}

// The hooks were removed and no window of ours got the input: a move when
// the cursor is beyond the threshold (in physical pixels); else a key or a
// button: it closes, and hands over only where any key and any button would.
TEST(InputRules, InputNobodyHeard) {
    const Row rows[] = {
        {"cursor moved away, OnMouse", kMouse, Situation::Running, UnheardWithCursorAt(159, 150), kHandsOver},
        {"cursor moved away, OnKey only", kAnyKey, Situation::Running, UnheardWithCursorAt(150, 141), kCloses},
        {"cursor still, OnMouse only", kMouse, Situation::Running, UnheardWithCursorAt(150, 150), kCloses},
        {"cursor still, OnKey only", kAnyKey, Situation::Running, UnheardWithCursorAt(150, 150), kCloses},
        {"cursor still, OnMouse and any key", kMouseAndAnyKey, Situation::Running, UnheardWithCursorAt(158, 142),
         kHandsOver},
        {"cursor still, OnMouse and A listed", kMouseAndKeyA, Situation::Running, UnheardWithCursorAt(150, 150),
         kCloses},
        {"cursor still by the physical start, far from the other", kMouse, Situation::Running,
         UnheardWithCursorAt(100, 100), kHandsOver},
        {"no interaction", kNoInteraction, Situation::Running, UnheardWithCursorAt(150, 150), kCloses},
    };
    for (const Row& row : rows) Check(row);
}

TEST(InputRules, IsPassKeyLooksAtAllTwentyKeys) {
    PackageTrailer package = Package(OnKey, {'A'});
    package.keys[kTrailerKeyCount - 1] = 'Z';
    EXPECT_TRUE(IsPassKey(package, 'A'));
    EXPECT_TRUE(IsPassKey(package, 'Z'));
    EXPECT_FALSE(IsPassKey(package, 'Y'));
    EXPECT_TRUE(AnswerInput(Key('Z'), State(Situation::Running), package).handOver);
    EXPECT_FALSE(AnswerInput(Key('Y'), State(Situation::Running), package).handOver);
}

// The hooks count as lost only once the system has had input they have not
// heard for HookSilence::kLimitMs, measured from the first tick that saw it.
TEST(HookSilence, TicksUntilTheHooksCountAsLost) {
    struct Tick {
        unsigned long heard;
        uint32_t systemInput;
        uint32_t now;
        bool lost;
    };
    const struct {
        const char* what;
        std::vector<Tick> ticks;
    } rows[] = {
        {"no input anywhere", {{5, 1000, 2000, false}, {5, 1000, 9000, false}}},
        {"the hooks hear what the system has", {{6, 1100, 2000, false}, {7, 1200, 2600, false}}},
        {"unheard input: suspect first, lost 500 ms later",
         {{5, 1100, 2000, false}, {5, 1100, 2499, false}, {5, 1100, 2500, true}}},
        {"unheard input, then the hooks hear after all",
         {{5, 1100, 2000, false}, {6, 1100, 2100, false}, {6, 1300, 9000, false}, {6, 1300, 9499, false}}},
        {"lost again only after a new wait",
         {{5, 1100, 2000, false},
          {5, 1100, 2600, true},
          {5, 1100, 2700, false},
          {5, 1100, 3199, false},
          {5, 1100, 3200, true}}},
        {"the tick count wraps", {{5, 1100, 0xFFFFFF00u, false}, {5, 1100, 0x100u, true}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        HookSilence silence;
        silence.Settle({5, 1000, 0});
        int tick = 0;
        for (const Tick& t : row.ticks) {
            SCOPED_TRACE(++tick);
            EXPECT_EQ(t.lost, silence.HooksLost({t.heard, t.systemInput, 0}, t.now));
        }
    }
}

// Input the lost hooks missed is the saver's to answer only when it reached
// no window of ours, and the old hooks did not hear it as they came off.
TEST(HookSilence, WhatTheLostHooksMissed) {
    HookSilence silence;
    silence.Settle({5, 1000, 3});
    ASSERT_FALSE(silence.HooksLost({5, 1100, 3}, 2000));
    ASSERT_TRUE(silence.HooksLost({5, 1100, 3}, 2500));
    EXPECT_TRUE(silence.MissedByAll(false, 3));
    EXPECT_FALSE(silence.MissedByAll(true, 3)) << "only slow: they heard it";
    EXPECT_FALSE(silence.MissedByAll(false, 4)) << "our window got it";

    // Settled again with the mark of the input missed: it is not missed twice.
    silence.Settle({9, 1100, 3});
    EXPECT_FALSE(silence.HooksLost({9, 1100, 3}, 2600));
    EXPECT_FALSE(silence.HooksLost({9, 1100, 3}, 5000));
}

}  // namespace

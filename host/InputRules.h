#pragma once
// What the application's saver does with the user's input: close, hand the
// hosted program over (the saver ends, the program stays in front), pass the
// key on to it, run the package's Execute command. Portable: a function of
// what happened, the saver's state and the package's interaction settings;
// zkSaver records its input, asks here and carries the answer out.
#include "ClosingRules.h"
#include "Trailer.h"

// Where the saver learnt of the input.
enum class HeardBy {
    Window,          // one of our windows received it (the saver window, the background): the program has not
    Hook,            // the hooks only: it went to another window, the program's or one on another monitor
    HookThenWindow,  // answered as Hook already, then the system delivered it to our window after all
    Nobody,          // the hooks were gone and no window of ours received it: no more is known
};

struct HeardInput {
    InputKind kind = InputKind::Unknown;
    uint32_t code = 0;  // a key's virtual-key code, as it came
    HeardBy heardBy = HeardBy::Window;
    // Where the cursor was: in our windows' coordinates when a window heard
    // it, in physical pixels when the hooks did (or when nobody did).
    CursorPoint at;
};

struct InputState {
    SaverState saver;
    bool passwordRequired = false;  // the Execute key is then an ordinary key
    bool handOver = false;          // set by earlier input; never cleared
    bool executeRequested = false;  // the Execute key was pressed earlier
    // The start as the hooks count, in physical pixels; saver.start counts as
    // our windows' messages do (scaled on a desk of mixed scales).
    CursorPoint startPhysical;
};

// Steps of their own, so that a new kind of answer is a new field. Carried
// out in this order: the Execute command with handOver as it was
// (the program is stopped before it unless it was handed over already),
// then the hand-over, then the key, then the close.
struct InputAnswer {
    bool execute = false;    // set executeRequested and run the Execute command
    bool handOver = false;   // set handOver
    bool passKeyOn = false;  // post the key to the program's window as WM_KEYDOWN
    bool close = false;      // post WM_CLOSE to the saver window
};

InputAnswer AnswerInput(const HeardInput& input, const InputState& state, const PackageTrailer& package);

// True when code is one of the package's 20 keys.
bool IsPassKey(const PackageTrailer& package, uint32_t code);

// What the saver has counted of the input so far: enough to tell whether the hooks still hear.
struct InputCounts {
    unsigned long heard = 0;   // every call of the hooks
    uint32_t systemInput = 0;  // the tick count of the system's newest input
    unsigned long own = 0;     // input messages our windows received
};

// Windows removes a low-level hook whose call overran its limit and tells
// no one: the system's newest input shows what the hooks missed. A hook
// call may still be on its way on a busy machine, so only input the hooks
// have not heard for a while counts; then the hooks are put in again, and
// what they missed is input that nobody heard unless our windows got it.
class HookSilence {
public:
    // Longer than a busy machine keeps a hook call waiting.
    static constexpr uint32_t kLimitMs = 500;

    // The counts when the hooks went in (again).
    void Settle(const InputCounts& counts);
    // At each tick (now: a tick count): true once the system has had input
    // that the hooks have not heard for kLimitMs.
    bool HooksLost(const InputCounts& counts, uint32_t now);
    // The hooks were lost and are in again: true when what they missed
    // reached none of our windows either (own: our windows' count now),
    // unless the old hooks heard input while they came off (only slow, not gone).
    bool MissedByAll(bool heardWhileRestarting, unsigned long own) const;

private:
    InputCounts settled_;
    bool suspect_ = false;  // the system has had input the hooks have not heard
    uint32_t suspectSince_ = 0;
};

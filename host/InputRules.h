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

// Carried out in this order: the Execute command with handOver as it was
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

#pragma once
// The rules by which input and system events close a full-screen saver, and
// what it refuses the system meanwhile, as functions of what happened and of
// the saver's state. Portable: the window asks here and carries the answer
// out itself (Win32 stays in the window).
#include <cstdint>

struct CursorPoint {
    long x = 0;
    long y = 0;
};

enum class InputKind {
    Key,          // WM_KEYDOWN
    SysKey,       // WM_SYSKEYDOWN: a key pressed with Alt held, or F10
    Button,       // the left, middle or right button pressed
    Move,         // the mouse moved
    Deactivated,  // WM_ACTIVATEAPP with wParam 0: another application is being activated
    Activated,    // WM_ACTIVATEAPP otherwise: this application
    Unknown,      // input of which nothing is known but that it happened
};

struct SaverState {
    bool fullScreen = true;
    bool dialogActive = false;  // the password question or the Execute notice is up
    bool closing = false;       // a close has been accepted
    long mouseThreshold = 8;
    CursorPoint start;  // the cursor at creation, or where it was at the last refused close
};

// Only full screen, with no dialog up and no close accepted yet.
bool InputMayClose(const SaverState& state);
// The cursor at `at` has moved more than threshold from origin: per axis and strict.
bool BeyondThreshold(CursorPoint origin, CursorPoint at, long threshold);
// The generic saver's rule: true when this input asks for a close. `at` is
// a move's position in the same coordinates as state.start.
bool InputCloses(InputKind kind, CursorPoint at, const SaverState& state);

// How the saver keeps the system from deactivating, closing or restarting
// it while it runs full screen, and what power events do.
namespace syscommand {
constexpr uint32_t ScreenSave = 0xF140, Close = 0xF060;  // SC_SCREENSAVE, SC_CLOSE
}
namespace power {
constexpr uint32_t QuerySuspend = 0, Suspend = 4;  // PBT_APMQUERYSUSPEND, PBT_APMSUSPEND
}
// The cursor stays hidden over the saver, which refuses to be shown inactive.
bool KeepsCursorHidden(const SaverState& state);
bool RefusesInactive(const SaverState& state);
// Neither a second saver nor a close through the system menu or Alt+F4. The
// whole command is compared, its low four bits included.
bool RefusesSystemCommand(uint32_t command, const SaverState& state);
struct PowerAnswer {
    bool grant = false;  // answer 1 without default processing
    bool close = false;  // post WM_CLOSE, in every mode and state
};
PowerAnswer AnswerPowerEvent(uint32_t event);

// Virtual-key codes the rules know by name.
namespace key {
constexpr uint32_t Shift = 16, Control = 17, Alt = 18;
constexpr uint32_t LeftShift = 160, RightShift = 161, LeftControl = 162, RightControl = 163, LeftAlt = 164,
                   RightAlt = 165;
}  // namespace key

// The low-level hooks tell left from right; window messages, the package's
// keys and its Execute key know Shift, Ctrl and Alt only.
uint32_t GenericKey(uint32_t code);

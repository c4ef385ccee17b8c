#pragma once
// When the hosted program gives way to the user's display-off time. Games
// and players ask the system to keep the display on while they run, which
// inside a saver overrides the user's choice all night: the saver ends the
// program when the display's time comes (or when the display goes off for
// another reason) and then lets the display go dark. Portable: what the
// saver knows goes in, what it must do comes out.
#include <cstdint>

enum class PowerSource : uint8_t { Mains, Battery };
// Dimmed counts as on: the user may still be looking.
enum class DisplayState : uint8_t { On, Off, Dimmed };
// Gone: ended (or never started) because of the display; it stays so.
enum class ProgramPhase : uint8_t { MayStart, Running, Gone };

struct DisplayFacts {
    // The active power scheme's display-off times in seconds; 0 means never.
    uint32_t mainsTimeout = 0;
    uint32_t batteryTimeout = 0;
    PowerSource source = PowerSource::Mains;
    // Tick counts in milliseconds (they wrap after 49.7 days).
    uint32_t lastInput = 0;  // the user's last input, before the saver started too
    uint32_t now = 0;
    DisplayState display = DisplayState::On;
    ProgramPhase program = ProgramPhase::MayStart;
    bool displayOffAsked = false;  // the saver asked for the display to go off
    bool keepOn = false;           // the package lets its program keep the display on
};

enum class DisplayAction : uint8_t {
    None,            // nothing now
    DontStart,       // the program must not be started (again)
    EndProgram,      // end the running program, as at the saver's end
    TurnDisplayOff,  // the program is gone: ask for the display to go off
};

// No look is due until a fact changes.
constexpr uint32_t kLookNever = 0xFFFFFFFFu;
// A look at least this often while a time is running, whatever the clocks do.
constexpr uint32_t kLongestLookMs = 60000;

struct DisplayDecision {
    DisplayAction action;
    uint32_t lookAgainMs;  // from now; kLookNever
    bool operator==(const DisplayDecision& other) const {
        return action == other.action && lookAgainMs == other.lookAgainMs;
    }
};

DisplayDecision DecideDisplay(const DisplayFacts& facts);

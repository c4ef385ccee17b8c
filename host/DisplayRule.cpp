#include "DisplayRule.h"

namespace {

constexpr DisplayDecision kNothingMore{DisplayAction::None, kLookNever};

uint32_t TimeoutOf(const DisplayFacts& facts) {
    return facts.source == PowerSource::Battery ? facts.batteryTimeout : facts.mainsTimeout;
}

// Milliseconds since the user's last input. Input read as later than now
// (the two clocks read one after the other) is input just now.
uint32_t IdleMs(const DisplayFacts& facts) {
    uint32_t idle = facts.now - facts.lastInput;
    return idle > 0x7FFFFFFFu ? 0 : idle;
}

// Milliseconds until the display's time; 0 when it has come, kLookNever
// when the user's display never goes off.
uint32_t UntilTimeout(const DisplayFacts& facts) {
    uint32_t timeout = TimeoutOf(facts);
    if (timeout == 0) return kLookNever;
    uint64_t timeoutMs = static_cast<uint64_t>(timeout) * 1000;
    uint32_t idle = IdleMs(facts);
    if (idle >= timeoutMs) return 0;
    uint64_t left = timeoutMs - idle;
    return left < kLongestLookMs ? static_cast<uint32_t>(left) : kLongestLookMs;
}

}  // namespace

DisplayDecision DecideDisplay(const DisplayFacts& facts) {
    if (facts.keepOn) return kNothingMore;
    uint32_t until = UntilTimeout(facts);
    bool displayOff = facts.display == DisplayState::Off;
    switch (facts.program) {
    case ProgramPhase::Gone:
        // Once: what turns the display on again without input is not ours to fight.
        if (until == 0 && !displayOff && !facts.displayOffAsked) return {DisplayAction::TurnDisplayOff, kLookNever};
        return kNothingMore;
    case ProgramPhase::Running:
        if (until == 0 || displayOff) return {DisplayAction::EndProgram, 0};
        return {DisplayAction::None, until};
    case ProgramPhase::MayStart:
    default:
        if (until == 0 || displayOff) return {DisplayAction::DontStart, 0};
        return {DisplayAction::None, until};
    }
}

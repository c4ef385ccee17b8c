#include "InputRules.h"

namespace {

bool Interacts(const PackageTrailer& package, InteractiveFlag flag) { return (package.interactiveFlags & flag) != 0; }

// No keys listed: every key hands over.
bool KeyHandsOver(const PackageTrailer& package, uint32_t passKey) {
    return package.keys[0] == 0 || IsPassKey(package, passKey);
}

InputAnswer MouseAnswer(const PackageTrailer& package) {
    InputAnswer answer;
    answer.handOver = Interacts(package, OnMouse);
    answer.close = true;
    return answer;
}

// The hooks' points count from the start in the same (physical) pixels.
CursorPoint MoveOrigin(const HeardInput& input, const InputState& state) {
    return input.heardBy == HeardBy::Window ? state.saver.start : state.startPhysical;
}

bool ExecuteKey(uint32_t code, const InputState& state, const PackageTrailer& package) {
    return !state.passwordRequired && code == static_cast<uint32_t>(package.executeKey) &&
           FieldTextLength(package.executeCommand, kExecuteCommandSize) > 0;
}

// A system key hands over when Alt is listed, whatever key came with it;
// the Execute key is not looked at for system keys. Only a key that came
// to our window is passed on: otherwise the program has it already.
InputAnswer KeyAnswer(const HeardInput& input, const InputState& state, const PackageTrailer& package) {
    const uint32_t code = GenericKey(input.code);
    InputAnswer answer;
    if (input.kind == InputKind::Key) answer.execute = state.executeRequested || ExecuteKey(code, state, package);
    if (Interacts(package, OnKey)) {
        answer.handOver = KeyHandsOver(package, input.kind == InputKind::SysKey ? key::Alt : code);
        answer.passKeyOn = input.heardBy == HeardBy::Window && (state.handOver || answer.handOver);
    }
    answer.close = true;
    return answer;
}

// Answered when the hooks heard it; the window that got it late still needs the key passed on.
InputAnswer LateKeyAnswer(const HeardInput& input, const InputState& state, const PackageTrailer& package) {
    InputAnswer answer;
    answer.passKeyOn = (input.kind == InputKind::Key || input.kind == InputKind::SysKey) && Interacts(package, OnKey) &&
                       state.handOver;
    return answer;
}

// A move when the cursor is beyond the threshold; else a key or a button of
// which nothing more is known: it closes, and hands over only where any key
// and any button would.
InputAnswer UnheardAnswer(const HeardInput& input, const InputState& state, const PackageTrailer& package) {
    if (BeyondThreshold(state.startPhysical, input.at, state.saver.mouseThreshold)) return MouseAnswer(package);
    InputAnswer answer;
    answer.handOver = Interacts(package, OnMouse) && Interacts(package, OnKey) && package.keys[0] == 0;
    answer.close = true;
    return answer;
}

// The saver does not close when another application is activated: the
// hosted program is another process and takes the activation at times.
InputAnswer AnswerWithProgram(const HeardInput& input, const InputState& state, const PackageTrailer& package) {
    if (!InputMayClose(state.saver)) return {};
    if (input.heardBy == HeardBy::HookThenWindow) return LateKeyAnswer(input, state, package);
    if (input.heardBy == HeardBy::Nobody) return UnheardAnswer(input, state, package);
    switch (input.kind) {
    case InputKind::Key:
    case InputKind::SysKey: return KeyAnswer(input, state, package);
    case InputKind::Button: return MouseAnswer(package);
    case InputKind::Move:
        if (BeyondThreshold(MoveOrigin(input, state), input.at, state.saver.mouseThreshold))
            return MouseAnswer(package);
        return {};
    default: return {};
    }
}

}  // namespace

bool IsPassKey(const PackageTrailer& package, uint32_t code) {
    for (int32_t listed : package.keys)
        if (static_cast<uint32_t>(listed) == code) return true;
    return false;
}

InputAnswer AnswerInput(const HeardInput& input, const InputState& state, const PackageTrailer& package) {
    InputAnswer answer = AnswerWithProgram(input, state, package);
    if (state.programGone) answer.handOver = answer.passKeyOn = false;  // what would hand over closes
    return answer;
}

void HookSilence::Settle(const InputCounts& counts) {
    settled_ = counts;
    suspect_ = false;
}

bool HookSilence::HooksLost(const InputCounts& counts, uint32_t now) {
    if (counts.heard != settled_.heard || counts.systemInput == settled_.systemInput) {
        Settle(counts);
        return false;
    }
    if (!suspect_) {
        suspect_ = true;
        suspectSince_ = now;
        return false;
    }
    if (now - suspectSince_ < kLimitMs) return false;  // tick counts wrap
    suspect_ = false;
    return true;
}

bool HookSilence::MissedByAll(bool heardWhileRestarting, unsigned long own) const {
    return !heardWhileRestarting && own == settled_.own;
}

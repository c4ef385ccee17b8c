#include "ClosingRules.h"

#include <cstdlib>

bool InputMayClose(const SaverState& state) { return state.fullScreen && !state.dialogActive && !state.closing; }

bool BeyondThreshold(CursorPoint origin, CursorPoint at, long threshold) {
    return std::labs(origin.x - at.x) > threshold || std::labs(origin.y - at.y) > threshold;
}

bool InputCloses(InputKind kind, CursorPoint at, const SaverState& state) {
    if (!InputMayClose(state)) return false;
    switch (kind) {
    case InputKind::Move: return BeyondThreshold(state.start, at, state.mouseThreshold);
    case InputKind::Activated: return false;
    default: return true;
    }
}

bool KeepsCursorHidden(const SaverState& state) { return state.fullScreen && !state.dialogActive; }

bool RefusesInactive(const SaverState& state) { return state.fullScreen && !state.dialogActive; }

bool RefusesSystemCommand(uint32_t command, const SaverState& state) {
    return state.fullScreen && (command == syscommand::ScreenSave || command == syscommand::Close);
}

PowerAnswer AnswerPowerEvent(uint32_t event) {
    PowerAnswer answer;
    answer.grant = event == power::QuerySuspend;
    answer.close = event == power::Suspend;
    return answer;
}

uint32_t GenericKey(uint32_t code) {
    switch (code) {
    case key::LeftShift:
    case key::RightShift: return key::Shift;
    case key::LeftControl:
    case key::RightControl: return key::Control;
    case key::LeftAlt:
    case key::RightAlt: return key::Alt;
    default: return code;
    }
}

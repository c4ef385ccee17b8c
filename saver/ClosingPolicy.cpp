// How input and system events turn into close requests. A request is always
// a posted WM_CLOSE; OnClose decides later, after the password.
#include "CSAVER.h"

SaverState CSAVER::ClosingState() const {
    return SaverState{FullScreen(), dialogActive != 0, closing != 0, mouseThreshold, {startCursor.x, startCursor.y}};
}

bool CSAVER::InputMayClose() const { return ::InputMayClose(ClosingState()); }

LRESULT CSAVER::CloseOnInput(InputKind kind, UINT message, WPARAM wParam, LPARAM lParam) {
    // A move's coordinates are both taken unsigned.
    if (InputCloses(kind, {LOWORD(lParam), HIWORD(lParam)}, ClosingState())) RequestClose();
    return OnDefault(message, wParam, lParam);
}

LRESULT CSAVER::OnKeyDown(WPARAM wParam, LPARAM lParam) {
    return CloseOnInput(InputKind::Key, WM_KEYDOWN, wParam, lParam);
}
LRESULT CSAVER::OnSysKeyDown(WPARAM wParam, LPARAM lParam) {
    return CloseOnInput(InputKind::SysKey, WM_SYSKEYDOWN, wParam, lParam);
}
LRESULT CSAVER::OnLButtonDown(WPARAM wParam, LPARAM lParam) {
    return CloseOnInput(InputKind::Button, WM_LBUTTONDOWN, wParam, lParam);
}
LRESULT CSAVER::OnMButtonDown(WPARAM wParam, LPARAM lParam) {
    return CloseOnInput(InputKind::Button, WM_MBUTTONDOWN, wParam, lParam);
}
LRESULT CSAVER::OnRButtonDown(WPARAM wParam, LPARAM lParam) {
    return CloseOnInput(InputKind::Button, WM_RBUTTONDOWN, wParam, lParam);
}
LRESULT CSAVER::OnMouseMove(WPARAM wParam, LPARAM lParam) {
    return CloseOnInput(InputKind::Move, WM_MOUSEMOVE, wParam, lParam);
}

LRESULT CSAVER::OnActivateApp(WPARAM wParam, LPARAM lParam) {
    // wParam 0: another application is being activated.
    return CloseOnInput(wParam == 0 ? InputKind::Deactivated : InputKind::Activated, WM_ACTIVATEAPP, wParam, lParam);
}

static_assert(key::Shift == VK_SHIFT && key::Control == VK_CONTROL && key::Alt == VK_MENU, "generic keys");
static_assert(key::LeftShift == VK_LSHIFT && key::RightShift == VK_RSHIFT && key::LeftControl == VK_LCONTROL &&
                  key::RightControl == VK_RCONTROL && key::LeftAlt == VK_LMENU && key::RightAlt == VK_RMENU,
              "left and right keys");
static_assert(syscommand::ScreenSave == SC_SCREENSAVE && syscommand::Close == SC_CLOSE, "system commands");
static_assert(power::QuerySuspend == PBT_APMQUERYSUSPEND && power::Suspend == PBT_APMSUSPEND, "power events");

LRESULT CSAVER::OnSetCursor(WPARAM wParam, LPARAM lParam) {
    if (KeepsCursorHidden(ClosingState())) {
        SetCursor(nullptr);
        return 0;
    }
    return OnDefault(WM_SETCURSOR, wParam, lParam);
}

LRESULT CSAVER::OnNcActivate(WPARAM wParam, LPARAM lParam) {
    // wParam 0: the window is to be shown inactive.
    if (wParam == 0 && RefusesInactive(ClosingState())) return 0;
    return OnDefault(WM_NCACTIVATE, wParam, lParam);
}

LRESULT CSAVER::OnSysCommand(WPARAM wParam, LPARAM lParam) {
    if (RefusesSystemCommand(static_cast<uint32_t>(wParam), ClosingState())) return 0;
    return OnDefault(WM_SYSCOMMAND, wParam, lParam);
}

LRESULT CSAVER::OnDefault(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_POWERBROADCAST) {
        const PowerAnswer answer = AnswerPowerEvent(static_cast<uint32_t>(wParam));
        if (answer.grant) return 1;
        if (answer.close) RequestClose();
    }
    return CallDefWindowProc(message, wParam, lParam);
}

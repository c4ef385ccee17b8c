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

LRESULT CSAVER::OnSetCursor(WPARAM wParam, LPARAM lParam) {
    if (FullScreen() && !dialogActive) {
        SetCursor(nullptr);  // hidden over the saver
        return 0;
    }
    return OnDefault(WM_SETCURSOR, wParam, lParam);
}

LRESULT CSAVER::OnNcActivate(WPARAM wParam, LPARAM lParam) {
    if (FullScreen() && !dialogActive && wParam == 0) return 0;  // refuse to be shown inactive
    return OnDefault(WM_NCACTIVATE, wParam, lParam);
}

LRESULT CSAVER::OnSysCommand(WPARAM wParam, LPARAM lParam) {
    // The whole wParam is compared, its low four bits included.
    if (FullScreen() && (wParam == SC_SCREENSAVE || wParam == SC_CLOSE)) return 0;
    return OnDefault(WM_SYSCOMMAND, wParam, lParam);
}

LRESULT CSAVER::OnDefault(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_POWERBROADCAST) {
        if (wParam == PBT_APMQUERYSUSPEND) return 1;
        // Suspending closes the saver in every mode and state.
        if (wParam == PBT_APMSUSPEND) RequestClose();
    }
    return CallDefWindowProc(message, wParam, lParam);
}

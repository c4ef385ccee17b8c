#include "zkSaver.h"

#include <cstdio>
#include <cstring>

#include "ModuleNames.h"
#include "Notice.h"
#include "ParameterFile.h"
#include "StartMarks.h"
#include "Text.h"
#include "resource.h"

namespace {
constexpr UINT kTickMs = 50;  // the saver notices within one tick that the program ended
constexpr int kIconSize = 64;
// Posted to the saver window at its creation: the first start comes once
// the window is up and the loop runs, before any tick.
constexpr UINT kStartProgramMessage = WM_APP;
}  // namespace

zkSaver::zkSaver() {
    str::Copy(failureBuffer, "Error loading screensaver.");
    failureText = failureBuffer;
}

zkSaver::~zkSaver() { delete noticeDialog; }

// ---- life cycle -----------------------------------------------------------

// The saver window only catches input; the hosted program must show through
// it. A window that merely never paints shows black wherever windows are
// composed off screen (X11, the desktop compositor), so it is made a layered
// window of alpha 1: invisible to the eye, still hit by the mouse. (Layered
// and WS_EX_TRANSPARENT together would let the mouse through to the program.)
void zkSaver::MakeSeeThrough() {
    SetWindowLongA(hwnd, GWL_EXSTYLE, GetWindowLongA(hwnd, GWL_EXSTYLE) | WS_EX_LAYERED);
    SetLayeredWindowAttributes(hwnd, 0, 1, LWA_ALPHA);
}

void zkSaver::InitSaver() {
    if (mode == ModeFullScreen) {
        MakeSeeThrough();
        CreateBackground();
        // Before the program starts: from now on no input can miss us. When
        // the system refuses the hooks, our window's own input still counts.
        inputWatch.Start();
    }
    pak.Load(true);
    MarkStart(StartMark::Extracted);
    StartTimer(kTickMs);
    // InitSaver runs inside the window's creation; the window is shown after it.
    PostMessageA(hwnd, kStartProgramMessage, 0, 0);
}

// The first start, as soon as the saver window and the background are up
// rather than a tick later. What the user sees first stays the same: the
// black background, painted before the start waits for the program.
void zkSaver::StartProgramNow() {
    if (closing || failed) return;
    if (background.hwnd) UpdateWindow(background.hwnd);
    MarkStart(StartMark::WindowsUp);
    KeepProgramRunning();
}

LRESULT zkSaver::OnDefault(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kStartProgramMessage) return CSAVER::OnDefault(message, wParam, lParam);
    StartProgramNow();
    return 0;
}

void zkSaver::Tick(HDC) { KeepProgramRunning(); }

// Starts the program unless it runs; again, with the next run count, once it has ended.
void zkSaver::KeepProgramRunning() {
    pak.Reap(0);
    if (pak.process) return;
    bool preview = mode != ModeFullScreen;
    if (preview && !(pak.settingsFlags & RunPreview)) return;
    BuildCommandText();
    if (!pak.Launch(hwnd, commandText, preview)) ReportFailure(pak.errorText);
}

// Input must reach the saver window: the keyboard through the foreground,
// the mouse by lying above the program. A starting program (or the window
// system, once the program's window is mapped and activated) may take
// either some time after the launch gave them back to us.
bool zkSaver::InputTaken() const { return GetForegroundWindow() != hwnd || GetWindow(hwnd, GW_HWNDPREV) != nullptr; }

void zkSaver::KeepOnTop() {
    if (!InputMayClose() || !InputTaken()) return;
    if (GetForegroundWindow() != hwnd) SetForegroundWindow(hwnd);
    if (GetWindow(hwnd, GW_HWNDPREV)) SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Every tick, also while the failure text shows: a timer message comes only
// once our queue holds no input, so what the watch heard and our window has
// not received went elsewhere (to a program that opens its window late or
// restarts, to another monitor).
LRESULT zkSaver::OnTimer(WPARAM wParam, LPARAM lParam) {
    HandleInputThatWentElsewhere(true);
    KeepOnTop();
    return CSAVER::OnTimer(wParam, lParam);
}

void zkSaver::BuildCommandText() { ::BuildCommandText(commandText, mode == ModeFullScreen, pak, runCount); }

LRESULT zkSaver::OnClose(WPARAM wParam, LPARAM lParam) {
    if (closing) return 0;
    // The notice keeps the saver alive until the user dismisses it.
    if (noticeDialog && IsWindow(noticeDialog->hwnd)) return 0;
    LRESULT result = CSAVER::OnClose(wParam, lParam);
    // Refused by the password: what was typed into the password dialog is
    // no new input.
    if (hwnd) inputWatch.Forget();
    return result;
}

void zkSaver::EndSaver(HDC) {
    inputWatch.Stop();
    if (handOver) {
        previousForeground = pak.programWindow;  // the user stepped into the program
        pak.LetProgramGo();
    } else {
        pak.StopProgram();
    }
}

// ---- screen furniture -----------------------------------------------------

namespace {
// Every monitor, so that none shows the desktop while the saver runs; the
// saver window and the program keep to the primary one. A system that knows
// no virtual screen reports 0: then the primary is all there is.
RECT VirtualScreen(const RECT& primary) {
    int width = GetSystemMetrics(SM_CXVIRTUALSCREEN), height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (width <= 0 || height <= 0) return primary;
    int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    return RECT{left, top, left + width, top + height};
}
}  // namespace

HWND zkSaver::CreateBackground() {
    if (mode != ModeFullScreen) return nullptr;
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongA(hwnd, GWL_HINSTANCE));
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_BYTEALIGNCLIENT | CS_HREDRAW | CS_VREDRAW;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = "zkSaverBackground";
    if (!CWIN::RegisterWinClass(windowClass)) {
        ReportFailure("Error registering background window class.");
        return nullptr;
    }
    RECT cover = VirtualScreen(clientRect);
    if (!background.Create(instance, "zkSaverBackground", nullptr, 0, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, "",
                           cover.left, cover.top, cover.right - cover.left, cover.bottom - cover.top, nullptr))
        ReportFailure("Error creating background window.");
    return background.hwnd;
}

void zkSaver::ReportFailure(const char* message) {
    // Opaque again, so that the failure text shows.
    SetWindowLongA(hwnd, GWL_EXSTYLE, GetWindowLongA(hwnd, GWL_EXSTYLE) & ~(WS_EX_LAYERED | WS_EX_TRANSPARENT));
    failed = TRUE;
    StartTimer(kTickMs);
    str::Format(failureBuffer, sizeof failureBuffer, "%s: %s", DisplayName, message ? message : "");
}

void zkSaver::DrawScreen(HDC hdc) {
    if (mode == ModeFullScreen || (pak.settingsFlags & RunPreview)) return;
    BitBlt(hdc, clientRect.left, clientRect.top, clientRect.right - clientRect.left, clientRect.bottom - clientRect.top,
           nullptr, 0, 0, BLACKNESS);
    // The 64-pixel image of the icon, not the 32-pixel one stretched.
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongA(hwnd, GWL_HINSTANCE));
    HICON icon = static_cast<HICON>(
        LoadImageA(instance, MAKEINTRESOURCEA(IDI_SAVER), IMAGE_ICON, kIconSize, kIconSize, LR_SHARED));
    if (!icon) return;
    DrawIconEx(hdc, (clientRect.right - kIconSize) / 2, (clientRect.bottom - kIconSize) / 2, icon, kIconSize, kIconSize,
               0, nullptr, DI_NORMAL);
}

// The hosted program draws everything: no palette of our own.
void zkSaver::BuildPalette() {}
int zkSaver::RefreshPalette() { return 0; }
void zkSaver::FreePalette() {}
HPALETTE zkSaver::SelectSaverPalette(HDC) { return nullptr; }
void zkSaver::RestorePalette(HDC, HPALETTE) {}
int zkSaver::RealizeSaverPalette(HDC hdc) { return static_cast<int>(RealizePalette(hdc)); }

// ---- input ----------------------------------------------------------------

// A key or button that came to our window. False when the watch has
// already handled it as input that went elsewhere (the system delivered it
// to us late); then only a key still needs passing on.
bool zkSaver::ClaimOwnInput(UINT message, WPARAM code) {
    InputWatch::Claim claim = inputWatch.ClaimOwn(message, static_cast<DWORD>(code), static_cast<DWORD>(GetMessageTime()));
    if (claim == InputWatch::Claim::Handled) return false;
    // What the watch heard before it did not come to us: handled first, in its order.
    if (claim == InputWatch::Claim::Fresh) HandleInputThatWentElsewhere(false);
    return true;
}

void zkSaver::HandleInputThatWentElsewhere(bool all) {
    WatchedInput input;
    while (inputWatch.TakeElsewhere(input, all)) HandleElsewhere(input);
}

// The same rules as for our window's messages; the program (or the window
// that got it) has the key already, so it is not passed on.
void zkSaver::HandleElsewhere(const WatchedInput& input) {
    if (!InputMayClose()) return;
    switch (input.message) {
    case WM_KEYDOWN:
        KeyInput(input.code, 0, false);
        break;
    case WM_SYSKEYDOWN:
        SysKeyInput(input.code, 0, false);
        break;
    case WM_MOUSEMOVE:
        if (BeyondThreshold(input.point.x, input.point.y)) MouseInput();
        break;
    default:  // a button
        MouseInput();
        break;
    }
}

void zkSaver::MouseInput() {
    if (pak.interactiveFlags & OnMouse) handOver = TRUE;
    RequestClose();
}

bool zkSaver::IsPassKey(int code) const {
    for (int key : pak.keys)
        if (key == code) return true;
    return false;
}

void zkSaver::PassKeyToProgram(WPARAM code, LPARAM lParam) {
    if (handOver && pak.programWindow) PostMessageA(pak.programWindow, WM_KEYDOWN, code, lParam);
}

// The hosted program is another process and takes the activation at times.
LRESULT zkSaver::OnActivateApp(WPARAM wParam, LPARAM lParam) { return OnDefault(WM_ACTIVATEAPP, wParam, lParam); }

LRESULT zkSaver::OwnButton(UINT message, WPARAM wParam, LPARAM lParam) {
    if (ClaimOwnInput(message, 0) && InputMayClose()) MouseInput();
    return OnDefault(message, wParam, lParam);
}

LRESULT zkSaver::OnLButtonDown(WPARAM wParam, LPARAM lParam) { return OwnButton(WM_LBUTTONDOWN, wParam, lParam); }
LRESULT zkSaver::OnMButtonDown(WPARAM wParam, LPARAM lParam) { return OwnButton(WM_MBUTTONDOWN, wParam, lParam); }
LRESULT zkSaver::OnRButtonDown(WPARAM wParam, LPARAM lParam) { return OwnButton(WM_RBUTTONDOWN, wParam, lParam); }

LRESULT zkSaver::OnMouseMove(WPARAM wParam, LPARAM lParam) {
    // Where the cursor is now stands for every move before.
    inputWatch.ClaimMovesUpTo(static_cast<DWORD>(GetMessageTime()));
    if (InputMayClose() && BeyondThreshold(LOWORD(lParam), HIWORD(lParam))) MouseInput();
    return OnDefault(WM_MOUSEMOVE, wParam, lParam);
}

LRESULT zkSaver::OwnKey(UINT message, WPARAM wParam, LPARAM lParam) {
    bool fresh = ClaimOwnInput(message, wParam);
    if (InputMayClose()) {
        if (!fresh)
            PassKeyToProgram(wParam, lParam);  // counted already; the program has not seen it
        else if (message == WM_SYSKEYDOWN)
            SysKeyInput(wParam, lParam, true);
        else
            KeyInput(wParam, lParam, true);
    }
    return OnDefault(message, wParam, lParam);
}

LRESULT zkSaver::OnKeyDown(WPARAM wParam, LPARAM lParam) { return OwnKey(WM_KEYDOWN, wParam, lParam); }
LRESULT zkSaver::OnSysKeyDown(WPARAM wParam, LPARAM lParam) { return OwnKey(WM_SYSKEYDOWN, wParam, lParam); }

// passOn: the key came to us and the program has not seen it.
void zkSaver::KeyInput(WPARAM wParam, LPARAM lParam, bool passOn) {
    int code = static_cast<int>(wParam);
    // A trailer made elsewhere need not terminate the command inside its field.
    char command[kExecuteCommandSize + 1];
    CopyFieldText(command, sizeof command, pak.executeCommand, kExecuteCommandSize);
    if (!passwordRequired && code == pak.executeKey && command[0]) executeRequested = TRUE;
    if (executeRequested) {
        HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
        OpenNotice();
        RunCommand(command);
        SetCursor(previous);
    }
    HandOverOnKey(code, wParam, lParam, passOn);
    RequestClose();
}

void zkSaver::SysKeyInput(WPARAM wParam, LPARAM lParam, bool passOn) {
    HandOverOnKey(VK_MENU, wParam, lParam, passOn);  // Alt stands for every key pressed with it
    RequestClose();
}

// passKey: the code that must be listed for the key to hand over.
void zkSaver::HandOverOnKey(int passKey, WPARAM wParam, LPARAM lParam, bool passOn) {
    if (!(pak.interactiveFlags & OnKey)) return;
    if (pak.keys[0] == 0 || IsPassKey(passKey)) handOver = TRUE;
    if (passOn) PassKeyToProgram(wParam, lParam);
}

#include "zkSaver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ModuleNames.h"
#include "SystemProc.h"
#include "Notice.h"
#include "ParameterFile.h"
#include "StartMarks.h"
#include "Text.h"
#include "resource.h"
#ifdef SCRKIT_SEAMS
#include "Seams.h"
#endif

namespace {
constexpr UINT kTickMs = 50;  // the saver notices within one tick that the program ended
constexpr int kIconSize = 64;

// The cursor as the low-level hooks report it: in physical pixels. A
// system-DPI-aware program like this one gets scaled (logical) points from
// GetCursorPos and its window messages wherever a monitor's scale differs
// from the system's (Windows 8.1 and later); the hooks do not scale. Loaded
// at run time: Windows XP has no such call, and no scaling either.
POINT PhysicalCursor() {
    using Reader = BOOL(WINAPI*)(POINT*);
    POINT at{};
    auto read = ProcIn<Reader>(GetModuleHandleA("user32.dll"), "GetPhysicalCursorPos");
    if (!read || !read(&at)) GetCursorPos(&at);
    return at;
}

// Keys only close the saver: an input method would turn the first key of an
// East Asian layout into a composition, and it costs every thread a hidden
// window of its own (under Wine also the COM libraries, 2 MiB, and a third
// of the first window's making). Before our first window, for all our threads.
void WithoutInputMethod() {
    using Disable = BOOL(WINAPI*)(DWORD);
    UniqueModule imm = LoadSystemLibrary("imm32.dll");
    if (!imm) return;
    auto disable = ProcIn<Disable>(imm.get(), "ImmDisableIME");
    if (disable) disable(static_cast<DWORD>(-1));
}

DWORD LastSystemInput() {
    LASTINPUTINFO last{};
    last.cbSize = sizeof last;
    return GetLastInputInfo(&last) ? last.dwTime : 0;
}

CursorPoint Point(const POINT& at) { return CursorPoint{at.x, at.y}; }

InputKind KindOf(UINT message) {
    switch (message) {
    case WM_KEYDOWN: return InputKind::Key;
    case WM_SYSKEYDOWN: return InputKind::SysKey;
    case WM_MOUSEMOVE: return InputKind::Move;
    default:  // a button
        return InputKind::Button;
    }
}

// Posted to the saver window at its creation: the first start comes once
// the window is up and the loop runs, before any tick.
constexpr UINT kStartProgramMessage = WM_APP;
#ifdef SCRKIT_SEAMS
constexpr DWORD kSeamHoldMs = 60000;  // a test that never lets the preparation go still ends
constexpr DWORD kSeamHoldStepMs = 5;
#endif
}  // namespace

zkSaver::zkSaver() {
    str::Copy(failureBuffer, "Error loading screensaver.");
    failureText = failureBuffer;
    background.owner = this;
}

zkSaver::~zkSaver() {
    FinishPreparation();
    if (pak.windowPending)
        pak.StopProgram();  // made, but the windows never came up
    else if (!pak.handedOver)
        pak.EndPrograms();  // a preview's pane took the windows, not what runs without them
    delete noticeDialog;
}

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

// Full screen, the package's settings are read first, so that input our
// windows get meets them. The program is then extracted and its process
// made (suspended) on a thread of its own while the hooks go in and the
// background is made: under Wine as on Windows both take tens of
// milliseconds. Input from the saver's start on closes it, also while the
// program is prepared: the program runs once every monitor is black, and
// only if no input came; it comes up while the saver window is made and
// shown, and the first start then finds its window. Input that came
// meanwhile is decided first by that start.
HWND zkSaver::CreateSaverWindow(HINSTANCE instance, int showCommand, HWND parent) {
    if (mode == ModeFullScreen) {
        WithoutInputMethod();
        const bool found = pak.Load(false);
        monitors.Plan(MonitorChoiceOf(pak.settingsFlags), pak);  // before the primary's text is made
        display.Begin((pak.settingsFlags & KeepDisplayOn) != 0);
        if (found && !display.ProgramGone()) BeginPreparation();  // the display's time passed: nothing is made
        // The first call into the window system connects to the display,
        // some 30 ms under Wine: the preparation goes on meanwhile.
        NoteStartOfInput();
        inputWatch.Begin();
        if (CreateBackground(instance)) UpdateWindow(background.hwnd);
        MarkStart(StartMark::WindowsUp);
        // When the system refuses the hooks, our windows' own input still counts.
        inputWatch.Started();
        FinishPreparation();
        inputBeforeRun = InputSinceStart();
        if (!background.hwnd)
            pak.DiscardProgram();  // it never runs without the black under it
        else if (!inputBeforeRun)
            pak.LetRun();
    }
    return CSAVER::CreateSaverWindow(instance, showCommand, parent);
}

// What input is measured from: where the cursor was at the start (in both
// the hooks' pixels and our windows'), what the hooks and the system had
// seen by then.
void zkSaver::NoteStartOfInput() {
    startPhysical = PhysicalCursor();
    GetCursorPos(&cursorAtStart);
    inputAtStart = CountedInput();
    hookSilence.Settle(inputAtStart);
}

bool zkSaver::InputSinceStart() const {
    const InputCounts now = CountedInput();
    return now.heard != inputAtStart.heard || now.systemInput != inputAtStart.systemInput;
}

void zkSaver::BeginPreparation() {
    preparing.reset(CreateThread(nullptr, 0, Prepare, this, 0, nullptr));
    if (!preparing) PrepareProgram();  // no thread to run it: made here
}

DWORD WINAPI zkSaver::Prepare(void* saver) {
    static_cast<zkSaver*>(saver)->PrepareProgram();
    return 0;
}

// A large copy is compared on other threads while the program's process is
// made: that process cannot run before the check has said the copy is the
// one written, and is ended unrun when it says not.
void zkSaver::PrepareProgram() {
#ifdef SCRKIT_SEAMS
    SeamHoldPreparation();
#endif
    for (int copied = pak.ExtractLoaded(); copied; copied = pak.ExtractAgain()) {
        pak.BeginCheck();
        MakeProgram();
        if (pak.FinishCheck()) return;
        pak.DiscardProgram();
    }
}

// A failure is made again, and shown, by the start.
void zkSaver::MakeProgram() {
    BuildCommandText();
    pak.CreateProgram(nullptr, commandText, false);
}

// Serving the messages other threads send meanwhile (a large program takes
// its time to extract); a close that comes with one waits here too.
void zkSaver::FinishPreparation() {
    for (HANDLE thread = preparing.get();
         preparing && MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE) != WAIT_OBJECT_0;) {
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    preparing.reset();
}

void zkSaver::InitSaver() {
    if (mode == ModeFullScreen) {
        startCursor = cursorAtStart;  // moves count from the saver's start, not from its window's
        MakeSeeThrough();
        display.Follow(hwnd);
        if (backgroundFailure) ReportFailure(backgroundFailure);
    } else if (pak.Load(false) && (pak.settingsFlags & RunPreview)) {
        pak.ExtractChecked();  // a preview that runs no program needs no copy of it
    }
    StartTimer(kTickMs);
    // InitSaver runs inside the window's creation; the window is shown after it.
    PostMessageA(hwnd, kStartProgramMessage, 0, 0);
}

// The first start, as soon as the saver window and the background are up
// rather than a tick later. What the user sees first stays the same: the
// black background, painted before the program ran.
void zkSaver::StartProgramNow() {
    if (inputBeforeRun) {
        HandleInputThatWentElsewhere();
        UnheardBeforeHooks();
    }
    if (closing || failed) return;
    KeepProgramRunning();
}

LRESULT zkSaver::OnDefault(UINT message, WPARAM wParam, LPARAM lParam) {
#ifdef SCRKIT_SEAMS
    LRESULT result = 0;
    if (OnSeamMessage(message, wParam, lParam, result)) return result;
#endif
    // A monitor given another mode (a dock, a program's mode change): the
    // saver window keeps the primary covered, as the background does the rest,
    // and the program's instances go where the monitors now are.
    if (message == WM_DISPLAYCHANGE && mode == ModeFullScreen) {
        FitScreen();
        monitors.DisplayChanged(pak, !preparing);
    }
    if (message == WM_POWERBROADCAST) display.OnPowerBroadcast(wParam, lParam);
    if (message != kStartProgramMessage) return CSAVER::OnDefault(message, wParam, lParam);
    StartProgramNow();
    return 0;
}

void zkSaver::Tick(HDC) { KeepProgramRunning(); }

// The primary's instance first: its window is the one found first.
void zkSaver::KeepProgramRunning() {
    KeepPrimaryRunning();
    if (mode == ModeFullScreen && !closing && !display.ProgramGone()) monitors.KeepRunning(pak, hwnd);
}

// Starts the program unless it runs; again, with the next run count, once it has ended.
void zkSaver::KeepPrimaryRunning() {
    pak.Reap(0);
    if (ProgramGoneForDisplay()) return;
    if (pak.process && !pak.windowPending) return;
    bool preview = mode != ModeFullScreen;
    if (preview && !(pak.settingsFlags & RunPreview)) return;
    if (inputBeforeRun) {
        if (CloseAsked()) return;  // the program, made or not, never runs
        inputBeforeRun = false;
    }
    if (!pak.windowPending) BuildCommandText();  // a program made already has its parameters
    if (!pak.Launch(hwnd, commandText, preview)) ReportFailure(pak.errorText);
}

// At the user's display-off time the program ends as at the saver's end, and
// is not started again; the saver stays, black, until input closes it.
bool zkSaver::ProgramGoneForDisplay() {
    if (display.Look(pak.process != nullptr || InstanceWindows() > 0) == DisplayAction::EndProgram) {
        monitors.EndAll();  // every monitor's instance: nobody sees any of them
        pak.StopProgram(true);
        monitors.DeleteCopies(pak);
        display.ProgramEnded();
    } else if (display.ProgramGone()) {
        // Running on black: what the ended programs still held goes once it comes free.
        pak.DeleteLeftFiles();
        monitors.DeleteCopies(pak);
    }
    return display.ProgramGone();
}

// Input must reach the saver window: the keyboard through the foreground,
// the mouse by lying above the program. A starting program (or the window
// system, once the program's window is mapped and activated) may take
// either some time after the launch gave them back to us.
bool zkSaver::InputTaken() const { return GetForegroundWindow() != hwnd || GetWindow(hwnd, GW_HWNDPREV) != nullptr; }

void zkSaver::KeepOnTop() {
    if (!InputMayClose() || !InputTaken()) return;
    if (GetForegroundWindow() != hwnd) SetForegroundWindow(hwnd);
    if (GetWindow(hwnd, GW_HWNDPREV))
        SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// From the top: the saver window, the program (with what it owns), the
// background. The program's own activation, when it comes late, may move it
// below the background or out of the topmost band; a topmost window shown
// later (a notification) comes above them all.
// Every instance's window counts as the program's (one on each monitor).
bool zkSaver::BackgroundOutOfPlace() const {
    DWORD ours = 0;
    GetWindowThreadProcessId(hwnd, &ours);
    int programsAbove = 0;
    for (HWND window = GetWindow(background.hwnd, GW_HWNDPREV); window; window = GetWindow(window, GW_HWNDPREV)) {
        if (IsInstanceWindow(window)) ++programsAbove;
        if (!(GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE)) continue;
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != ours && owner != pak.processId && !monitors.IsInstanceProcess(owner)) return true;
    }
    return programsAbove < InstanceWindows();
}

bool zkSaver::IsInstanceWindow(HWND window) const {
    if (window == pak.programWindow) return true;
    for (int i = 1; i < monitors.Count(); ++i)
        if (window == monitors.WindowOf(i)) return true;
    return false;
}

int zkSaver::InstanceWindows() const {
    int count = pak.programWindow ? 1 : 0;
    for (int i = 1; i < monitors.Count(); ++i)
        if (monitors.WindowOf(i)) ++count;
    return count;
}

void zkSaver::KeepBackgroundInPlace() {
    if (!background.hwnd || !InstanceWindows() || !BackgroundOutOfPlace()) return;
    constexpr UINT kOrderOnly = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    // Each made topmost comes above the one before: the background goes below the first.
    HWND lowest = nullptr;
    for (int i = 0; i < monitors.Count(); ++i) {
        HWND window = i == 0 ? pak.programWindow : monitors.WindowOf(i);
        if (!window) continue;
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, kOrderOnly);
        if (!lowest) lowest = window;
    }
    SetWindowPos(background.hwnd, lowest, 0, 0, 0, 0, kOrderOnly);  // KeepOnTop then puts us above them
}

// Every tick, also while the failure text shows: a timer message comes only
// once our queue holds no input, so what the watch heard and our window has
// not received went elsewhere (to a program that opens its window late or
// restarts, to another monitor).
LRESULT zkSaver::OnTimer(WPARAM wParam, LPARAM lParam) {
    // Failed, the saver keeps no program of its own; the other monitors' still run theirs.
    if (failed && mode == ModeFullScreen && !closing && !display.ProgramGone()) monitors.KeepRunning(pak, hwnd);
    HandleInputThatWentElsewhere();
    WatchForLostHooks();
    KeepBackgroundInPlace();
    KeepOnTop();
    if (failed) ProgramGoneForDisplay();  // a program whose window was never found runs on
    return CSAVER::OnTimer(wParam, lParam);
}

InputCounts zkSaver::CountedInput() const { return InputCounts{inputWatch.HeardCount(), LastSystemInput(), ownInputs}; }

// Hooks that the system removed are put in again (HookSilence).
void zkSaver::WatchForLostHooks() {
    if (!inputWatch.running()) return;
    InputCounts counts = CountedInput();
    if (!hookSilence.HooksLost(counts, GetTickCount())) return;
    const bool heardWhileRestarting = inputWatch.Restart();
    const bool missedByAll = hookSilence.MissedByAll(heardWhileRestarting, ownInputs);
    counts.heard = inputWatch.HeardCount();  // the system's newest input then stays the mark
    hookSilence.Settle(counts);
    // Where the cursor is now tells what the input was.
    if (missedByAll) Answer({InputKind::Unknown, 0, HeardBy::Nobody, Point(PhysicalCursor())}, 0);
}

// The system saw input that the hooks never heard: it came in the moment
// before they were in.
void zkSaver::UnheardBeforeHooks() {
    InputCounts now = CountedInput();
    if (now.heard != inputAtStart.heard || now.systemInput == inputAtStart.systemInput) return;
    hookSilence.Settle(now);  // decided here, not again as hooks that went missing
    Answer({InputKind::Unknown, 0, HeardBy::Nobody, Point(PhysicalCursor())}, 0);
}

// A close posted and not yet decided, or the password asked for it.
bool zkSaver::CloseAsked() const {
    MSG message;
    return dialogActive || PeekMessageA(&message, hwnd, WM_CLOSE, WM_CLOSE, PM_NOREMOVE);
}

void zkSaver::BuildCommandText() {
    const bool fullScreen = mode == ModeFullScreen;
    char pieces[kMonitorPiecesSize] = "";
    if (fullScreen) monitors.Pieces(0, pieces, sizeof pieces);
    ::BuildCommandText(commandText, fullScreen, pak, runCount, pieces);
}

LRESULT zkSaver::OnClose(WPARAM wParam, LPARAM lParam) {
    if (closing) return 0;
    // The notice keeps the saver alive until the user dismisses it.
    if (noticeDialog && IsWindow(noticeDialog->hwnd)) return 0;
    LRESULT result = CSAVER::OnClose(wParam, lParam);
    // Refused by the password: what was typed into the password dialog is
    // no new input, and moves count afresh from here.
    if (hwnd) {
        inputWatch.Forget();
        startPhysical = PhysicalCursor();
    }
    return result;
}

void zkSaver::EndSaver(HDC) {
    FinishPreparation();
    inputWatch.Stop();
    // The other monitors' instances end however the saver does: only the primary's is handed over.
    monitors.EndAll();
    // Only a program that runs is handed over: one never let run, or none, is not the user's to keep.
    if (handOver && pak.process && !pak.suspended) {
        previousForeground = pak.programWindow;  // the user stepped into the program
        // Topmost, it would lie over the program once that is an ordinary window again.
        if (background.hwnd) DestroyWindow(background.hwnd);
        background.hwnd = nullptr;
        pak.LetProgramGo();
    } else {
        pak.StopProgram();
    }
    monitors.DeleteCopies(pak);
}

// ---- screen furniture -----------------------------------------------------

// Made before the saver window, which then comes above it (and the failure
// text with it); a failure is shown once that window is there.
HWND zkSaver::CreateBackground(HINSTANCE instance) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_BYTEALIGNCLIENT | CS_HREDRAW | CS_VREDRAW;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = "zkSaverBackground";
    if (!CWIN::RegisterWinClass(windowClass)) {
        backgroundFailure = "Error registering background window class.";
        return nullptr;
    }
    // Every monitor, so that none shows the desktop while the saver runs (the
    // saver window and the program keep to the primary one); in the topmost
    // band, so that what is topmost there (the taskbar that Windows shows on
    // every monitor, notifications) does not show above it.
    RECT cover = EveryMonitor();
    bool refused = false;
#ifdef SCRKIT_SEAMS
    refused = SeamSetting("NoBackground") != 0;  // as when the system has no window to give
#endif
    if (refused || !background.Create(instance, "zkSaverBackground", nullptr, WS_EX_TOPMOST,
                                      WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, "", cover.left, cover.top,
                                      cover.right - cover.left, cover.bottom - cover.top, nullptr)) {
        backgroundFailure = "Error creating background window.";
        return nullptr;
    }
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

InputState zkSaver::InputSituation() const {
    InputState state;
    state.saver = ClosingState();
    state.passwordRequired = passwordRequired != 0;
    state.handOver = handOver != 0;
    state.executeRequested = executeRequested != 0;
    state.programGone = display.ProgramGone();
    state.startPhysical = Point(startPhysical);
    return state;
}

// lParam: the key's own, for passing it on.
void zkSaver::Answer(const HeardInput& input, LPARAM lParam) {
    const InputAnswer answer = AnswerInput(input, InputSituation(), pak);
    if (answer.execute) RunExecute();
    if (answer.handOver) handOver = TRUE;
    if (answer.passKeyOn) PassKeyToProgram(input.code, lParam);
    if (answer.close) RequestClose();
}

void zkSaver::RunExecute() {
    executeRequested = TRUE;
    // A trailer made elsewhere need not terminate the command inside its field.
    char command[kExecuteCommandSize + 1];
    CopyFieldText(command, sizeof command, pak.executeCommand, kExecuteCommandSize);
    HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    OpenNotice();
    RunCommand(command);
    SetCursor(previous);
}

void zkSaver::PassKeyToProgram(WPARAM code, LPARAM lParam) {
    if (pak.programWindow) PostMessageA(pak.programWindow, WM_KEYDOWN, code, lParam);
}

// A key or button that came to our window. HookThenWindow when the watch
// has already handled it as input that went elsewhere (the system delivered
// it to us late).
HeardBy zkSaver::ClaimOwnInput(UINT message, WPARAM code) {
    const DWORD time = static_cast<DWORD>(GetMessageTime());
    InputWatch::Claim claim = inputWatch.ClaimOwn(message, static_cast<DWORD>(code), time);
    if (claim == InputWatch::Claim::Handled) return HeardBy::HookThenWindow;
    // What the watch heard before it did not come to us: handled first, in its order.
    if (claim == InputWatch::Claim::Fresh) HandleInputHeardBeforeOwn();
    return HeardBy::Window;
}

void zkSaver::HandleInputThatWentElsewhere() {
    WatchedInput input;
    while (inputWatch.TakeElsewhere(input)) HandleElsewhere(input);
}

void zkSaver::HandleInputHeardBeforeOwn() {
    WatchedInput input;
    while (inputWatch.TakeElsewhereBeforeClaimed(input)) HandleElsewhere(input);
}

void zkSaver::HandleElsewhere(const WatchedInput& input) {
    Answer({KindOf(input.message), input.code, HeardBy::Hook, Point(input.point)}, 0);
}

// The hosted program is another process and takes the activation at times.
LRESULT zkSaver::OnActivateApp(WPARAM wParam, LPARAM lParam) { return OnDefault(WM_ACTIVATEAPP, wParam, lParam); }

LRESULT zkSaver::OwnButton(UINT message, WPARAM wParam, LPARAM lParam) {
    OwnButtonInput(message);
    return OnDefault(message, wParam, lParam);
}

void zkSaver::OwnButtonInput(UINT message) {
    ++ownInputs;
    Answer({InputKind::Button, 0, ClaimOwnInput(message, 0), {}}, 0);
}

LRESULT zkSaver::OnLButtonDown(WPARAM wParam, LPARAM lParam) { return OwnButton(WM_LBUTTONDOWN, wParam, lParam); }
LRESULT zkSaver::OnMButtonDown(WPARAM wParam, LPARAM lParam) { return OwnButton(WM_MBUTTONDOWN, wParam, lParam); }
LRESULT zkSaver::OnRButtonDown(WPARAM wParam, LPARAM lParam) { return OwnButton(WM_RBUTTONDOWN, wParam, lParam); }

LRESULT zkSaver::OnMouseMove(WPARAM wParam, LPARAM lParam) {
    OwnMoveInput(LOWORD(lParam), HIWORD(lParam));  // both taken unsigned
    return OnDefault(WM_MOUSEMOVE, wParam, lParam);
}

// (x, y) in screen coordinates as our windows' messages give them.
void zkSaver::OwnMoveInput(long x, long y) {
    // The system repeats the last move when windows change under the cursor: no input.
    if (x != lastOwnMove.x || y != lastOwnMove.y) ++ownInputs;
    lastOwnMove = POINT{x, y};
    // Where the cursor is now stands for every move before.
    inputWatch.ClaimMovesUpTo(static_cast<DWORD>(GetMessageTime()));
    Answer({InputKind::Move, 0, HeardBy::Window, {x, y}}, 0);
}

LRESULT zkSaver::OwnKey(UINT message, WPARAM wParam, LPARAM lParam) {
    OwnKeyInput(message, wParam, lParam);
    return OnDefault(message, wParam, lParam);
}

void zkSaver::OwnKeyInput(UINT message, WPARAM wParam, LPARAM lParam) {
    ++ownInputs;
    const HeardBy heardBy = ClaimOwnInput(message, wParam);
    Answer({KindOf(message), static_cast<uint32_t>(wParam), heardBy, {}}, lParam);
}

void zkSaver::InputOnBackground(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: OwnKeyInput(message, wParam, lParam); break;
    case WM_MOUSEMOVE: {
        // The background's client area begins where the virtual screen does, left of or above the primary at times.
        RECT placed{};
        GetWindowRect(background.hwnd, &placed);
        OwnMoveInput(placed.left + static_cast<short>(LOWORD(lParam)), placed.top + static_cast<short>(HIWORD(lParam)));
        break;
    }
    default:  // a button
        OwnButtonInput(message);
        break;
    }
}

LRESULT zkSaver::OnKeyDown(WPARAM wParam, LPARAM lParam) { return OwnKey(WM_KEYDOWN, wParam, lParam); }
LRESULT zkSaver::OnSysKeyDown(WPARAM wParam, LPARAM lParam) { return OwnKey(WM_SYSKEYDOWN, wParam, lParam); }

#ifdef SCRKIT_SEAMS
// Test builds only: the "Seams" section of the settings file asks for what
// no test can make happen from outside, before the saver has a window.
int zkSaver::SeamSetting(const char* key, char* text, DWORD size) const {
    char file[kMaxPath];
    pak.SiblingPath(file, ".ini");
    if (text) GetPrivateProfileStringA("Seams", key, "", text, size, file);
    return static_cast<int>(GetPrivateProfileIntA("Seams", key, 0, file));
}

// "HoldPreparation" names an event: the preparation stands still, as a long
// extraction would, until the hooks hear input or the event is set; it sets
// the event of that name with "-held" appended when it begins to stand.
void zkSaver::SeamHoldPreparation() {
    char name[64];
    SeamSetting("HoldPreparation", name, sizeof name - 8);
    if (!name[0]) return;
    UniqueKernelHandle go(CreateEventA(nullptr, TRUE, FALSE, name));
    str::Append(name, "-held");
    UniqueKernelHandle held(CreateEventA(nullptr, TRUE, FALSE, name));
    // It stands once the hooks are in: they go in beside the preparation.
    DWORD waited = 0;
    for (; !inputWatch.Installs() && waited < kSeamHoldMs; waited += kSeamHoldStepMs) Sleep(kSeamHoldStepMs);
    const unsigned long heard = inputWatch.HeardCount();
    SetEvent(held.get());
    for (; inputWatch.HeardCount() == heard && waited < kSeamHoldMs; waited += kSeamHoldStepMs)
        if (WaitForSingleObject(go.get(), kSeamHoldStepMs) == WAIT_OBJECT_0) break;
}

// Test builds only: what only Windows shows, made to happen here.
bool zkSaver::OnSeamMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (display.OnSeamMessage(hwnd, message, wParam, lParam, result)) return true;
    result = 1;
    switch (message) {
    case kSeamDropWatch: inputWatch.DropHooks(); return true;
    case kSeamWatchInstalls: result = static_cast<LRESULT>(inputWatch.Installs()); return true;
    case kSeamStall:
        ReplyMessage(1);  // the sender goes on while this thread stalls
        inputWatch.StallWhileReading(static_cast<DWORD>(wParam), static_cast<DWORD>(lParam));
        return true;
    case kSeamLastInputInStall: result = static_cast<LRESULT>(inputWatch.LastInputAtStallEnd()); return true;
    case kSeamPhysicalStart:
        startPhysical = POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        return true;
    case kSeamHookMove: {
        const WatchedInput move{
            WM_MOUSEMOVE, 0, {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))}, GetTickCount()};
        inputWatch.NoteAsHook(move);
        return true;
    }
    default: return false;
    }
}
#endif

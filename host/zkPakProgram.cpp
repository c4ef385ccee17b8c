// The package descriptor's hosted program: starting, finding, reaping and stopping it.
#include <cstring>

#include "OwnFiles.h"
#include "ParameterFile.h"
#include "PathText.h"
#include "StartMarks.h"
#include "Text.h"
#include "cFile.h"
#include "zkPak.h"

namespace {

constexpr DWORD kIdleWaitMs = 3000;   // the program must have its window by then
constexpr DWORD kCloseWaitMs = 2000;  // the program's grace to close by itself
constexpr DWORD kJobPollMs = 20;

struct ClientSize {
    int width, height;
};

ClientSize ClientSizeOf(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return {client.right, client.bottom};
}

// The area a full-screen program's window goes to: the primary monitor unless the saver gave another.
RECT AreaOf(const zkPak& pak) {
    if (pak.area.right > pak.area.left && pak.area.bottom > pak.area.top) return pak.area;
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

bool FillsArea(const zkPak& pak) { return (pak.settingsFlags & ForceMaximize) || pak.fillArea; }

STARTUPINFOA StartupFor(HWND parent, bool preview, const zkPak& pak) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (preview) {
        ClientSize size = ClientSizeOf(parent);
        startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESIZE | STARTF_USEPOSITION;
        startup.dwXSize = static_cast<DWORD>(size.width);
        startup.dwYSize = static_cast<DWORD>(size.height);
        startup.wShowWindow = SW_HIDE;
    } else if (FillsArea(pak)) {
        RECT area = AreaOf(pak);
        startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESIZE | STARTF_USEPOSITION;
        startup.dwX = static_cast<DWORD>(area.left);
        startup.dwY = static_cast<DWORD>(area.top);
        startup.dwXSize = static_cast<DWORD>(area.right - area.left);
        startup.dwYSize = static_cast<DWORD>(area.bottom - area.top);
        // Maximised, a window keeps to one monitor: one over them all is shown as it is and placed.
        startup.wShowWindow = pak.fillArea ? SW_SHOWNORMAL : SW_MAXIMIZE;
    }
    return startup;
}

// The program's command line: its path, quoted, so that a program that
// splits its command line sees one argument even when the path has blanks.
// CreateProcessA may write into it, so it is our own buffer.
bool QuotedCommandLine(char (&out)[kMaxPath + 2], const char* programPath) {
    out[0] = '\0';
    return str::Append(out, "\"") && str::Append(out, programPath) && str::Append(out, "\"");
}

void ClearProcessRecord(zkPak& pak) {
    pak.process = nullptr;
    pak.thread = nullptr;
    pak.processId = 0;
    pak.threadId = 0;
    pak.programWindow = nullptr;
    pak.suspended = false;
    pak.windowPending = false;
}

// One input state for both threads: the program can take the foreground
// and the keys we pass on reach it at once. Full screen, the saver window
// then takes the foreground, so that the keys come to it first.
void ShareInputWith(DWORD programThread, HWND parent, bool preview) {
    AttachThreadInput(programThread, GetCurrentThreadId(), TRUE);
    if (!preview) SetForegroundWindow(parent);
}

void CloseProcessRecord(zkPak& pak) {
    if (pak.process) CloseHandle(pak.process);
    if (pak.thread) CloseHandle(pak.thread);
    ClearProcessRecord(pak);
}

}  // namespace

// The system gives every GUI thread hidden input-method windows of its own;
// they are top-level windows of the program's thread but never its window.
static bool IsInputMethodWindow(HWND window) {
    char name[32] = "";
    GetClassNameA(window, name, sizeof name);
    return strcmp(name, "IME") == 0 || strcmp(name, "MSCTFIME UI") == 0;
}

namespace {

// What one look at the top-level windows found of the program's primary thread.
struct WindowSearch {
    const zkPak& pak;
    HWND first;  // its first window in the system's enumeration order (top of the Z order first)
    HWND shown;  // the first of them that is visible
};

bool IsProgramWindow(HWND window, const zkPak& pak) {
    DWORD processId = 0;
    DWORD threadId = GetWindowThreadProcessId(window, &processId);
    return threadId == pak.threadId && processId == pak.processId && !IsInputMethodWindow(window);
}

}  // namespace

BOOL CALLBACK FindProgramWindow(HWND window, LPARAM record) {
    auto* search = reinterpret_cast<WindowSearch*>(record);
    if (!IsProgramWindow(window, search->pak)) return TRUE;
    if (!search->first) search->first = window;
    if (!(GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE)) return TRUE;
    search->shown = window;
    return FALSE;
}

namespace {

// How often the search looks again when no window event woke it: a system
// that delivers none, or a program that becomes idle with a hidden window.
constexpr DWORD kSearchStepMs = 10;

// Its delivery wakes the search, which then looks at the windows itself.
void CALLBACK WakeSearch(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) {}

// A window of the program's primary thread made or shown. Out of context:
// the system queues the event to our thread, which takes it while the
// search serves sent messages.
UniqueWinEventHook WatchProgramWindows(const zkPak& pak) {
    return UniqueWinEventHook(SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_SHOW, nullptr, WakeSearch,
                                              pak.processId, pak.threadId, WINEVENT_OUTOFCONTEXT));
}

// Asked only while a hidden window waits: under Wine each call leaves a
// handle open.
bool ProgramIdle(HANDLE process) { return WaitForInputIdle(process, 0) != WAIT_TIMEOUT; }

// The window the program shows, as soon as it does. A window it keeps hidden
// may be a helper made before the one it shows: that one counts only once
// the program is idle (and then its shown window, being newer, would lie
// above it) or when the idle wait is over.
HWND ProgramWindowNow(const zkPak& pak, bool waitOver) {
    WindowSearch search{pak, nullptr, nullptr};
    EnumWindows(FindProgramWindow, reinterpret_cast<LPARAM>(&search));
    if (search.shown) return search.shown;
    if (search.first && (waitOver || ProgramIdle(pak.process))) return search.first;
    return nullptr;
}

}  // namespace

// The search lasts as long as the idle wait from the program's start: a
// program counts as idle whenever its thread waits, and one that waits on
// another thread while it makes its window is idle before the window
// exists. Meanwhile it serves the messages the program's window creation
// sends to our windows.
static void WaitForProgramWindow(zkPak& pak, DWORD started) {
    for (;;) {
        bool waitOver = GetTickCount() - started >= kIdleWaitMs;
        pak.programWindow = ProgramWindowNow(pak, waitOver);
        if (pak.programWindow || waitOver) return;
        MsgWaitForMultipleObjects(1, &pak.process, FALSE, kSearchStepMs, QS_SENDMESSAGE);
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        if (WaitForSingleObject(pak.process, 0) == WAIT_OBJECT_0) return;
    }
}

void zkPak::SetLaunchError(const char* text, const char* path, bool withSystemError) {
    ComposeError(text, withSystemError, GetLastError(), path);
}

int zkPak::CreateProgram(HWND parent, const char* text, bool preview) {
    if (!ProgramStartable()) {
        // Extract said why; otherwise the copy was deleted (the Execute command stopped it).
        if (!errorText[0]) SetLaunchError("The saver's program is no longer available.", programPath, false);
        return 0;
    }
    if (text) {
        // The program beside a runtime without a package, and its parameter
        // file, lie where the runtime does; an extracted one in the temp
        // folder, which keeps the meaning the system gives its name.
        const OwnFileView view(ProgramBesideRuntime());
        WriteParameterFile(programPath, text);
    }

    STARTUPINFOA startup = StartupFor(parent, preview, *this);
    char directory[kMaxPath];
    SplitPath(programPath, directory, nullptr);
    char commandLine[kMaxPath + 2];
    QuotedCommandLine(commandLine, programPath);
    PROCESS_INFORMATION info{};
    if (!MakeProgramProcess(commandLine, directory[0] ? directory : nullptr, startup, info)) {
        SetLaunchError(nullptr, programPath, true);
        return 0;
    }
    process = info.hProcess;
    thread = info.hThread;
    processId = info.dwProcessId;
    threadId = info.dwThreadId;
    programWindow = nullptr;
    suspended = true;
    windowPending = true;
    folder.ShareLifeWith(process);
    MarkStart(StartMark::ProgramMade);
    return 1;
}

void zkPak::LetRun() {
    if (!suspended) return;
    suspended = false;
    runningSince = GetTickCount();
    ResumeThread(thread);
    MarkStart(StartMark::ProgramStarted);
}

// Suspended since it was made, it has run no code of its own.
void zkPak::DiscardProgram() {
    if (!process) return;
    TerminateProcess(process, 0);
    WaitForSingleObject(process, kEndWaitMs);
    {
        const OwnFileView view(ProgramBesideRuntime());
        DeleteParameterFile(programPath);
    }
    CloseProcessRecord(*this);
}

int zkPak::Launch(HWND parent, const char* text, bool preview) {
    if (!windowPending && !CreateProgram(parent, text, preview)) return 0;
    LetRun();
    windowPending = false;
    {
        // Set before the search first looks: a window made before it is
        // found by that look, one made after it wakes the search.
        UniqueWinEventHook watch = WatchProgramWindows(*this);
        WaitForProgramWindow(*this, runningSince);
    }
    if (!programWindow) {
        ShareInputWith(threadId, parent, preview);
        SetLaunchError("Unable to locate program window.", programPath, false);
        return 0;
    }
    MarkStart(StartMark::WindowFound);

    if (preview) {
        ShareInputWith(threadId, parent, true);
        ClientSize size = ClientSizeOf(parent);
        EnableWindow(programWindow, FALSE);  // the pane's input stays with Display Properties
        ShowWindow(programWindow, SW_SHOWNOACTIVATE);
        SetParent(programWindow, parent);
        MoveWindow(programWindow, 0, 0, size.width, size.height, TRUE);
        return 1;
    }
    // Topmost, so that no other window comes between the program and the
    // saver window; the saver window then goes back above it. (Setting
    // WS_EX_TOPMOST through SetWindowLongA changes nothing: the system
    // keeps that bit to itself.) Before the input is shared: the program's
    // thread answers only once it has shown its window, and so placed first
    // the program is topmost at that moment; the foreground's round trips
    // to that thread come after.
    SetWindowPos(programWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(parent, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    PlaceWindow(RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
    MarkStart(StartMark::WindowPlaced);
    ShareInputWith(threadId, parent, false);
    return 1;
}

void zkPak::PlaceWindow(const RECT& from) const {
    if (!programWindow) return;
    RECT area = AreaOf(*this);
    if (FillsArea(*this)) {
        // A maximised window would keep to its monitor's size.
        if (fillArea && IsZoomed(programWindow)) ShowWindow(programWindow, SW_RESTORE);
        MoveWindow(programWindow, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
        return;
    }
    const long dx = area.left - from.left, dy = area.top - from.top;
    if (dx == 0 && dy == 0) return;  // where the program put it
    RECT own{};
    GetWindowRect(programWindow, &own);
    MoveWindow(programWindow, own.left + dx, own.top + dy, own.right - own.left, own.bottom - own.top, TRUE);
}

int zkPak::Reap(DWORD milliseconds) {
    if (!process) return 0;
    if (WaitForSingleObject(process, milliseconds) != WAIT_OBJECT_0) return 0;
    CloseProcessRecord(*this);
    return 1;
}

// Waits up to timeoutMs for the handle (null: for the time only), serving
// meanwhile the messages other threads send to ours: a program that sends
// to every top-level window while it ends (a broadcast, a changed system
// setting) waits for our windows' answer.
static bool WaitServingSent(HANDLE handle, DWORD timeoutMs) {
    DWORD started = GetTickCount();
    while (true) {
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        if (handle && WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) return true;
        DWORD elapsed = GetTickCount() - started;
        if (elapsed >= timeoutMs) return false;
        MsgWaitForMultipleObjects(handle ? 1 : 0, handle ? &handle : nullptr, FALSE, timeoutMs - elapsed,
                                  QS_SENDMESSAGE);
    }
}

// Everything the program started (copies of itself, helpers) runs in its
// job and may hold the program file, and a program that ignores WM_CLOSE
// would stay topmost over the user's desktop: all of it is ended, and the
// files come free once none runs. A process the system cannot end within
// the bound must not hang the saver. A program outside the job is ended
// with the processes it started, found by their parents.
bool zkPak::EndPrograms() {
    bool treeEnded = jobJoined || EndProgramTree(WaitServingSent);
    if (programJob) TerminateJobObject(programJob.get(), 0);
    if (process) TerminateProcess(process, 0);
    DWORD started = GetTickCount();
    bool ended = !process || WaitServingSent(process, kEndWaitMs);
    while (JobHoldsPrograms() && GetTickCount() - started < kEndWaitMs) WaitServingSent(nullptr, kJobPollMs);
    return treeEnded && ended && !JobHoldsPrograms();
}

// What a program may still run from stays where it is, for a later start
// of the saver to reclaim, rather than be deleted under it.
void zkPak::LeaveExtractedFiles() {
    programHold.reset();
    folder.ReleaseHolds();
    folder.rootHold.reset();
    folder.root[0] = L'\0';
    extracted = 0;
}

// A program file comes free a moment after the last process that ran it
// has ended (the system unmaps its image after the process is signalled, and
// a scanner may look at it meanwhile): its deletion is tried again for up to
// waitMs. False when it is still there.
static bool DeleteProgramFile(const char* path, DWORD waitMs) {
    DWORD started = GetTickCount();
    while (!DeleteFileA(path)) {
        DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) return error == ERROR_FILE_NOT_FOUND;
        if (GetTickCount() - started >= waitMs) return false;
        WaitServingSent(nullptr, kJobPollMs);
    }
    return true;
}

// A folder program's folder goes after its main program, which the folder
// waits for when another try is to come.
bool zkPak::DeleteExtractedFiles(DWORD imageWaitMs, bool mayTryAgain) {
    DeleteParameterFile(programPath);
    programHold.reset();  // our own hold would stop the deletion
    if (!DeleteProgramFile(programPath, imageWaitMs) && mayTryAgain) return false;
    DeleteExtractedFolder();
    return true;
}

// At the saver's end, files that something of the program may still hold
// are left for a later start to reclaim.
void zkPak::StopProgram(bool saverRunsOn) {
    if (process) AttachThreadInput(threadId, GetCurrentThreadId(), FALSE);
    if (programWindow)
        PostMessageA(programWindow, WM_CLOSE, 0, 0);
    else if (process)
        TerminateProcess(process, 0);
    // The grace: a program that takes its time to close is not cut short.
    if (process) WaitServingSent(process, kCloseWaitMs);
    const bool ended = EndPrograms();
    if (!ended && !saverRunsOn) LeaveExtractedFiles();
    filesLeft = extracted && !(ended && DeleteExtractedFiles(kEndWaitMs, saverRunsOn));
    CloseProcessRecord(*this);
}

void zkPak::DeleteLeftFiles() {
    if (!filesLeft || JobHoldsPrograms()) return;
    filesLeft = !DeleteExtractedFiles(0, true);
}

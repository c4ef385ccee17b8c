// Starting, finding, reaping and stopping the hosted program.
#include <cstring>

#include "ParameterFile.h"
#include "PathText.h"
#include "Text.h"
#include "cFile.h"
#include "zkPak.h"

namespace {

constexpr DWORD kIdleWaitMs = 3000;  // the program must have its window by then
constexpr DWORD kCloseWaitMs = 2000;

struct ClientSize {
    int width, height;
};

ClientSize ClientSizeOf(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return {client.right, client.bottom};
}

STARTUPINFOA StartupFor(HWND parent, bool preview, bool forceMaximize) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (preview) {
        ClientSize size = ClientSizeOf(parent);
        startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESIZE | STARTF_USEPOSITION;
        startup.dwXSize = static_cast<DWORD>(size.width);
        startup.dwYSize = static_cast<DWORD>(size.height);
        startup.wShowWindow = SW_HIDE;
    } else if (forceMaximize) {
        startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESIZE | STARTF_USEPOSITION;
        startup.dwXSize = static_cast<DWORD>(GetSystemMetrics(SM_CXSCREEN));
        startup.dwYSize = static_cast<DWORD>(GetSystemMetrics(SM_CYSCREEN));
        startup.wShowWindow = SW_MAXIMIZE;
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

BOOL CALLBACK FindProgramWindow(HWND window, LPARAM record) {
    auto* pak = reinterpret_cast<zkPak*>(record);
    DWORD processId = 0;
    DWORD threadId = GetWindowThreadProcessId(window, &processId);
    if (threadId != pak->threadId || processId != pak->processId) return TRUE;
    if (IsInputMethodWindow(window)) return TRUE;
    pak->programWindow = window;
    return FALSE;
}

// A program counts as idle whenever its thread waits, and one that waits on
// another thread while it makes its window is idle before the window exists.
// So the search goes on for what is left of the idle wait, serving the
// messages the program's window creation sends to our windows meanwhile.
static void WaitForProgramWindow(zkPak& pak, DWORD started) {
    while (!pak.programWindow && GetTickCount() - started < kIdleWaitMs) {
        MsgWaitForMultipleObjects(1, &pak.process, FALSE, 50, QS_SENDMESSAGE);
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        if (WaitForSingleObject(pak.process, 0) == WAIT_OBJECT_0) return;
        EnumWindows(FindProgramWindow, reinterpret_cast<LPARAM>(&pak));
    }
}

void zkPak::SetLaunchError(const char* text, const char* path, bool withSystemError) {
    ComposeError(text, withSystemError, GetLastError(), path);
}

int zkPak::Launch(HWND parent, const char* text, bool preview) {
    if (!ProgramStartable()) {
        // Extract said why; otherwise the copy was deleted (the Execute command stopped it).
        if (!errorText[0]) SetLaunchError("The saver's program is no longer available.", programPath, false);
        return 0;
    }
    if (text) WriteParameterFile(programPath, text);

    STARTUPINFOA startup = StartupFor(parent, preview, (settingsFlags & ForceMaximize) != 0);
    char directory[kMaxPath];
    SplitPath(programPath, directory, nullptr);
    char commandLine[kMaxPath + 2];
    QuotedCommandLine(commandLine, programPath);
    PROCESS_INFORMATION info{};
    DWORD started = GetTickCount();
    // None of the saver's handles are the program's business.
    if (!CreateProcessA(programPath, commandLine, nullptr, nullptr, FALSE, ProgramStartFlags(), nullptr,
                        directory[0] ? directory : nullptr, &startup, &info)) {
        SetLaunchError(nullptr, programPath, true);
        return 0;
    }
    process = info.hProcess;
    thread = info.hThread;
    processId = info.dwProcessId;
    threadId = info.dwThreadId;
    JoinProgramJob(process, thread);

    WaitForInputIdle(process, kIdleWaitMs);
    // One input state for both threads: the program can take the foreground
    // and the keys we pass on reach it at once.
    AttachThreadInput(threadId, GetCurrentThreadId(), TRUE);
    if (!preview) SetForegroundWindow(parent);

    programWindow = nullptr;
    EnumWindows(FindProgramWindow, reinterpret_cast<LPARAM>(this));
    WaitForProgramWindow(*this, started);
    if (!programWindow) {
        SetLaunchError("Unable to locate program window.", programPath, false);
        return 0;
    }

    if (preview) {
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
    // keeps that bit to itself.)
    SetWindowPos(programWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(parent, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (settingsFlags & ForceMaximize)
        MoveWindow(programWindow, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), TRUE);
    return 1;
}

int zkPak::Reap(DWORD milliseconds) {
    if (!process) return 0;
    if (WaitForSingleObject(process, milliseconds) != WAIT_OBJECT_0) return 0;
    CloseProcessRecord(*this);
    return 1;
}

// A program that ignores WM_CLOSE would stay on the screen, topmost, over
// the user's desktop, and hold its files; one that takes its time to close
// must not be cut short by the end of the saver's process (its job).
static void AwaitProgramEnd(HANDLE process) {
    if (WaitForSingleObject(process, kCloseWaitMs) == WAIT_OBJECT_0) return;
    TerminateProcess(process, 0);
    WaitForSingleObject(process, kCloseWaitMs);  // its files come free once it has gone
}

void zkPak::StopProgram() {
    if (process) AttachThreadInput(threadId, GetCurrentThreadId(), FALSE);
    if (programWindow)
        PostMessageA(programWindow, WM_CLOSE, 0, 0);
    else if (process)
        TerminateProcess(process, 0);
    if (process) AwaitProgramEnd(process);
    if (extracted) {
        char parameterFile[kMaxPath];
        if (ParameterFilePath(parameterFile, programPath)) DeleteFileA(parameterFile);
        programHold.reset();  // our own hold would stop the deletion
        DeleteFileA(programPath);
        DeleteExtractedFolder();  // a folder program's whole folder
    }
    CloseProcessRecord(*this);
}

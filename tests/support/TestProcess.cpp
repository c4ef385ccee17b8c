#include "TestProcess.h"

#include <cstring>
#include <vector>

#ifndef SCRKIT_RUNTIME
#error SCRKIT_RUNTIME must name the built runtime
#endif

// "/tmp/a" becomes "Z:\tmp\a".
std::string WindowsPath(const char* hostPath) {
    // Wine's Z: drive maps the host's root.
    std::string path = std::string("Z:") + hostPath;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string RuntimeFile() { return WindowsPath(SCRKIT_RUNTIME); }

bool CopyFileTo(const std::string& from, const std::string& to) { return CopyFileA(from.c_str(), to.c_str(), FALSE); }

namespace {

bool StartProcess(const std::string& program, const std::string& commandLine, HANDLE output, PROCESS_INFORMATION& info,
                  bool inheritHandles = false) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (output) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = output;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    // CreateProcessA takes a writable, zero-terminated command line, so the text is copied.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    // Redirected output works only if the child inherits handles, so giving output turns
    // inheritance on whatever the flag says.
    return CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, output != nullptr || inheritHandles, 0,
                          nullptr, nullptr, &startup, &info);
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::string& commandLine, DWORD timeoutMs) {
    ProcessResult result;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return result;
    // The pipe was made with both ends inheritable; the child is to get the write end only.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    PROCESS_INFORMATION info{};
    result.started = StartProcess(program, commandLine, writeEnd, info);
    // The child has its own copy by now. Keeping this one would leave the pipe open for writing
    // after the child has ended.
    CloseHandle(writeEnd);
    if (result.started) {
        DWORD deadline = GetTickCount() + timeoutMs;
        char block[4096];
        DWORD got = 0, available = 0;
        while (true) {
            // Peeking first avoids a ReadFile that blocks on an empty pipe and never reaches the
            // deadline check. Draining during the run matters too: a child writing into a full
            // pipe would stall.
            while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
                   ReadFile(readEnd, block, sizeof block, &got, nullptr) && got > 0)
                result.output.append(block, got);
            if (WaitForSingleObject(info.hProcess, 20) == WAIT_OBJECT_0) {
                result.exited = true;
                break;
            }
            // The signed difference stays right when the tick count wraps: with a deadline of 0x10
            // and a time of 0xFFFFFFF0 it is -32, not yet due.
            if (static_cast<int>(GetTickCount() - deadline) > 0) break;
        }
        // Fetches what the child wrote between the last drain and its end.
        while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
               ReadFile(readEnd, block, sizeof block, &got, nullptr) && got > 0)
            result.output.append(block, got);
        if (!result.exited) TerminateProcess(info.hProcess, 1);
        GetExitCodeProcess(info.hProcess, &result.exitCode);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    CloseHandle(readEnd);
    return result;
}

RunningProcess::RunningProcess(const std::string& program, const std::string& commandLine, bool inheritHandles) {
    // A failed start leaves zeros, and the null hProcess is what the destructor, WaitForExit and
    // ExitCode test for.
    if (!StartProcess(program, commandLine, nullptr, info_, inheritHandles)) info_ = PROCESS_INFORMATION{};
}

RunningProcess::RunningProcess(const std::wstring& program, const std::wstring& commandLine) {
    std::wstring line = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_))
        info_ = PROCESS_INFORMATION{};
}

RunningProcess::~RunningProcess() {
    if (!info_.hProcess) return;
    if (WaitForSingleObject(info_.hProcess, 0) != WAIT_OBJECT_0) {
        TerminateProcess(info_.hProcess, 1);
        // TerminateProcess returns before the process is gone, so this gives it up to five seconds
        // to let go of its files.
        WaitForSingleObject(info_.hProcess, 5000);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
}

// True once the handle is signalled, false on timeout or a failed wait. The remaining time is
// worked out anew after each message, so messages do not restart the timeout.
bool WaitPumping(HANDLE handle, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (true) {
        DWORD elapsed = GetTickCount() - start;
        // Without the clamp, 60 ms elapsed of 50 would wrap to a huge unsigned wait.
        DWORD left = elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
        DWORD woke = MsgWaitForMultipleObjects(1, &handle, FALSE, left, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0) return true;
        // With one handle, WAIT_OBJECT_0 + 1 means that messages have arrived.
        if (woke != WAIT_OBJECT_0 + 1) return false;
        MSG msg;
        // Takes all of them, as messages already seen but left in the queue would not wake the
        // next wait.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

bool RunningProcess::WaitForExit(DWORD timeoutMs) { return info_.hProcess && WaitPumping(info_.hProcess, timeoutMs); }

DWORD RunningProcess::ExitCode() const {
    // Also the answer when no process was started, so STILL_ACTIVE alone does not prove that one
    // is running.
    DWORD code = STILL_ACTIVE;
    if (info_.hProcess) GetExitCodeProcess(info_.hProcess, &code);
    return code;
}

HWND RunningProcess::WaitForWindow(const char* className, const char* title, DWORD timeoutMs) const {
    DWORD start = GetTickCount();
    do {
        if (HWND found = FindProcessWindow(info_.dwProcessId, className, title)) return found;
        // Serves as the pause between looks and ends the search early once the process has exited.
        if (WaitPumping(info_.hProcess, 50)) break;
    } while (GetTickCount() - start < timeoutMs);
    // One last look, for a window that appeared during the final pause.
    return FindProcessWindow(info_.dwProcessId, className, title);
}

namespace {
struct WindowQuery {
    DWORD processId;
    const char* className;
    const char* title;
    HWND found;
};

// Returning TRUE moves EnumWindows on to the next window, and FALSE stops it at the first match.
BOOL CALLBACK MatchWindow(HWND hwnd, LPARAM param) {
    auto* query = reinterpret_cast<WindowQuery*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    // Hidden windows are passed over, so a window is found only once it is shown.
    if (owner != query->processId || !IsWindowVisible(hwnd)) return TRUE;
    char name[256] = "", text[512] = "";
    GetClassNameA(hwnd, name, sizeof name);
    GetWindowTextA(hwnd, text, sizeof text);
    if (strcmp(name, query->className) != 0) return TRUE;
    // A null title accepts any title.
    if (query->title && strcmp(text, query->title) != 0) return TRUE;
    query->found = hwnd;
    return FALSE;
}
}  // namespace

HWND FindProcessWindow(DWORD processId, const char* className, const char* title) {
    WindowQuery query{processId, className, title, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&query));
    return query.found;
}

std::string UnixPath(const std::string& path) {
    using ToUnix = char*(CDECL*)(const WCHAR*);
    auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    wchar_t wide[MAX_PATH];
    if (!toUnix || !MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH)) return "";
    char* unix = toUnix(wide);
    std::string result = unix ? unix : "";
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

// The command stands inside double quotes, so it must not contain any itself. The done file must
// not exist beforehand, or the wait would end at once.
bool RunUnixCommand(const std::string& command, const std::string& doneFile) {
    std::string shell = "/bin/sh -c \"" + command + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::vector<char> line(shell.begin(), shell.end());
    line.push_back('\0');
    if (!CreateProcessA("Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    // Nothing signals this event, so waiting on it is a 20 ms pause that still serves messages.
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    bool done = false;
    for (DWORD start = GetTickCount(); !done && GetTickCount() - start < kPatienceMs; WaitPumping(never, 20))
        done = GetFileAttributesA(doneFile.c_str()) != INVALID_FILE_ATTRIBUTES;
    CloseHandle(never);
    return done;
}

// probe.exe: a hosted program for the end-to-end tests. It logs what the
// saver gives it and behaves as the test asks through its user values.
//
// Parameters: the file beside the program named like it with the extension
// replaced by ".cfg" (last '.' of the path; ".cfg" appended without one),
// read as '&'-separated Name=Value pairs. Steering keys, all optional:
//   ProbeLog=<path>     log file; default probe.log in the program's folder
//   ExitAfter=<ms>      destroy the window and exit with code 0 that long after the start
//   WindowAfter=<ms>    sleep that long (no message queue yet) before making any window
//   HiddenFirst=1       first a hidden top-level window of class scrkitProbeHidden
//   ShowAfter=<ms>      make the window at once but show it only that long after, from a
//                       timer: meanwhile the probe is idle with its window hidden
//   IgnoreClose=1       log WM_CLOSE and keep running
//   Crash=<ms>          write through a null pointer that long after the start; the
//                       process ends with code 0xC0000005 and no debugger is started
//   RealCrash=<ms>      the same access violation without the probe's own exception
//                       filter: the system's handling (winedbg under Wine) applies
//   NoWindow=1          never make a window; serve messages until ExitAfter or forever
//   NoWindowOnMonitor=<n> the same, for the instance whose SS_Monitor is n only
//   Color=RRGGBB        client area colour (default 00C000)
//   SignalHandle=<hex>  SetEvent on that handle value: a test's event reaches it only
//                       when the saver passed its inherited handles on
//   PollKeys=<ms>       from the start on, a thread of its own reads GetAsyncKeyState of
//                       every key and button every <ms> ms, as games do, and so takes
//                       the "pressed since the last call" bit before anyone else
//   BusyAfterWindow=<ms> once its window is shown, busy that long before serving messages
//   TimedFromTopmost=1  ExitAfter and Crash count from the moment the window is first
//                       made topmost (a full-screen saver does so once it has found
//                       the window) instead of from the start (with NoWindow, from
//                       the start): the saver's search cannot lose the race
//                       against the program's end
//   TimedRuns=<n>       ExitAfter and Crash apply to the starts with SS_RunCount up
//                       to n only; a later start stays up
//   ChildCopy=1         at the start, start a copy of its own program file with the
//                       argument "child"; the copy makes no window, logs nothing and
//                       serves messages until it is ended
//   BroadcastOnClose=1  on WM_CLOSE, send a message to every top-level window
//                       (SendMessage to HWND_BROADCAST) before closing, as programs
//                       that announce a changed setting do
//   ReadOnlyFiles=1     at the start, make in its own folder the file "kept.txt" and
//                       the folder "kept" holding "kept\inside.txt", all three
//                       read-only (the folder last), as programs that guard their
//                       data do
//   KeepDisplayOn=1     at the start, ask the system to keep the display (and the system)
//                       on for as long as it runs, as games and video players do
//   LeaveParent=1       whenever its window is given a parent (a preview's pane), take it
//                       out again to the desktop, as programs that refuse to be embedded do
// Timed actions fall due only once the window is made, when WindowAfter is later.
//
// A test may post kProbeTakeFocus (WM_APP + 0x50) to the probe's window: from
// then on the probe takes the foreground and the keyboard focus itself
// whenever it loses the activation (its input is attached to the saver's),
// as a program that wants the keyboard does, until a key comes to it as
// input (logged "focus given back" before the key).
//
// Log: appended one line at a time (opened, written, closed, so a test can
// read it while the probe runs), each line ends in LF. Numbers are decimal,
// window handles and lParam 8 hex digits (lower case) without prefix:
//   start pid=<n> exe=<module path> cwd=<current dir> show=<wShowWindow> flags=<dwFlags> pos=<dwX>,<dwY>
//         size=<dwXSize>x<dwYSize> cmdshow=<nCmdShow> black=<0|1> debugged=<0|1> bits=<32|64>
//   cfg <the .cfg bytes, two lower-case hex digits each>   or: cfg missing
//   cfgtext <the .cfg text as is>                           (only when present)
//   cmdline <GetCommandLineA()>
//   argc <n>                                                (arguments as the C runtime splits the command line)
//   arg <text>                                              (one line per argument, the program name first)
//   signal ok=<0|1>                                         (with SignalHandle: SetEvent's result)
//   hidden <hwnd>
//   window <hwnd> rect=<l>,<t>,<r>,<b> parent=<hwnd>       (window rectangle, screen coordinates)
//   shown <hwnd>                                            (once shown and painted as asked)
//   size <w>x<h>                                            (client size, every WM_SIZE)
//   keydown vk=<n> lparam=<hex>                            (posted to the window, by the saver say)
//   syskeydown vk=<n> lparam=<hex>
//   input keydown vk=<n> lparam=<hex>                      (the same keys, delivered as the user's input)
//   input syskeydown vk=<n> lparam=<hex>
//   close                                                   (every WM_CLOSE)
//   polled vk=<n>                                           (PollKeys: pressed since the last poll)
//   busy <ms>                                               (BusyAfterWindow: the busy time begins)
//   busy over input=<0|1>                                   (and ends: whether the user gave input meanwhile)
//   child pid=<n>                                           (ChildCopy: the copy runs; pid=0 when it could not start)
//   broadcast                                               (BroadcastOnClose: every window has answered)
//   readonly ok=<0|1>                                       (ReadOnlyFiles: all made, attributes set)
//   display required ok=<0|1>                               (KeepDisplayOn: the system took the request)
//   left parent <hwnd>                                      (LeaveParent: the parent it left)
//   exit code=<n>                                           (before a normal exit)
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Settings {
    std::string log;
    long exitAfter = -1;
    long windowAfter = 0;
    long crash = -1;
    bool realCrash = false;  // no exception filter of our own
    bool hiddenFirst = false;
    bool ignoreClose = false;
    bool noWindow = false;
    long pollKeys = 0;
    long busyAfterWindow = 0;
    long showAfter = 0;
    bool timedFromTopmost = false;
    bool childCopy = false;
    bool broadcastOnClose = false;
    bool readOnlyFiles = false;
    bool leaveParent = false;
    bool keepDisplayOn = false;
    long timedRuns = -1;  // every start
    long runCount = 0;
    long monitor = 0;            // SS_Monitor
    long noWindowOnMonitor = 0;  // NoWindowOnMonitor
    COLORREF color = RGB(0x00, 0xC0, 0x00);
    HANDLE signal = nullptr;
};

Settings settings;
HWND mainWindow = nullptr;
DWORD timedStart = 0;
bool timing = false;            // the clock of the timed actions runs
bool dispatchingInput = false;  // the message being dispatched came from the input queue
bool holdingFocus = false;      // kProbeTakeFocus came, and no key since
constexpr UINT kProbeTakeFocus = WM_APP + 0x50;
constexpr UINT kProbeLeaveParent = WM_APP + 0x51;
constexpr UINT_PTR kFocusTimer = 7;

void AppendLogLine(const std::string& line) {
    HANDLE file =
        CreateFileA(settings.log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// Processes that log to one file (two savers' probes, a probe's copy) take
// turns: under Wine an append is a seek and a write, and two at once lose a line.
HANDLE LogTurn() {
    static HANDLE turn = [] {
        unsigned long hash = 2166136261u;  // FNV-1a of the path, as every probe is given it
        for (char c : settings.log) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        char name[64];
        snprintf(name, sizeof name, "Local\\scrkitProbeLog-%08lx", hash);
        return CreateMutexA(nullptr, FALSE, name);
    }();
    return turn;
}

void Log(const std::string& line) {
    // Abandoned by a killed probe, the turn is ours all the same; one held by
    // a probe a test stopped mid-line is waited for only so long.
    HANDLE turn = LogTurn();
    DWORD waited = turn ? WaitForSingleObject(turn, 5000) : WAIT_FAILED;
    AppendLogLine(line);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) ReleaseMutex(turn);
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

unsigned long Hex(const void* handle) { return static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(handle)); }

bool ReadFileBytes(const std::string& path, std::string& bytes) {
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char block[4096];
    DWORD got = 0;
    while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
    CloseHandle(file);
    return true;
}

void ApplyPair(const std::string& name, const std::string& value) {
    if (name == "ProbeLog")
        settings.log = value;
    else if (name == "ExitAfter")
        settings.exitAfter = strtol(value.c_str(), nullptr, 10);
    else if (name == "WindowAfter")
        settings.windowAfter = strtol(value.c_str(), nullptr, 10);
    else if (name == "Crash")
        settings.crash = strtol(value.c_str(), nullptr, 10);
    else if (name == "RealCrash") {
        settings.crash = strtol(value.c_str(), nullptr, 10);
        settings.realCrash = true;
    } else if (name == "HiddenFirst")
        settings.hiddenFirst = value == "1";
    else if (name == "IgnoreClose")
        settings.ignoreClose = value == "1";
    else if (name == "NoWindow")
        settings.noWindow = value == "1";
    else if (name == "SignalHandle")
        settings.signal = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(strtoul(value.c_str(), nullptr, 16)));
    else if (name == "PollKeys")
        settings.pollKeys = strtol(value.c_str(), nullptr, 10);
    else if (name == "BusyAfterWindow")
        settings.busyAfterWindow = strtol(value.c_str(), nullptr, 10);
    else if (name == "ShowAfter")
        settings.showAfter = strtol(value.c_str(), nullptr, 10);
    else if (name == "TimedFromTopmost")
        settings.timedFromTopmost = value == "1";
    else if (name == "ChildCopy")
        settings.childCopy = value == "1";
    else if (name == "BroadcastOnClose")
        settings.broadcastOnClose = value == "1";
    else if (name == "ReadOnlyFiles")
        settings.readOnlyFiles = value == "1";
    else if (name == "LeaveParent")
        settings.leaveParent = value == "1";
    else if (name == "KeepDisplayOn")
        settings.keepDisplayOn = value == "1";
    else if (name == "TimedRuns")
        settings.timedRuns = strtol(value.c_str(), nullptr, 10);
    else if (name == "SS_RunCount")
        settings.runCount = strtol(value.c_str(), nullptr, 10);
    else if (name == "SS_Monitor")
        settings.monitor = strtol(value.c_str(), nullptr, 10);
    else if (name == "NoWindowOnMonitor")
        settings.noWindowOnMonitor = strtol(value.c_str(), nullptr, 10);
    else if (name == "Color") {
        unsigned long rgb = strtoul(value.c_str(), nullptr, 16);
        settings.color = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    }
}

void ParseParameters(const std::string& text) {
    size_t begin = 0;
    while (begin <= text.size()) {
        size_t end = text.find('&', begin);
        if (end == std::string::npos) end = text.size();
        std::string pair = text.substr(begin, end - begin);
        size_t equals = pair.find('=');
        if (equals != std::string::npos) ApplyPair(pair.substr(0, equals), pair.substr(equals + 1));
        begin = end + 1;
    }
}

HANDLE poller = nullptr;
volatile LONG stopPolling = 0;

DWORD WINAPI PollKeys(void*) {
    while (!stopPolling) {
        for (int vk = 1; vk < 255; ++vk)
            if (GetAsyncKeyState(vk) & 1) Log(Format("polled vk=%d", vk));
        Sleep(static_cast<DWORD>(settings.pollKeys));
    }
    return 0;
}

// A thread killed by the exit in the middle of the C runtime's or the
// system's work can leave a lock held that the exit then waits for.
void StopPolling() {
    if (!poller) return;
    InterlockedExchange(&stopPolling, 1);
    WaitForSingleObject(poller, INFINITE);
    CloseHandle(poller);
    poller = nullptr;
}

LONG WINAPI EndOnCrash(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

void ExitNormally() {
    StopPolling();
    if (mainWindow) DestroyWindow(mainWindow);
    Log("exit code=0");
    ExitProcess(0);
}

void LogKey(const char* kind, WPARAM code, LPARAM lParam) {
    if (dispatchingInput && holdingFocus) {
        Log("focus given back");
        holdingFocus = false;
        KillTimer(mainWindow, kFocusTimer);
    }
    Log(Format("%s%s vk=%u lparam=%08lx", dispatchingInput ? "input " : "", kind, static_cast<unsigned>(code),
               static_cast<unsigned long>(lParam)));
}

void TakeFocus(HWND window) {
    if (GetForegroundWindow() != window) SetForegroundWindow(window);
    if (GetFocus() != window) SetFocus(window);
}

constexpr UINT_PTR kShowTimer = 1;
int showCommand = SW_SHOWNORMAL;

void ShowMainWindow() {
    ShowWindow(mainWindow, showCommand);
    UpdateWindow(mainWindow);
    if (settings.busyAfterWindow > 0) {
        LASTINPUTINFO before{sizeof before, 0}, after{sizeof after, 0};
        GetLastInputInfo(&before);
        Log(Format("busy %ld", settings.busyAfterWindow));
        Sleep(static_cast<DWORD>(settings.busyAfterWindow));
        GetLastInputInfo(&after);
        Log(Format("busy over input=%d", after.dwTime != before.dwTime ? 1 : 0));
    }
    Log(Format("shown %08lx", Hex(mainWindow)));
}

LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE: Log(Format("size %ux%u", LOWORD(lParam), HIWORD(lParam))); break;
    case WM_KEYDOWN: LogKey("keydown", wParam, lParam); return 0;
    case WM_SYSKEYDOWN: LogKey("syskeydown", wParam, lParam); break;
    case WM_WINDOWPOSCHANGED:
        if (window == mainWindow && settings.timedFromTopmost && !timing &&
            (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST)) {
            timedStart = GetTickCount();
            timing = true;
        }
        // Left once the reparenting that moved it is over.
        if (window == mainWindow && settings.leaveParent && GetAncestor(window, GA_PARENT) != GetDesktopWindow())
            PostMessageA(window, kProbeLeaveParent, 0, 0);
        break;
    case kProbeLeaveParent: {
        HWND parent = GetAncestor(window, GA_PARENT);
        if (parent == GetDesktopWindow()) return 0;
        SetParent(window, nullptr);
        Log(Format("left parent %08lx", Hex(parent)));
        return 0;
    }
    case kProbeTakeFocus:  // wParam 1: taken back after a deactivation
        if (wParam && !holdingFocus) return 0;
        if (!holdingFocus) SetTimer(window, kFocusTimer, 10, nullptr);  // a take the system refused is tried again
        holdingFocus = true;
        TakeFocus(window);
        return 0;
    case WM_TIMER:
        if (wParam == kShowTimer) {
            KillTimer(window, kShowTimer);
            ShowMainWindow();
        } else if (wParam == kFocusTimer && holdingFocus) {
            TakeFocus(window);
        }
        return 0;
    case WM_ACTIVATE:
        // Taken back once the deactivation is done.
        if (holdingFocus && LOWORD(wParam) == WA_INACTIVE) PostMessageA(window, kProbeTakeFocus, 1, 0);
        break;
    case WM_CLOSE:
        Log("close");
        if (settings.broadcastOnClose) {
            SendMessageA(HWND_BROADCAST, RegisterWindowMessageA("scrkitProbeBroadcast"), 0, 0);
            Log("broadcast");
        }
        if (settings.ignoreClose) return 0;
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        if (window == mainWindow) PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Milliseconds until the next timed action, or INFINITE.
DWORD NextDue() {
    if (!timing) return INFINITE;
    DWORD elapsed = GetTickCount() - timedStart;
    DWORD wait = INFINITE;
    for (long due : {settings.exitAfter, settings.crash}) {
        if (due < 0) continue;
        DWORD left = static_cast<DWORD>(due) > elapsed ? static_cast<DWORD>(due) - elapsed : 0;
        if (left < wait) wait = left;
    }
    return wait;
}

void RunTimedActions() {
    if (!timing) return;
    DWORD elapsed = GetTickCount() - timedStart;
    if (settings.crash >= 0 && elapsed >= static_cast<DWORD>(settings.crash)) {
        // A genuine access violation, as a faulty hosted program would make.
        *static_cast<volatile int*>(nullptr) = 1;
    }
    if (settings.exitAfter >= 0 && elapsed >= static_cast<DWORD>(settings.exitAfter)) ExitNormally();
}

// In the order the system keeps (posted messages and timers, then input,
// then paint), taking each kind on its own so that a key the user typed is
// told apart from one another program posted. Sent messages are served by
// every call.
bool NextMessage(MSG& msg) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE)) return true;
    dispatchingInput = PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_INPUT) != FALSE;
    return dispatchingInput || PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT);
}

void CreateWindows(HINSTANCE instance, int show, const STARTUPINFOA& startup) {
    HBRUSH brush = CreateSolidBrush(settings.color);
    WNDCLASSA windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = ProbeProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    windowClass.hbrBackground = brush;
    windowClass.lpszClassName = "scrkitProbe";
    RegisterClassA(&windowClass);
    windowClass.lpszClassName = "scrkitProbeHidden";
    RegisterClassA(&windowClass);

    if (settings.hiddenFirst) {
        HWND hidden = CreateWindowExA(0, "scrkitProbeHidden", "scrkit probe hidden", WS_OVERLAPPED, 0, 0, 100, 100,
                                      nullptr, nullptr, instance, nullptr);
        Log(Format("hidden %08lx", Hex(hidden)));
    }
    // CW_USEDEFAULT lets the position and size of the startup info apply.
    bool usePosition = startup.dwFlags & STARTF_USEPOSITION;
    bool useSize = startup.dwFlags & STARTF_USESIZE;
    mainWindow = CreateWindowExA(0, "scrkitProbe", "scrkit probe", WS_OVERLAPPEDWINDOW,
                                 usePosition ? CW_USEDEFAULT : 100, usePosition ? 0 : 100,
                                 useSize ? CW_USEDEFAULT : 640, useSize ? 0 : 480, nullptr, nullptr, instance, nullptr);
    RECT rect{};
    GetWindowRect(mainWindow, &rect);
    Log(Format("window %08lx rect=%ld,%ld,%ld,%ld parent=%08lx", Hex(mainWindow), rect.left, rect.top, rect.right,
               rect.bottom, Hex(GetParent(mainWindow))));
    showCommand = show;
    if (settings.showAfter > 0)
        SetTimer(mainWindow, kShowTimer, static_cast<UINT>(settings.showAfter), nullptr);
    else
        ShowMainWindow();
}

// The copy ChildCopy starts: it holds its program file as long as it runs.
bool IsChild() { return __argc == 2 && strcmp(__argv[1], "child") == 0; }

[[noreturn]] void RunAsChild() {
    while (true) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
}

void StartChildCopy(const char* exe) {
    std::string line = std::string("\"") + exe + "\" child";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(exe, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        Log("child pid=0");
        return;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    Log(Format("child pid=%lu", info.dwProcessId));
}

bool WriteNewFile(const std::string& path, const char* text) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr) && written == strlen(text);
    return CloseHandle(file) && ok;
}

// The folder's read-only attribute is set last: the file inside is made first.
void MakeReadOnlyFiles(const std::string& folder) {
    const std::string file = folder + "\\kept.txt", inner = folder + "\\kept";
    bool ok = WriteNewFile(file, "kept") && SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY) &&
              CreateDirectoryA(inner.c_str(), nullptr) && WriteNewFile(inner + "\\inside.txt", "inside") &&
              SetFileAttributesA((inner + "\\inside.txt").c_str(), FILE_ATTRIBUTE_READONLY) &&
              SetFileAttributesA(inner.c_str(), FILE_ATTRIBUTE_READONLY);
    Log(Format("readonly ok=%d", ok ? 1 : 0));
}

}  // namespace

// The program's own path as an ANSI program on Windows sees it. Started
// through a short 8.3 path (as the saver starts it from a folder whose name
// the code page lacks), Windows gives that path back; Wine gives the long
// one with "?" for what the code page lacks. So there the folder's short
// form stands in for it, before the file's own name.
std::string OwnPath() {
    char exe[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    const char* ownName = strrchr(exe, '\\');
    if (!strchr(exe, '?') || !ownName) return exe;
    wchar_t wide[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, wide, MAX_PATH);
    wchar_t* name = wcsrchr(wide, L'\\');
    if (!name) return exe;
    *name = L'\0';
    wchar_t shortFolder[MAX_PATH] = L"";
    char folder[MAX_PATH] = "";
    if (!GetShortPathNameW(wide, shortFolder, MAX_PATH) ||
        !WideCharToMultiByte(CP_ACP, 0, shortFolder, -1, folder, MAX_PATH, nullptr, nullptr))
        return exe;
    return std::string(folder) + ownName;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    if (IsChild()) RunAsChild();
    DWORD start = GetTickCount();
    std::string exePath = OwnPath();
    char exe[MAX_PATH] = "";
    snprintf(exe, sizeof exe, "%s", exePath.c_str());
    size_t slash = exePath.find_last_of("\\/:");
    std::string folder = slash == std::string::npos ? std::string() : exePath.substr(0, slash);
    // The extension of the file name, not a '.' of a folder name.
    size_t dot = exePath.rfind('.');
    if (dot != std::string::npos && slash != std::string::npos && dot < slash) dot = std::string::npos;
    std::string cfgPath = (dot == std::string::npos ? exePath : exePath.substr(0, dot)) + ".cfg";

    std::string cfg;
    bool haveCfg = ReadFileBytes(cfgPath, cfg);
    settings.log = folder.empty() ? "probe.log" : folder + "\\probe.log";
    if (haveCfg) ParseParameters(cfg);
    // The crash stays a real access violation that ends the process with its
    // code, but Wine starts no debugger for it: winedbg would keep the program
    // file open after the process has ended, and the saver could not delete it.
    if (settings.crash >= 0 && !settings.realCrash) SetUnhandledExceptionFilter(EndOnCrash);

    char cwd[MAX_PATH] = "";
    GetCurrentDirectoryA(MAX_PATH, cwd);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    // Whether a saver's black background already covered the screen when this program began.
    HWND background = FindWindowA("zkSaverBackground", nullptr);
    Log(
        Format("start pid=%lu exe=%s cwd=%s show=%u flags=%lu pos=%lu,%lu size=%lux%lu cmdshow=%d black=%d "
               "debugged=%d bits=%u",
               GetCurrentProcessId(), exe, cwd, startup.wShowWindow, startup.dwFlags, startup.dwX, startup.dwY,
               startup.dwXSize, startup.dwYSize, show, background && IsWindowVisible(background) ? 1 : 0,
               IsDebuggerPresent() ? 1 : 0, static_cast<unsigned>(sizeof(void*) * 8)));
    if (haveCfg) {
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (unsigned char c : cfg) {
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        Log("cfg " + hex);
        Log("cfgtext " + cfg);
    } else {
        Log("cfg missing");
    }
    Log(std::string("cmdline ") + GetCommandLineA());
    Log(Format("argc %d", __argc));
    for (int i = 0; i < __argc; ++i) Log(std::string("arg ") + __argv[i]);
    if (settings.signal) Log(Format("signal ok=%d", SetEvent(settings.signal) ? 1 : 0));
    if (settings.childCopy) StartChildCopy(exe);
    if (settings.readOnlyFiles) MakeReadOnlyFiles(folder);
    if (settings.keepDisplayOn)
        Log(Format("display required ok=%d",
                   SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED) ? 1 : 0));

    if (settings.pollKeys > 0) poller = CreateThread(nullptr, 0, PollKeys, nullptr, 0, nullptr);
    // Nothing before this point touches the message queue, so a waiter in
    // WaitForInputIdle keeps waiting through the sleep.
    if (settings.windowAfter > 0) Sleep(static_cast<DWORD>(settings.windowAfter));
    if (settings.timedRuns >= 0 && settings.runCount > settings.timedRuns) settings.exitAfter = settings.crash = -1;
    if (settings.noWindowOnMonitor > 0 && settings.monitor == settings.noWindowOnMonitor) settings.noWindow = true;
    if (!settings.timedFromTopmost || settings.noWindow) {
        timedStart = start;
        timing = true;
    }
    if (!settings.noWindow) CreateWindows(instance, show, startup);

    while (true) {
        RunTimedActions();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, NextDue(), QS_ALLINPUT);
        MSG msg;
        while (NextMessage(msg)) {
            if (msg.message == WM_QUIT) {
                StopPolling();
                Log(Format("exit code=%d", static_cast<int>(msg.wParam)));
                return static_cast<int>(msg.wParam);
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            dispatchingInput = false;
        }
    }
}

#include "PackagedSaver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Seams.h"
#include "TestInput.h"
#include "TestProcess.h"

#ifndef SCRKIT_PROBE
#error SCRKIT_PROBE must name the built probe
#endif

#ifndef SCRKIT_SEAM_RUNTIME
#error SCRKIT_SEAM_RUNTIME must name the runtime built with its seams
#endif

namespace {
// The 64-bit run of the tests names the 64-bit build of the probe.
const char* ChosenProbe() {
    const char* chosen = getenv("SCRKIT_TEST_PROBE");
    return chosen && *chosen ? chosen : nullptr;
}
}  // namespace

std::string ProbeFile() { return WindowsPath(ChosenProbe() ? ChosenProbe() : SCRKIT_PROBE); }

std::string ProbeBits() { return ChosenProbe() ? "64" : "32"; }

std::string SeamRuntimeFile() { return WindowsPath(SCRKIT_SEAM_RUNTIME); }

std::string ReadBytes(const std::string& path) { return ReadWholeFile(path); }

// Also true for a folder; a path whose attributes cannot be read counts as absent.
bool FileThere(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

namespace {
// The path ends in a backslash, so a file name can be appended directly.
std::string TempFolder() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    return temp;
}
}  // namespace

PackagedSaver::PackagedSaver(const TestDir& dir, const std::string& saverName) : name(saverName) {
    path = dir / (name + ".scr");
    settingsFile = dir / (name + ".ini");
    std::string temp = TempFolder();
    extracted = temp + name + ".dat";
    parameters = temp + name + ".cfg";
    log = temp + "probe.log";  // the probe logs beside itself
    // Traces of an earlier run would answer for this one: an old "window " line would satisfy
    // WaitForLog at once. The attributes are reset first because DeleteFileA refuses a read-only
    // file.
    for (const std::string* file : {&extracted, &parameters, &log}) {
        SetFileAttributesA(file->c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(file->c_str());
    }
    program = ReadBytes(ProbeFile());
    runtime = RuntimeFile();
}

// The probes end before the deletion, since Windows does not delete the file of a running program.
// The log stays: EndProbes reads the process ids from it.
PackagedSaver::~PackagedSaver() {
    EndProbes();
    for (const std::string* file : {&extracted, &parameters}) DeleteFileA(file->c_str());
}

bool PackagedSaver::Write() {
    std::string runtimeBytes = ReadBytes(runtime);
    if (runtimeBytes.empty()) return false;
    std::memcpy(trailer.magic, kTrailerMagic, sizeof trailer.magic);
    trailer.programOffset = static_cast<uint32_t>(runtimeBytes.size());
    trailer.programEnd = static_cast<uint32_t>(runtimeBytes.size() + program.size());
    uint8_t bytes[kTrailerSize];
    EncodeTrailer(trailer, bytes);
    std::string file = runtimeBytes + program + std::string(reinterpret_cast<char*>(bytes), kTrailerSize);
    return WriteWholeFile(path, file);
}

void PackagedSaver::Set(const char* section, const char* key, const std::string& value) const {
    WritePrivateProfileStringA(section, key, value.c_str(), settingsFile.c_str());
}

std::vector<std::string> PackagedSaver::LogLines() const {
    std::vector<std::string> lines;
    std::string text = ReadBytes(log);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // It is left out until its newline arrives, so a caller never sees half a value; the next
        // call reads the file again and finds it whole.
        if (end == std::string::npos) break;  // a line still being written
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The match is anchored at the start of the line: "keydown" does not count "input keydown", which
// PassedOnAlone relies on.
int PackagedSaver::CountLog(const std::string& prefix) const {
    int count = 0;
    for (const std::string& line : LogLines())
        if (line.compare(0, prefix.size(), prefix) == 0) ++count;
    return count;
}

testing::AssertionResult PackagedSaver::PassedOnAlone(int vk) const {
    const std::string code = " vk=" + std::to_string(vk) + " ";
    const bool typed = vk && CountLog("input keydown" + code) + CountLog("input syskeydown" + code) > 0;
    const int passedOn = vk && !typed ? 1 : 0;
    if (passedOn && !WaitForLog("keydown" + code, kPatienceMs))
        return testing::AssertionFailure() << "key " << vk << " was not passed on";
    const int posted = CountLog("keydown");
    if (posted != passedOn) return testing::AssertionFailure() << posted << " keys passed on, expected " << passedOn;
    return testing::AssertionSuccess();
}

bool PackagedSaver::WaitForLog(const std::string& prefix, DWORD timeoutMs, int occurrence) const {
    DWORD start = GetTickCount();
    while (CountLog(prefix) < occurrence) {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // it gives 32.
        if (GetTickCount() - start > timeoutMs) return false;
        // Wakes after 25 ms even without a message, because a new log line sends none. Serving
        // messages meanwhile keeps windows of this thread, such as a preview pane, answering the
        // saver.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 25, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    return true;
}

std::string PackagedSaver::LogValue(const std::string& prefix, const std::string& key, int occurrence) const {
    int seen = 0;
    for (const std::string& line : LogLines()) {
        // seen rises only on lines with the prefix, so occurrence counts from 1 among those.
        if (line.compare(0, prefix.size(), prefix) != 0 || ++seen != occurrence) continue;
        if (key.empty()) return line.substr(prefix.size());
        // The blank in front keeps a key from matching the tail of a longer one. In "start pid=12"
        // it is found at 5, and 5 + 3 + 2 = 10 is where "12" begins.
        size_t at = line.find(" " + key + "=");
        if (at == std::string::npos) return "";
        at += key.size() + 2;
        // exe= and cwd= may hold blanks: they run up to the next " name=".
        size_t end = line.find('=', at);
        if (end == std::string::npos) return line.substr(at);
        end = line.rfind(' ', end);
        // In "k=C:\Blue Sea.exe cwd=C:\t" the value ends at the blank before "cwd". If the value
        // itself holds "=", as in "x k=a=b", the blank found lies before the value, and the rest
        // of the line is taken.
        return line.substr(at, end > at ? end - at : std::string::npos);
    }
    return "";
}

std::vector<DWORD> PackagedSaver::ProbeIds() const {
    std::vector<DWORD> ids;
    for (int i = 1; i <= CountLog("start "); ++i)
        ids.push_back(strtoul(LogValue("start ", "pid", i).c_str(), nullptr, 10));
    return ids;
}

testing::AssertionResult PackagedSaver::ProbesEnd() const {
    for (DWORD id : ProbeIds()) {
        HANDLE probe = OpenProcess(SYNCHRONIZE, FALSE, id);
        if (!probe) continue;  // gone already
        const bool ended = WaitForSingleObject(probe, kPatienceMs) == WAIT_OBJECT_0;
        CloseHandle(probe);
        if (!ended) return testing::AssertionFailure() << "probe " << id << " still runs";
    }
    return testing::AssertionSuccess();
}

void PackagedSaver::EndProbes() const {
    for (DWORD id : ProbeIds()) {
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
        if (!process) continue;
        TerminateProcess(process, 1);
        // TerminateProcess returns before the process is gone; the destructor's deletion needs it
        // gone.
        WaitForSingleObject(process, kPatienceMs);
        CloseHandle(process);
    }
}

bool RunTick(HWND saverWindow) {
    constexpr WPARAM kSaverTimer = 193;  // the saver's own timer
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(saverWindow, WM_TIMER, kSaverTimer, 0, SMTO_NORMAL, kPatienceMs, &result) != 0;
}

bool HandledSoFar(HWND window) {
    // A failed call is a success only when the window no longer exists.
    if (!InvalidateRect(window, nullptr, FALSE)) return !IsWindow(window);
    return WaitUntil([&] { return !IsWindow(window) || !GetUpdateRect(window, nullptr, FALSE); }, kPatienceMs);
}

LRESULT SendSeam(HWND saverWindow, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(saverWindow, message, wParam, lParam, SMTO_NORMAL, kPatienceMs, &result)) return 0;
    return static_cast<LRESULT>(result);
}

// WM_NULL asks for nothing, so an answer shows only that the thread serves messages. A window that
// is gone counts as true.
bool SaverResponds(HWND saverWindow) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(saverWindow, WM_NULL, 0, 0, SMTO_NORMAL, kPatienceMs, &result) != 0 ||
           !IsWindow(saverWindow);
}

namespace {
// GetFocus sees only the calling thread's focus, so the focus of another process is read through
// its thread's GUI information, which needs cbSize set.
bool HoldsFocus(HWND program) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetForegroundWindow() == program && GetGUIThreadInfo(GetWindowThreadProcessId(program, nullptr), &info) &&
           info.hwndFocus == program;
}
}  // namespace

bool ProgramInFrontWhileSaverStalls(HWND saverWindow, HWND program, DWORD stallMs) {
    constexpr UINT kProbeTakeFocus = WM_APP + 0x50;
    if (!PostMessageA(program, kProbeTakeFocus, 0, 0)) return false;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < kPatienceMs) {
        if (!WaitUntil([&] { return HoldsFocus(program); }, kPatienceMs)) return false;
        // Answered once the stall has begun.
        if (!SendSeam(saverWindow, kSeamStall, stallMs, kStallInputWaitMs)) return false;
        if (HoldsFocus(program)) return true;
        // The saver took the focus back just before its stall: once more.
        if (!SaverResponds(saverWindow)) return false;
    }
    return false;
}

testing::AssertionResult InputCameDuringStall(HWND saverWindow) {
    LASTINPUTINFO sent{sizeof sent, 0};  // the newest input the system has: the test's own
    if (!GetLastInputInfo(&sent)) return testing::AssertionFailure() << "the system keeps no input time";
    DWORD_PTR atStallEnd = 0;
    if (!SendMessageTimeoutA(saverWindow, kSeamLastInputInStall, 0, 0, SMTO_NORMAL, kPatienceMs, &atStallEnd))
        return testing::AssertionFailure()
               << "the saver did not answer; its window is " << (IsWindow(saverWindow) ? "there" : "gone");
    if (static_cast<LONG>(static_cast<DWORD>(atStallEnd) - sent.dwTime) < 0)
        return testing::AssertionFailure() << "the newest input at the stall's end was at " << atStallEnd
                                           << " ms, before the test's at " << sent.dwTime << " ms";
    return testing::AssertionSuccess();
}

HWND FindVisibleWindow(const char* className) {
    for (HWND window = FindWindowExA(nullptr, nullptr, className, nullptr); window;
         window = FindWindowExA(nullptr, window, className, nullptr))
        if (IsWindowVisible(window)) return window;
    return nullptr;
}

HWND OpaqueSaverWindow() {
    HWND saverWindow = nullptr;
    bool opaque = WaitUntil(
        [&] {
            saverWindow = FindVisibleWindow("CSaverWin");
            return saverWindow && !(GetWindowLongA(saverWindow, GWL_EXSTYLE) & WS_EX_LAYERED);
        },
        kStartMs);
    return opaque ? saverWindow : nullptr;
}

COLORREF ScreenPixel(int x, int y) {
    HDC screen = GetDC(nullptr);
    COLORREF colour = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return colour;
}

bool SaverReady(const PackagedSaver& run) {
    if (!run.WaitForLog("window ", kStartMs)) return false;
    // The program's activation reaches the window system a little after its
    // start and the saver takes the foreground back on its next tick: ready
    // is when that has held for a few ticks.
    int steady = 0;
    return WaitUntil(
        [&steady] {
            HWND saverWindow = FindVisibleWindow("CSaverWin");
            HWND program = FindVisibleWindow("scrkitProbe");
            bool ready = saverWindow && program && GetForegroundWindow() == saverWindow &&
                         (GetWindowLongA(program, GWL_EXSTYLE) & WS_EX_TOPMOST) &&
                         GetWindow(saverWindow, GW_HWNDFIRST) == saverWindow;
            // A single miss starts the count again: after nine good looks and a bad one, ten more
            // are needed.
            steady = ready ? steady + 1 : 0;
            return steady >= 10;
        },
        kStartMs);
}

// dir is declared before saver, so the folder exists when the saver takes its paths from it.
FullScreenRun::FullScreenRun(const char* tag, const std::string& steering) : dir(tag), saver(dir, "Blue Sea") {
    if (!steering.empty()) saver.Set("User", "SS_User0", steering);
}

testing::AssertionResult FullScreenRun::Start() {
    if (!saver.Write()) return testing::AssertionFailure() << "cannot write " << saver.path;
    SettleCursor(kCursorX, kCursorY);
    process_.emplace(saver.path, saver.CommandLine("/s"));
    if (!process_->started()) return testing::AssertionFailure() << "cannot start " << saver.path;
    return testing::AssertionSuccess();
}

testing::AssertionResult FullScreenRun::EndsOnAKey() {
    Send(KeyStroke(VK_SPACE));
    // The files are looked at only after the process has ended, so its own deletions are over by
    // then.
    if (!process_->WaitForExit(kPatienceMs)) return testing::AssertionFailure() << "a key did not end the saver";
    if (FileThere(saver.extracted)) return testing::AssertionFailure() << saver.extracted << " is left behind";
    if (FileThere(saver.parameters)) return testing::AssertionFailure() << saver.parameters << " is left behind";
    return testing::AssertionSuccess();
}

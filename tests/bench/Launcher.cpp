// bench_launcher PROGRAM: the floor for the saver's start. It does what any
// launcher that shows a program full screen above everything must do, and
// nothing else: start the program, wait for its window, make that window
// topmost; then it waits for the program to end. Two processes, as with the
// saver, so that the difference to the saver is the saver's own work.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

struct Search {
    DWORD threadId;
    HWND found;
};

BOOL CALLBACK FindShown(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    if (GetWindowThreadProcessId(window, nullptr) != search->threadId || !IsWindowVisible(window)) return TRUE;
    search->found = window;
    return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    if (__argc < 2) return 2;
    std::string commandLine = std::string("\"") + __argv[1] + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(__argv[1], &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return 1;
    // A program is idle once it waits for input, its window made.
    WaitForInputIdle(info.hProcess, 15000);
    Search search{info.dwThreadId, nullptr};
    for (DWORD start = GetTickCount(); GetTickCount() - start < 15000; Sleep(1)) {
        EnumWindows(FindShown, reinterpret_cast<LPARAM>(&search));
        if (search.found || WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0) break;
    }
    if (search.found) SetWindowPos(search.found, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return search.found ? 0 : 1;
}

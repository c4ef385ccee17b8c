// shell64.exe: starts a program as the 64-bit shell of 64-bit Windows does
// (Explorer, the Screen Saver dialog): by its path in System32, which a
// 64-bit process sees as it is while a 32-bit one is shown SysWOW64.
//
//   shell64 "C:\windows\system32\Foo.scr" /s
//
// Everything after its own name is the command line of the program it
// starts. It waits for that program and ends with its exit code; 255 when
// the program could not be started (the system's error on stderr).
#include <windows.h>

#include <cstdio>

namespace {

// The command line without its first argument (our own name, quoted or not).
const wchar_t* AfterOwnName(const wchar_t* line) {
    bool quoted = false;
    for (; *line && (quoted || (*line != L' ' && *line != L'\t')); ++line)
        if (*line == L'"') quoted = !quoted;
    while (*line == L' ' || *line == L'\t') ++line;
    return line;
}

}  // namespace

int main() {
    static wchar_t commandLine[32768];
    lstrcpynW(commandLine, AfterOwnName(GetCommandLineW()), sizeof commandLine / sizeof commandLine[0]);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        std::fprintf(stderr, "shell64: cannot start the program: error %lu\n", GetLastError());
        return 255;
    }
    CloseHandle(info.hThread);
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 255;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    return static_cast<int>(code);
}

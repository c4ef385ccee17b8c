// The bench's build of the runtime (scrkit-timed.scr): each start mark notes
// the performance counter, which all processes share, so the bench can set
// the marks against the moment it started the saver. Once the program's
// window is placed the marks go, one "NAME COUNTER" line each after a
// "frequency COUNTS_PER_SECOND" line, to the file that the environment
// variable SCRKIT_START_MARKS names; without it nothing is written. Written
// then and not at each mark, so that noting costs the start nothing.
#include <windows.h>

#include "StartMarks.h"
#include "Text.h"

namespace {

const char* const kNames[] = {"Entered",   "PackageRead",    "Copied",      "Extracted",   "ProgramMade",
                              "WindowsUp", "ProgramStarted", "WindowFound", "WindowPlaced"};
static_assert(sizeof kNames / sizeof kNames[0] == static_cast<int>(StartMark::Count), "a name for every mark");

LONGLONG noted[static_cast<int>(StartMark::Count)];
bool written = false;

void WriteMarks() {
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("SCRKIT_START_MARKS", path, sizeof path);
    if (length == 0 || length >= sizeof path) return;
    char text[1024] = "";
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    char line[64];
    str::Format(line, sizeof line, "frequency %I64d\n", frequency.QuadPart);
    str::Append(text, line);
    for (int i = 0; i < static_cast<int>(StartMark::Count); ++i) {
        if (!noted[i]) continue;
        str::Format(line, sizeof line, "%s %I64d\n", kNames[i], noted[i]);
        str::Append(text, line);
    }
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD done = 0;
    WriteFile(file, text, lstrlenA(text), &done, nullptr);
    CloseHandle(file);
}

}  // namespace

void MarkStart(StartMark mark) {
    int index = static_cast<int>(mark);
    if (index < 0 || index >= static_cast<int>(StartMark::Count) || noted[index]) return;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    noted[index] = now.QuadPart;
    if (mark == StartMark::WindowPlaced && !written) {
        written = true;
        WriteMarks();
    }
}

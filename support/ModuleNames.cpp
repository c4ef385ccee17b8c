#include "ModuleNames.h"

#include <windows.h>

#include <cstring>

#include "Path.h"

char RuntimePath[kMaxPath];
char DisplayName[kMaxPath];

void InitModuleNames() {
    DWORD length = GetModuleFileNameA(nullptr, RuntimePath, kMaxPath);
    // A path the buffer cut short names some other file: keep none rather than that one.
    if (length == 0 || length >= kMaxPath) RuntimePath[0] = '\0';
    RuntimePath[kMaxPath - 1] = '\0';

    GetLongName(RuntimePath, DisplayName);
    char directory[kMaxPath];
    SplitPath(RuntimePath, directory, nullptr);
    JoinPath(RuntimePath, directory, DisplayName);

    if (char* dot = strrchr(DisplayName, '.')) *dot = '\0';
}

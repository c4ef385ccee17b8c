#include "ModuleNames.h"

#include <windows.h>

#include <cstring>

#include "AnsiPath.h"
#include "OwnFiles.h"
#include "Path.h"
#include "Text.h"
#include "UniqueHandle.h"

char RuntimePath[kMaxPath];
char DisplayName[kMaxPath];

namespace {

// name = the stored long name of the file at path in ANSI form, or, when the
// code page cannot hold it, the name part of ansiPath (its short name then).
// A name that FindFirstFileA gave in ANSI could be a best-fit look-alike that
// names another file, so the long name is taken wide.
void LongNameOf(const wchar_t* path, const char* ansiPath, char* name) {
    WIN32_FIND_DATAW entry;
    UniqueFindHandle search;
    {
        const OwnFileView view;
        search.reset(FindFirstFileW(path, &entry));
    }
    bool isFile = search && ((entry.dwFileAttributes & kFileFilter) != 0 || entry.dwFileAttributes == 0);
    if (!isFile || !AnsiTextOf(entry.cFileName, name, kMaxPath)) SplitPath(ansiPath, nullptr, name);
}

// For the failure text alone: the file's name as near as the code page comes.
void ShownNameOf(const wchar_t* path, char* name) {
    const wchar_t* last = path;
    for (const wchar_t* at = path; *at; ++at)
        if (*at == L'\\' || *at == L'/' || *at == L':') last = at + 1;
    if (!WideCharToMultiByte(CP_ACP, 0, last, -1, name, kMaxPath, nullptr, nullptr)) name[0] = '\0';
}

}  // namespace

namespace {

bool SystemLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != 0; }

}  // namespace

void InitModuleNames() {
    // Before any path is split: in a code page of two-byte characters the
    // backslash's byte is also the second byte of some of them.
    path::isLeadByte = SystemLeadByte;
    wchar_t wide[kMaxPath];
    DWORD length = GetModuleFileNameW(nullptr, wide, kMaxPath);
    // A path the buffer cut short names some other file: keep none rather than that one.
    if (length == 0 || length >= kMaxPath) wide[0] = L'\0';
    wide[kMaxPath - 1] = L'\0';
    // Empty when the path has no ANSI form; the package's Load says so.
    bool named = false;
    if (wide[0]) {
        const OwnFileView view;  // its short name is asked of the file system
        named = AnsiPathOf(wide, RuntimePath);
    }
    if (!named) RuntimePath[0] = '\0';

    if (RuntimePath[0]) {
        LongNameOf(wide, RuntimePath, DisplayName);
        char directory[kMaxPath];
        char joined[kMaxPath];
        SplitPath(RuntimePath, directory, nullptr);
        // A long name that would not fit beside a short folder path: the
        // path as the system gave it still names the file.
        if (JoinPath(joined, directory, DisplayName))
            str::Copy(RuntimePath, joined);
        else
            SplitPath(RuntimePath, nullptr, DisplayName);
    } else {
        ShownNameOf(wide, DisplayName);
    }

    if (char* dot = strrchr(DisplayName, '.')) *dot = '\0';
}

#pragma once
// Directory searches and file-name lookups over FindFirstFileA.
#include <windows.h>

#include "PathText.h"

// Attributes that make an entry count as a file. Hidden and directory are
// not among them: a hidden file counts only when it has another of these.
constexpr DWORD kFileFilter = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                              FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_COMPRESSED;
static_assert(kFileFilter == 0x8A5, "file filter");

// One directory search, owned by its caller. SearchClose ends it early; a
// search still open when the object goes away is closed then.
struct FileSearch {
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD filter = 0;  // 0 accepts every entry
    WIN32_FIND_DATAA entry{};

    FileSearch() = default;
    ~FileSearch();
    FileSearch(const FileSearch&) = delete;
    FileSearch& operator=(const FileSearch&) = delete;
};

// Whether a search entry counts: never "." or "..", and with a filter only
// when the attributes share a bit with it (or, for a file filter, are 0).
bool SearchEntryPasses(const char* name, DWORD attributes, DWORD filter);

// 1 when an entry of the pattern passes the filter; the handle stays open for
// SearchNext. A search still open is closed first.
int SearchFirst(FileSearch& search, const char* pattern, DWORD filter);
int SearchNext(FileSearch& search);
void SearchClose(FileSearch& search);

// Non-zero when a file (in the sense of kFileFilter) matches the path or pattern.
int FileExists(const char* pattern);

// The name part of path as the file system stores it (the long name of an
// 8.3 path), or as written when no file matches.
bool GetLongName(const char* path, char* name);

/*
 * Runs FindFirstFileA searches that skip dot entries and whatever fails the search's filter.
 * SearchFirst stores handle and filter in the FileSearch, and SearchNext goes on with both.
 * SearchClose resets the handle, so closing again, as the destructor does, is harmless.
 */
#include "Path.h"

#include <cstring>

#include "Text.h"

namespace {

bool IsDotEntry(const char* name) { return strcmp(name, ".") == 0 || strcmp(name, "..") == 0; }

bool EntryPasses(const FileSearch& search) {
    return SearchEntryPasses(search.entry.cFileName, search.entry.dwFileAttributes, search.filter);
}

}  // namespace

bool SearchEntryPasses(const char* name, DWORD attributes, DWORD filter) {
    if (IsDotEntry(name)) return false;
    // One shared bit is enough: a hidden archive file (0x22) passes kFileFilter through 0x20, a
    // merely hidden one (0x2) does not.
    return filter == 0 || (attributes & filter) != 0 || ((filter & kFileFilter) != 0 && attributes == 0);
}

FileSearch::~FileSearch() { SearchClose(*this); }

int SearchFirst(FileSearch& search, const char* pattern, DWORD filter) {
    SearchClose(search);
    search.filter = filter;
    search.handle = FindFirstFileA(pattern, &search.entry);
    if (search.handle == INVALID_HANDLE_VALUE) return 0;
    // A wildcard's first entry is often ".", so a rejected one must not end the search. The handle
    // stays open even when nothing passes.
    return EntryPasses(search) ? 1 : SearchNext(search);
}

int SearchNext(FileSearch& search) {
    if (search.handle == INVALID_HANDLE_VALUE) return 0;
    while (FindNextFileA(search.handle, &search.entry))
        if (EntryPasses(search)) return 1;
    return 0;
}

void SearchClose(FileSearch& search) {
    if (search.handle == INVALID_HANDLE_VALUE) return;
    FindClose(search.handle);
    search.handle = INVALID_HANDLE_VALUE;
}

int FileExists(const char* pattern) {
    FileSearch search;
    int found = SearchFirst(search, pattern, kFileFilter);
    SearchClose(search);
    return found;
}

bool GetLongName(const char* path, char* name) {
    FileSearch search;
    bool ok = SearchFirst(search, path, kFileFilter) ? str::Copy(name, kMaxPath, search.entry.cFileName)
                                                     : SplitPath(path, nullptr, name);
    SearchClose(search);
    return ok;
}

#pragma once
// What the extraction of a folder program leaves for the run: the folder of
// its own in the temp folder, held so that no one moves or replaces it, and
// the program with every module it may load held against writes, as the
// single program is. Data files stay writable: programs update their own
// settings beside themselves.
#include <windows.h>

#include <cstdint>

#include "UniqueHandle.h"

class FolderCopy {
public:
    FolderCopy() = default;
    ~FolderCopy() { ReleaseHolds(); }
    FolderCopy(const FolderCopy&) = delete;
    FolderCopy& operator=(const FolderCopy&) = delete;

    // The folder, without a trailing backslash; empty when none was created.
    wchar_t root[MAX_PATH] = L"";
    UniqueFileHandle rootHold;  // open without delete sharing

    // The extraction's memory, kept for the run: the holds lie at its start.
    void* Allocate(size_t bytes);
    void Hold(HANDLE file) { holds_[holdCount_++] = file; }
    // Closes the holds and frees the memory.
    void ReleaseHolds();

private:
    UniqueHeapBlock memory_;
    HANDLE* holds_ = nullptr;
    uint32_t holdCount_ = 0;
};

// Deletes the folder and everything in it. A junction or symbolic link the
// program made inside is removed itself, never followed: nothing outside
// the folder is touched. False when the folder could not be deleted.
bool DeleteFolderTree(const wchar_t* root);

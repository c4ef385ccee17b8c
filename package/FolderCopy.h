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
    // The folder made, held without delete sharing: no one renames it or
    // puts a link in its place, and its entries are made and deleted
    // through it by their names inside, never by a path walked again.
    UniqueKernelHandle rootHold;
    // Names the folder alive while this saver or a program it started runs
    // (FolderRoot.cpp): a later saver of the name leaves it alone until then.
    UniqueKernelHandle life;

    // Makes root: <temp>\<display name>, or the next free <name>-N, after
    // the leftovers of earlier runs whose saver and program are gone were
    // deleted. Only the user and SYSTEM may enter it. False with the
    // system's error when none can be made.
    bool CreateRoot();
    // The program made keeps the folder alive after the saver (handed over,
    // or when the saver was killed first).
    void ShareLifeWith(HANDLE process) const;
    // Deletes the folder with all in it and lets it go.
    void DeleteRoot();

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

// The file that marks a folder a saver made, inside it; an archive entry of
// that name cannot be written.
extern const wchar_t kFolderMarkName[];

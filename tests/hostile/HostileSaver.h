#pragma once
// What the hostile-case tests and the benchmark share: a saver whose program
// is padded to hundreds of megabytes (made at run time, never stored), the
// failure display as a user sees it, and the temp folder the saver is given.
#include <windows.h>

#include <cstdint>
#include <string>

#include "PackagedSaver.h"

// The padding's byte at offset i: a pattern that shows a block copied to the
// wrong place or left out.
inline char PaddingByte(uint64_t i) { return static_cast<char>((i ^ (i >> 8) ^ (i >> 16) ^ 0x5A) & 0xFF); }

// Writes saver.path as saver.runtime + saver.program + padBytes of padding +
// trailer, streamed, so that the test never holds the whole file. Windows
// ignores bytes after a program's image, so the padded probe still runs.
// programBytes is the size the extracted program must have. False on failure.
bool WritePaddedSaver(PackagedSaver& saver, uint32_t padBytes, uint64_t& programBytes);
// Writes the padded program alone (the same bytes the saver extracts).
bool WritePaddedProgram(const std::string& path, const std::string& program, uint32_t padBytes);

uint64_t FileSize(const std::string& path);

// The saver of that process shows its failure text: its window is opaque
// again and white text runs across the top band of the black screen.
bool FailureShown(DWORD saverProcess, DWORD timeoutMs);
// The saver window of that process; null when it has none.
HWND SaverWindowOf(DWORD saverProcess);
// Waits until the saver window of that process has held the foreground for a few ticks.
bool HoldsTheKeyboard(DWORD saverProcess, DWORD timeoutMs);

// TMP and TEMP of this process (and so of the savers it starts) for one scope.
class ScopedTempFolder {
public:
    explicit ScopedTempFolder(const std::string& folder);
    ~ScopedTempFolder();
    ScopedTempFolder(const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

private:
    std::string tmp_, temp_;
    bool hadTmp_, hadTemp_;
};

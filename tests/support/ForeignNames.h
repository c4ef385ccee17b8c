#pragma once
// Folders named in a script the system's ANSI code page lacks (Cyrillic on a
// Western Windows, as a user's profile folder may be), and a temp folder of
// such a name for this process and the programs it starts.
#include <windows.h>

#include <string>

std::wstring WideOf(const std::string& ansi);
// The short 8.3 form of an existing path in ANSI: a path ANSI functions can
// use; empty when there is none.
std::string ShortAnsiOf(const std::wstring& path);
// The ANSI form of a wide text as the ANSI functions give it ("?" for what
// the code page lacks).
std::string LossyAnsiOf(const std::wstring& text);
// GetShortPathNameW as on a volume made without short 8.3 names: the long path.
DWORD WINAPI NoShortNames(LPCWSTR path, LPWSTR out, DWORD size);

// A folder made under parent (every folder of relative on the way), removed
// again with everything in it, wide, when the object goes away: the ANSI
// functions of TestDir cannot name what lies inside.
class ForeignFolder {
public:
    ForeignFolder(const std::string& parent, const std::wstring& relative);
    ~ForeignFolder();
    ForeignFolder(const ForeignFolder&) = delete;
    ForeignFolder& operator=(const ForeignFolder&) = delete;

    std::wstring wide;
    std::string ansi;  // its short form

private:
    std::wstring top_;  // the first folder made
};

// TMP and TEMP of this process (and so of the programs it starts), wide, for one scope.
class ScopedWideTempFolder {
public:
    explicit ScopedWideTempFolder(const std::wstring& folder);
    ~ScopedWideTempFolder();
    ScopedWideTempFolder(const ScopedWideTempFolder&) = delete;
    ScopedWideTempFolder& operator=(const ScopedWideTempFolder&) = delete;

private:
    std::wstring tmp_, temp_;
    bool hadTmp_, hadTemp_;
};

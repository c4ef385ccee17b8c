#pragma once
// Paths the system gives wide (the runtime's own file, the temp folder), in
// the ANSI form the runtime works with and hands on to the hosted program.
// A user's profile folder may be named in a script the system's ANSI code
// page lacks (a Cyrillic name on a Western Windows): the ANSI functions then
// give "?" for those characters, a path that names nothing.
#include <windows.h>

#include "PathText.h"

namespace path {
// Where the short 8.3 form of a path comes from; GetShortPathNameW unless a
// test stands in for a volume without short names, where Windows gives the
// long path back unchanged (Wine always makes short names).
extern DWORD(WINAPI* shortPathOf)(LPCWSTR path, LPWSTR shortPath, DWORD size);
}  // namespace path

// out (size bytes) = text in the ANSI code page when that names exactly the
// same characters (it converts back to text unchanged); false, out empty,
// when a character has no ANSI form or the result does not fit.
bool AnsiTextOf(const wchar_t* text, char* out, int size);

// out (kMaxPath) = an ANSI path that names the same file or folder: the path
// itself when the code page holds it, else its short 8.3 form. False, out
// empty, when neither does (no short name, or the file does not exist).
bool AnsiPathOf(const wchar_t* path, char* out);

// The user's temp folder in ANSI form, with its trailing backslash.
enum class TempFolder { Found, TooLong, NoAnsiName };
TempFolder AnsiTempFolder(char* out);

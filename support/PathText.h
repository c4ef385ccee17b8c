#pragma once
// Splitting and joining ANSI paths in Windows form. Portable: no Win32 calls.
//
// Every output is a buffer of kMaxPath characters. A result that would not
// fit is never cut (a cut path could name another file): the output becomes
// empty and the function returns false, so the caller's open or create of
// that path fails as it would for any missing file.
#include <cstddef>

constexpr size_t kMaxPath = 260;

namespace path {
// Backslash, colon and slash all end a directory part.
bool IsSeparator(char c);
// Whether c begins a character of two bytes in the ANSI code page (932,
// 936, 949, 950: Japanese, Chinese, Korean), whose second byte may be the
// backslash's (0x5C, as in "\x83\x5C", katakana "so" in code page 932).
// Paths are scanned by character: null means a code page of single bytes.
// The runtime sets the system's as it starts (InitModuleNames); a test may
// set another.
extern bool (*isLeadByte)(unsigned char c);
// The character after the one at text (never past its terminator).
const char* NextChar(const char* text);
}  // namespace path

// dir gets everything before the last separator, name everything after it;
// either output may be null. Without a separator, dir is empty.
bool SplitPath(const char* path, char* dir, char* name);

// dest = dir, a backslash unless dir is empty or already ends in a separator,
// then name. dir and name may be null.
bool JoinPath(char* dest, const char* dir, const char* name);

// The extension of path's last component: from that component's last '.',
// or the terminating zero when it has none. A '.' in a folder name is no
// extension.
const char* PathExtension(const char* path);

// path with the extension of its last component replaced by extension, or
// extension appended when it has none. An empty path gives an empty result.
bool ReplaceExtension(char* out, const char* path, const char* extension);

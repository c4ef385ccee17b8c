#include "AnsiPath.h"

namespace path {
DWORD(WINAPI* shortPathOf)(LPCWSTR, LPWSTR, DWORD) = GetShortPathNameW;
}  // namespace path

namespace {

bool SameText(const wchar_t* a, const wchar_t* b) {
    for (; *a == *b; ++a, ++b)
        if (!*a) return true;
    return false;
}

}  // namespace

bool AnsiTextOf(const wchar_t* text, char* out, int size) {
    if (size <= 0) return false;
    // The way back catches what a best-fit mapping changed ("Ł" to "L")
    // as well as the "?" of a character without one: either would name
    // another file. It works for every code page, UTF-8 and DBCS included.
    wchar_t back[kMaxPath];
    bool same = WideCharToMultiByte(CP_ACP, 0, text, -1, out, size, nullptr, nullptr) > 0 &&
                MultiByteToWideChar(CP_ACP, 0, out, -1, back, kMaxPath) > 0 && SameText(text, back);
    if (!same) out[0] = '\0';
    return same;
}

bool AnsiPathOf(const wchar_t* path, char* out) {
    if (AnsiTextOf(path, out, kMaxPath)) return true;
    wchar_t shortPath[kMaxPath];
    DWORD length = path::shortPathOf(path, shortPath, kMaxPath);
    return length > 0 && length < kMaxPath && AnsiTextOf(shortPath, out, kMaxPath);
}

TempFolder AnsiTempFolder(char* out) {
    out[0] = '\0';
    wchar_t wide[kMaxPath];
    DWORD length = GetTempPathW(kMaxPath, wide);
    if (length == 0 || length >= kMaxPath) return TempFolder::TooLong;
    return AnsiPathOf(wide, out) ? TempFolder::Found : TempFolder::NoAnsiName;
}

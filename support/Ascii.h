#pragma once
// Case folding of ASCII letters only: switches, key names and settings-file
// keys compare the same whatever the locale or code page. Portable.

namespace ascii {

inline char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal texts but for the case of ASCII letters.
inline bool SameText(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (Upper(*a) != Upper(*b)) return false;
    return *a == *b;
}

}  // namespace ascii

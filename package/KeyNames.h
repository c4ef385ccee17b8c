#pragma once
// Key names of the settings file and the virtual-key codes they stand for.
// Portable: the packer turns names into codes with the same rules.
#include <cstddef>

struct KeyName {
    const char* name;
    int code;
};

constexpr size_t kKeyNameCount = 23;
// Searched in this order; the first equal name wins, so a code's first entry
// is its name when one is shown.
extern const KeyName KeyNames[kKeyNameCount];

// The code a settings-file value stands for: a name of KeyNames (case not
// regarded), else the first character in upper case as its code; 0 for empty.
int KeyCodeFromText(const char* text);
// The code of a name of KeyNames only; 0 when the text is none of them.
int KnownKeyCode(const char* text);
// The first name of KeyNames for code, or null.
const char* KeyNameOf(int code);

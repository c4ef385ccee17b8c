#include "KeyNames.h"

#include "Ascii.h"

const KeyName KeyNames[kKeyNameCount] = {
    {"Shift", 16}, {"Ctrl", 17},  {"Alt", 18},      {"Enter", 13}, {"Return", 13},    {"Escape", 27},
    {"Esc", 27},   {"Space", 32}, {"Backspace", 8}, {"Tab", 9},    {"Caps Lock", 20}, {"F1", 112},
    {"F2", 113},   {"F3", 114},   {"F4", 115},      {"F5", 116},   {"F6", 117},       {"F7", 118},
    {"F8", 119},   {"F9", 120},   {"F10", 121},     {"F11", 122},  {"F12", 123},
};

int KnownKeyCode(const char* text) {
    for (const KeyName& key : KeyNames)
        if (ascii::SameText(text, key.name)) return key.code;
    return 0;
}

int KeyCodeFromText(const char* text) {
    if (!text || !*text) return 0;
    if (int code = KnownKeyCode(text)) return code;
    // The cast keeps a byte above 127 from becoming a negative code.
    return static_cast<unsigned char>(ascii::Upper(text[0]));
}

const char* KeyNameOf(int code) {
    for (const KeyName& key : KeyNames)
        if (key.code == code) return key.name;
    return nullptr;
}

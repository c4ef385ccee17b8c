#include "Registry.h"

#include "LittleEndian.h"
#include "Text.h"

HKEY RegKeyOpen(HKEY& key, HKEY root, const char* subkey, REGSAM access) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(root, subkey, 0, access, &opened) != ERROR_SUCCESS) return nullptr;
    key = opened;
    return key;
}

void RegKeyClose(HKEY& key) {
    if (!key) return;
    RegCloseKey(key);
    key = nullptr;
}

DWORD RegGetDword(HKEY& key, const char* name, DWORD fallback) {
    BYTE bytes[4] = {};
    DWORD size = sizeof bytes;
    if (!key || RegQueryValueExA(key, name, nullptr, nullptr, bytes, &size) != ERROR_SUCCESS) return fallback;
    return le::Read32(bytes);
}

DWORD RegGetString(HKEY& key, const char* name, const char* fallback, char* buffer, DWORD size) {
    if (size == 0) return 0;
    DWORD stored = size;
    if (key &&
        RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &stored) == ERROR_SUCCESS) {
        // The value's type is not looked at; make sure its bytes read as one text.
        if (stored == 0 || buffer[stored - 1] != '\0') {
            if (stored >= size) {
                str::Copy(buffer, size, fallback);
                return 0;
            }
            buffer[stored] = '\0';
        }
        return stored;
    }
    str::Copy(buffer, size, fallback);
    return 0;
}

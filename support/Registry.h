#pragma once
// Thin reads over the registry on a caller-owned key variable (null = closed).
#include <windows.h>

// Opens root\subkey into key; the key, or null. Only reading follows in this
// system, so the default access is KEY_READ: a key that policy makes
// read-only for the user still opens.
HKEY RegKeyOpen(HKEY& key, HKEY root, const char* subkey, REGSAM access = KEY_READ);
void RegKeyClose(HKEY& key);
// The value as a 32-bit number, or fallback when it is missing or longer than
// 4 bytes. A shorter value is read zero-extended (little-endian).
DWORD RegGetDword(HKEY& key, const char* name, DWORD fallback);
// Bytes stored (terminator included), or 0 with fallback copied into the
// buffer when the value is missing or does not fit.
DWORD RegGetString(HKEY& key, const char* name, const char* fallback, char* buffer, DWORD size);

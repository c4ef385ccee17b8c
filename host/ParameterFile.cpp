#include "ParameterFile.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "OwnFiles.h"
#include "Text.h"
#include "cFile.h"
#include "zkPak.h"

void BuildCommandText(char (&commandText)[kCommandTextSize], bool fullScreen, zkPak& pak, int& runCount) {
    char file[kMaxPath];
    pak.SiblingPath(file, ".ini");
    // One character more than a value may have, so that a longer one shows
    // (the profile functions cut it to the buffer) and is left out.
    char values[kUserValueCount][kUserValueMax + 2];
    const char* userValues[kUserValueCount];
    for (int i = 0; i < kUserValueCount; ++i) {
        char key[16];
        str::Format(key, sizeof key, "SS_User%d", i);
        own::ReadText("User", key, "", values[i], sizeof values[i], file);
        userValues[i] = values[i];
    }
    BuildParameterText(commandText, fullScreen, pak.sound, runCount, userValues);
}

bool ParameterFilePath(char* out, const char* programPath) { return ReplaceExtension(out, programPath, ".cfg"); }

void WriteParameterFile(const char* programPath, const char* text) {
    char path[kMaxPath];
    if (!ParameterFilePath(path, programPath)) return;
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);  // a read-only leftover must not stop us
    cFile file;
    if (file.OpenWrite(path, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ) != FILEERR_NONE) return;
    file.Write(text, static_cast<DWORD>(strlen(text)));
    file.Close();
}

void DeleteParameterFile(const char* programPath) {
    char path[kMaxPath];
    if (ParameterFilePath(path, programPath)) DeleteFileA(path);
}

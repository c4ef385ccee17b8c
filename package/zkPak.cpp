#include "zkPak.h"

#include <cstdio>
#include <cstring>

#include "KeyNames.h"
#include "ModuleNames.h"
#include "Path.h"
#include "Text.h"

namespace {

bool EndsWithExe(const char* path) {
    const char* dot = strrchr(path, '.');
    return dot && lstrcmpiA(dot, ".exe") == 0;
}

}  // namespace

bool ReplaceExtension(char* out, const char* path, const char* extension) {
    char result[kMaxPath];
    if (!str::Copy(result, path)) {
        out[0] = '\0';
        return false;
    }
    if (char* dot = strrchr(result, '.')) *dot = '\0';
    if (!str::Append(result, extension)) {
        out[0] = '\0';
        return false;
    }
    str::Copy(out, kMaxPath, result);
    return true;
}

char* zkPak::SiblingPath(char* out, const char* extension) const {
    ReplaceExtension(out, RuntimePath, extension);
    return out;
}

int zkPak::Load(bool extract) {
    int result = 1;
    bool found = false;

    cFile reader;
    if (reader.OpenRead(RuntimePath, GENERIC_READ, FILE_SHARE_READ) != FILEERR_NONE) return 0;

    uint8_t bytes[kTrailerSize];
    bool haveTrailer = reader.Seek(-static_cast<LONG>(kTrailerSize), FILE_END) != INVALID_SET_FILE_POINTER &&
                       reader.Read(bytes, kTrailerSize) == kTrailerSize && DecodeTrailer(bytes, trailer());
    if (!haveTrailer) trailer() = PackageTrailer{};

    if (haveTrailer && programOffset != 0) {
        found = true;
        if (extract) result = Extract(reader);
    }
    reader.Close();

    ReadSound();
    if (result == 0 || found) return result;

    if (EndsWithExe(RuntimePath)) return 0;  // it would find itself as its program
    SiblingPath(programPath, ".exe");
    if (programPath[0] && FileExists(programPath)) {
        ReadSettingsFile(RuntimePath);
        return 1;
    }
    return 0;
}

int zkPak::Extract(cFile& reader) {
    char name[kMaxPath];
    SplitPath(RuntimePath, nullptr, name);
    char directory[kMaxPath];
    DWORD length = GetTempPathA(kMaxPath, directory);
    // Without a temp folder (TMP too long for the buffer) an empty directory
    // would make a relative path and extract into the current folder.
    char joined[kMaxPath] = "";
    if (length > 0 && length < kMaxPath) JoinPath(joined, directory, name);
    if (strchr(joined, '.'))
        ReplaceExtension(programPath, joined, ".dat");
    else
        str::Copy(programPath, joined);
    // An empty path (one that would not fit) fails to open like any bad path.

    cFile output;
    if (output.OpenWrite(programPath, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ) != FILEERR_NONE) return 0;
    extracted = 1;

    int code = FILEERR_SYSTEM;
    // An offset the signed seek cannot reach must not copy from wherever the
    // reader stands.
    if (programOffset <= 0x7FFFFFFFu &&
        reader.Seek(static_cast<LONG>(programOffset), FILE_BEGIN) != INVALID_SET_FILE_POINTER)
        code = reader.CopyTo(output, programEnd - programOffset);
    output.Close();
    return code == FILEERR_NONE ? 1 : 0;
}

void zkPak::ReadFlag(uint32_t& flags, uint32_t bit, const char* section, const char* key, const char* file) {
    if (GetPrivateProfileIntA(section, key, 0, file) != 0)
        flags |= bit;
    else
        flags &= ~bit;
}

int zkPak::ReadKey(const char* section, const char* key, const char* file) {
    char text[32];
    GetPrivateProfileStringA(section, key, "", text, sizeof text, file);
    return KeyCodeFromText(text);
}

void zkPak::ReadSettingsFile(const char* runtimePath) {
    char file[kMaxPath];
    ReplaceExtension(file, runtimePath, ".ini");

    for (const TrailerFlagName& flag : kTrailerFlagNames)
        ReadFlag(trailer().*flag.flags, flag.bit, flag.section, flag.key, file);

    GetPrivateProfileStringA("Timesink", "AppName", "", appName, sizeof appName, file);
    if (!appName[0]) {
        char name[kMaxPath];
        SplitPath(runtimePath, nullptr, name);
        if (char* dot = strrchr(name, '.')) *dot = '\0';
        str::Copy(appName, name);
    }

    for (int i = 0; i < kTrailerKeyCount; ++i) {
        char key[8];
        str::Format(key, sizeof key, "Key%d", i + 1);
        keys[i] = ReadKey("Interactive", key, file);
    }

    GetPrivateProfileStringA("Execute", "Command", "", executeCommand, sizeof executeCommand, file);
    executeKey = ReadKey("Execute", "Key", file);
}

void zkPak::ReadSound() {
    char file[kMaxPath];
    sound = static_cast<int>(GetPrivateProfileIntA("Screensaver", "Sound", sound, SiblingPath(file, ".ini")));
}

void zkPak::WriteSound() const {
    char file[kMaxPath];
    char text[16];
    str::Format(text, sizeof text, "%d", sound);
    WritePrivateProfileStringA("Screensaver", "Sound", text, SiblingPath(file, ".ini"));
}

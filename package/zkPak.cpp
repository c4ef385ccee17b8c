#include "zkPak.h"

#include <cstdio>
#include <cstring>

#include "KeyNames.h"
#include "ModuleNames.h"
#include "Path.h"
#include "Text.h"
#include "UniqueHandle.h"

namespace {

bool EndsWithExe(const char* path) { return lstrcmpiA(PathExtension(path), ".exe") == 0; }

}  // namespace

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
        if (extract) result = (settingsFlags & FolderProgram) ? ExtractFolder(reader) : Extract(reader);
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

namespace {

const char kDamaged[] = "The saver's package is damaged.";
const char kNotWritable[] = "The saver's program cannot be written to the temporary folder.";
const char kNotCopied[] = "The saver's program could not be copied.";
const char kChanged[] = "The saver's program was changed by another process.";

// Beyond <name>-99.dat the temp folder is full of our names: give up.
constexpr int kMaxExtractNames = 99;
constexpr DWORD kCompareBlock = 65536;

// Another process holds that file (a saver of the same name runs it, or it
// is open without sharing write access): the next name may be free.
bool InUse(DWORD systemError) {
    return systemError == ERROR_SHARING_VIOLATION || systemError == ERROR_ACCESS_DENIED ||
           systemError == ERROR_LOCK_VIOLATION;
}

// The n-th name to try for the program copied out of runtimeName in the temp
// folder: <name>.dat first, then <name>-2.dat, <name>-3.dat, ...
bool ExtractTarget(char* out, const char* tempPath, int n) {
    char extension[16];
    if (n == 1)
        str::Copy(extension, ".dat");
    else
        str::Format(extension, sizeof extension, "-%d.dat", n);
    return ReplaceExtension(out, tempPath, extension);
}

bool ReadExactly(HANDLE file, void* buffer, DWORD count) {
    DWORD got = 0;
    return ReadFile(file, buffer, count, &got, nullptr) && got == count;
}

// The held file holds exactly the count bytes at the reader's position.
bool SameBytes(cFile& reader, HANDLE held, DWORD count) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(held, &size) || size.QuadPart != count) return false;
    UniqueHeapBlock ours(HeapAlloc(GetProcessHeap(), 0, kCompareBlock));
    UniqueHeapBlock theirs(HeapAlloc(GetProcessHeap(), 0, kCompareBlock));
    if (!ours || !theirs) return false;
    while (count > 0) {
        DWORD n = count < kCompareBlock ? count : kCompareBlock;
        if (reader.Read(ours.get(), n) != n || !ReadExactly(held, theirs.get(), n) ||
            memcmp(ours.get(), theirs.get(), n) != 0)
            return false;
        count -= n;
    }
    return true;
}

}  // namespace

// errorText = text, the system's text for systemError, the path: those
// given, each followed by a blank, as every failure the saver shows reads.
void zkPak::ComposeError(const char* text, bool withSystemError, DWORD systemError, const char* path) {
    errorText[0] = '\0';
    char reason[256];
    if (withSystemError) ErrorText(FILEERR_SYSTEM, reason, systemError, sizeof reason);
    const char* parts[] = {text, withSystemError ? reason : nullptr, path};
    for (const char* part : parts) {
        if (!part) continue;
        str::Append(errorText, part);
        str::Append(errorText, " ");
    }
}

// systemError 0: none to tell.
void zkPak::SetExtractError(const char* text, DWORD systemError) {
    ComposeError(text, systemError != 0, systemError, programPath[0] ? programPath : nullptr);
}

bool zkPak::ProgramInsideFile(cFile& reader) const {
    LARGE_INTEGER size{};
    return programEnd > programOffset && GetFileSizeEx(reader.handle, &size) && programEnd <= size.QuadPart;
}

// Creates the first extraction target that no other process holds; false
// with the output closed when none can be created.
bool zkPak::CreateTarget(cFile& output, const char* tempPath) {
    for (int n = 1; n <= kMaxExtractNames; ++n) {
        // An empty path (one that would not fit) fails to open like any bad path.
        if (!ExtractTarget(programPath, tempPath, n)) return false;
        if (output.OpenWrite(programPath, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ) == FILEERR_NONE) return true;
        if (!InUse(output.systemError)) return false;
    }
    return false;
}

// From the end of the copy until the file is deleted, no other process may
// write, rename or delete it: the program started is the one copied. The
// copy's own handle cannot do that (a file open for writing cannot be
// started), and between its close and this open another process could
// write: so the held bytes are compared with the package's.
bool zkPak::HoldProgram(cFile& reader) {
    programHold.reset(CreateFileA(programPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (programHold && reader.Seek(static_cast<LONG>(programOffset), FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
        SameBytes(reader, programHold.get(), programEnd - programOffset))
        return true;
    programHold.reset();
    return false;
}

int zkPak::Extract(cFile& reader) {
    char name[kMaxPath];
    SplitPath(RuntimePath, nullptr, name);
    char directory[kMaxPath];
    DWORD length = GetTempPathA(kMaxPath, directory);
    // Without a temp folder (TMP too long for the buffer) an empty directory
    // would make a relative path and extract into the current folder.
    char tempPath[kMaxPath] = "";
    if (length > 0 && length < kMaxPath) JoinPath(tempPath, directory, name);
    ExtractTarget(programPath, tempPath, 1);

    // Checked before anything is written: a signed seek cannot reach past
    // 2 GB, and a count computed from reversed offsets would wrap.
    if (!ProgramInsideFile(reader) || programOffset > 0x7FFFFFFFu) {
        SetExtractError(kDamaged, 0);
        return 0;
    }
    cFile output;
    if (!CreateTarget(output, tempPath)) {
        SetExtractError(kNotWritable, output.systemError);
        return 0;
    }
    extracted = 1;

    int code = FILEERR_SYSTEM;
    if (reader.Seek(static_cast<LONG>(programOffset), FILE_BEGIN) != INVALID_SET_FILE_POINTER)
        code = reader.CopyTo(output, programEnd - programOffset);
    if (output.Close() != FILEERR_NONE && code == FILEERR_NONE) code = output.code;
    if (code != FILEERR_NONE) {
        // Reading short means the package ends before its program does.
        bool shortRead = code == FILEERR_EOF;
        SetExtractError(shortRead ? kDamaged : kNotCopied, shortRead ? 0 : reader.systemError);
        return 0;
    }
    if (!HoldProgram(reader)) {
        SetExtractError(kChanged, 0);
        return 0;
    }
    return 1;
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

bool zkPak::ProgramStartable() const {
    bool packaged = HasTrailerMagic(*this) && programOffset != 0;
    return !packaged || programHold;
}

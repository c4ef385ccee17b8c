#include "zkPak.h"

#include <cstdio>
#include <cstring>

#include "AnsiPath.h"
#include "ExtractTexts.h"
#include "KeyNames.h"
#include "ModuleNames.h"
#include "OwnFiles.h"
#include "PackageEnd.h"
#include "Path.h"
#include "StartMarks.h"
#include "Text.h"
#include "UniqueHandle.h"

namespace extract {
const char kDamaged[] = "The saver's package is damaged.";
const char kNotWritable[] = "The saver's program cannot be written to the temporary folder.";
const char kChanged[] = "The saver's program was changed by another process.";
}  // namespace extract

namespace {

bool EndsWithExe(const char* path) { return lstrcmpiA(PathExtension(path), ".exe") == 0; }

const char kOwnPathNotAnsi[] =
    "The saver cannot name its own file: its path is too long, or holds characters outside this system's code "
    "page and has no short name.";

bool SeekToTrailer(HANDLE file);

}  // namespace

char* zkPak::SiblingPath(char* out, const char* extension) const {
    ReplaceExtension(out, RuntimePath, extension);
    return out;
}

int zkPak::Load(bool extract) {
    int result = 1;
    bool found = false;

    if (!RuntimePath[0]) {
        ComposeError(kOwnPathNotAnsi, false, 0, nullptr);
        return 0;
    }
    cFile reader;
    if (!OpenOwnFile(reader)) return 0;

    uint8_t bytes[kTrailerSize];
    bool haveTrailer = SeekToTrailer(reader.handle) && reader.Read(bytes, kTrailerSize) == kTrailerSize &&
                       DecodeTrailer(bytes, trailer());
    if (!haveTrailer) trailer() = PackageTrailer{};
    MarkStart(StartMark::PackageRead);

    if (haveTrailer && programOffset != 0) {
        found = true;
        if (extract) result = ExtractFrom(reader);
    }
    reader.Close();

    ReadSound();
    if (result == 0 || found) return result;

    if (EndsWithExe(RuntimePath)) return 0;  // it would find itself as its program
    SiblingPath(programPath, ".exe");
    if (programPath[0] && ProgramBesideExists()) {
        ReadSettingsFile(RuntimePath);
        return 1;
    }
    return 0;
}

int zkPak::ExtractFrom(cFile& reader) {
    int result = (settingsFlags & FolderProgram) ? ExtractFolder(reader) : Extract(reader);
    MarkStart(StartMark::Extracted);
    return result;
}

int zkPak::ExtractLoaded() {
    if (programOffset == 0) return 1;  // the program beside the runtime, or none
    cFile reader;
    if (!OpenOwnFile(reader)) return 0;
    return ExtractFrom(reader);
}

bool zkPak::OpenOwnFile(cFile& reader) {
    const OwnFileView view;
    return reader.OpenRead(RuntimePath, GENERIC_READ, FILE_SHARE_READ) == FILEERR_NONE;
}

bool zkPak::ProgramBesideExists() const {
    const OwnFileView view;
    return FileExists(programPath);
}

namespace {

using extract::kChanged;
using extract::kDamaged;
using extract::kHoldRetryMs;
using extract::kHoldTries;
using extract::kNotWritable;
const char kNotCopied[] = "The saver's program could not be copied.";
const char kNotHeld[] = "The saver's program could not be opened again after it was written.";
const char kHeldElsewhere[] = "Another process keeps the saver's program open.";
const char kTempNotAnsi[] =
    "The temporary folder's name holds characters outside this system's code page, and it has no short name.";

// Beyond <name>-99.dat the temp folder is full of our names: give up.
constexpr int kMaxExtractNames = 99;
// Each name given up because another process opened the new file costs a
// whole copy: after this many the failure is shown.
constexpr int kMaxCopies = 4;
// Blocks as large as CopyFileA's: the copy then costs what the system's does.
constexpr DWORD kExtractBlock = 65536;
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

// A run that handed its program over, or was killed, leaves its copy and
// parameter file; the next run takes the first name again, but a copy under
// a later name (a second saver of the name ran beside it) would stay for
// good. Each such copy no process holds goes, its parameter file with it;
// one a saver of the name runs is held against deletion, and one a
// handed-over program runs cannot be deleted while it runs.
void DeleteUnusedCopies(const char* tempPath, int taken) {
    char pattern[kMaxPath];
    if (!ReplaceExtension(pattern, tempPath, "-*.dat")) return;
    char directory[kMaxPath];
    SplitPath(pattern, directory, nullptr);
    FileSearch search;
    for (int found = SearchFirst(search, pattern, kFileFilter); found; found = SearchNext(search)) {
        char path[kMaxPath], copy[kMaxPath], parameters[kMaxPath];
        if (!JoinPath(path, directory, search.entry.cFileName)) continue;
        for (int n = 2; n <= kMaxExtractNames; ++n) {
            if (n == taken || !ExtractTarget(copy, tempPath, n) || lstrcmpiA(copy, path) != 0) continue;
            if (DeleteFileA(copy) && ReplaceExtension(parameters, copy, ".cfg")) DeleteFileA(parameters);
            break;
        }
    }
}

bool SeekTo(HANDLE file, uint64_t at) {
    LONG high = static_cast<LONG>(at >> 32);
    SetLastError(NO_ERROR);
    // With a high part, INVALID_SET_FILE_POINTER is also a valid low part.
    return SetFilePointer(file, static_cast<LONG>(at), &high, FILE_BEGIN) != INVALID_SET_FILE_POINTER ||
           GetLastError() == NO_ERROR;
}

// A short read means the file ends there.
bool ReadExactly(HANDLE file, void* buffer, DWORD count) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, count, &got, nullptr)) return false;
    if (got != count) SetLastError(ERROR_HANDLE_EOF);
    return got == count;
}

// The runtime's own file as the package's end is sought in it.
class OwnFile : public FileSource {
public:
    explicit OwnFile(HANDLE file) : file_(file) {}
    uint64_t Size() override {
        LARGE_INTEGER size{};
        return GetFileSizeEx(file_, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
    }
    bool ReadAt(uint64_t offset, void* buffer, uint32_t count) override {
        return SeekTo(file_, offset) && ReadExactly(file_, buffer, count);
    }

private:
    HANDLE file_;
};

// To the trailer's first byte: before the end of the file, or before the
// certificate table of a signed one.
bool SeekToTrailer(HANDLE file) {
    OwnFile own(file);
    const PackageEnd end = LocatePackageEnd(own);
    return end.signing != FileSigning::Misplaced && end.end >= kTrailerSize && SeekTo(file, end.end - kTrailerSize);
}

enum class Comparison { Same, Different, ReadFailed };

// Whether count bytes of the held file from heldAt equal the package's from
// packageAt; ReadFailed keeps the system's error.
Comparison CompareBlocks(HANDLE package, uint64_t packageAt, HANDLE held, uint64_t heldAt, DWORD count) {
    UniqueHeapBlock ours(HeapAlloc(GetProcessHeap(), 0, kCompareBlock));
    UniqueHeapBlock theirs(HeapAlloc(GetProcessHeap(), 0, kCompareBlock));
    if (!ours || !theirs) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return Comparison::ReadFailed;
    }
    // Each handle reads on from one position: positioned reads of a handle
    // opened for synchronous use go much slower under Wine.
    if (!SeekTo(package, packageAt) || !SeekTo(held, heldAt)) return Comparison::ReadFailed;
    for (DWORD done = 0; done < count;) {
        DWORD n = count - done < kCompareBlock ? count - done : kCompareBlock;
        if (!ReadExactly(package, ours.get(), n) || !ReadExactly(held, theirs.get(), n)) return Comparison::ReadFailed;
        if (memcmp(ours.get(), theirs.get(), n) != 0) return Comparison::Different;
        done += n;
    }
    return Comparison::Same;
}

// One part of the comparison, on a thread with handles of its own: two
// threads reading through one handle would take turns. Both files are held
// against renames while it runs, so their names reach the same files.
struct ComparePart {
    const char* packagePath;
    const char* heldPath;
    uint64_t packageAt;
    uint64_t heldAt;
    DWORD count;
    Comparison result;
    DWORD error;
};

DWORD WINAPI ComparePartThread(void* parameter) {
    auto* part = static_cast<ComparePart*>(parameter);
    UniqueFileHandle package;
    {
        const OwnFileView view;  // the runtime's own file; the held copy lies in the temp folder
        package.reset(
            CreateFileA(part->packagePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    }
    UniqueFileHandle held(
        CreateFileA(part->heldPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    part->result = package && held
                       ? CompareBlocks(package.get(), part->packageAt, held.get(), part->heldAt, part->count)
                       : Comparison::ReadFailed;
    part->error = part->result == Comparison::ReadFailed ? GetLastError() : 0;
    return 0;
}

// Reading the copy back is what the check costs, and reads of one file from
// page cache go as many times faster as there are threads reading it.
// Starting the threads, each with its two opens, costs about 13 ms under
// Wine (and a megabyte of working set each while the saver runs), what one
// thread takes to compare some 30 MiB: a smaller program is compared on the
// calling thread.
constexpr int kCompareThreads = 4;
constexpr DWORD kCompareAlone = 32u << 20;

// Whether the held file holds exactly the count bytes of the package from
// packageAt, read again from both; ReadFailed keeps the system's error. While
// threads compare, this one does the work beside (ranBeside says whether).
Comparison CompareHeld(HANDLE package, const char* packagePath, uint64_t packageAt, HANDLE held,
                       const char* heldPath, DWORD count, const zkPak::BesideCompare& beside, bool& ranBeside) {
    ranBeside = false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(held, &size)) return Comparison::ReadFailed;
    if (size.QuadPart != count) return Comparison::Different;
    if (count < kCompareAlone) return CompareBlocks(package, packageAt, held, 0, count);

    ComparePart parts[kCompareThreads];
    HANDLE threads[kCompareThreads];
    int started = 0;
    DWORD share = (count / kCompareThreads) & ~(kCompareBlock - 1);
    for (int i = 0; i < kCompareThreads; ++i) {
        DWORD begin = share * static_cast<DWORD>(i);
        parts[i] = {packagePath, heldPath, packageAt + begin, begin,
                    i == kCompareThreads - 1 ? count - begin : share, Comparison::ReadFailed, 0};
    }
    // A part whose thread cannot start is compared here.
    for (ComparePart& part : parts) {
        HANDLE thread = CreateThread(nullptr, 0, ComparePartThread, &part, 0, nullptr);
        if (thread)
            threads[started++] = thread;
        else
            ComparePartThread(&part);
    }
    if (beside.prepare) {
        beside.prepare(beside.context);
        ranBeside = true;
    }
    WaitForMultipleObjects(static_cast<DWORD>(started), threads, TRUE, INFINITE);
    for (int i = 0; i < started; ++i) CloseHandle(threads[i]);
    Comparison result = Comparison::Same;
    for (const ComparePart& part : parts) {
        if (part.result == Comparison::ReadFailed) {
            SetLastError(part.error);
            return Comparison::ReadFailed;
        }
        if (part.result == Comparison::Different) result = Comparison::Different;
    }
    return result;
}

}  // namespace

void (*zkPak::beforeHold)(const char* path, int attempt) = nullptr;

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

// Creates the first extraction target from the n-th name on that no other
// process holds, and leaves n at the name taken; false with the output
// closed when none can be created.
bool zkPak::CreateTarget(cFile& output, const char* tempPath, int& n) {
    for (; n <= kMaxExtractNames; ++n) {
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
// started), and no second handle can take over from it without a moment
// between the two in which another process could open the file for
// writing: any handle that shares nothing with writers cannot be open
// beside ours, which writes. So the held bytes are compared with the
// package's, which the reader keeps from writers meanwhile.
zkPak::Hold zkPak::HoldProgram(cFile& reader) {
    bool openedElsewhere = false;
    for (int attempt = 1; attempt <= kHoldTries; ++attempt) {
        if (beforeHold) beforeHold(programPath, attempt);
        programHold.reset(CreateFileA(programPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (programHold || GetLastError() != ERROR_SHARING_VIOLATION) break;
        // A scanner looking at the new file, or a saver of the same name
        // that took the name in the moment before the hold.
        openedElsewhere = true;
        if (attempt < kHoldTries) Sleep(kHoldRetryMs);
    }
    if (!programHold) {
        holdError = GetLastError();
        return holdError == ERROR_SHARING_VIOLATION ? Hold::OpenElsewhere : Hold::Failed;
    }
    bool ranBeside = false;
    Comparison same = CompareHeld(reader.handle, RuntimePath, programOffset, programHold.get(), programPath,
                                  programEnd - programOffset, besideCompare, ranBeside);
    if (same == Comparison::Same) return Hold::Held;
    holdError = GetLastError();
    if (ranBeside && besideCompare.undo) besideCompare.undo(besideCompare.context);
    programHold.reset();
    if (same == Comparison::ReadFailed) return Hold::Failed;
    // Another saver of the name wrote its own program there while we waited.
    return openedElsewhere ? Hold::OpenElsewhere : Hold::Changed;
}

// Copies the program into a new target from the n-th name on; 1 when the
// copy is whole, 0 with errorText set.
int zkPak::CopyProgram(cFile& reader, const char* tempPath, int& n) {
    cFile output;
    if (!CreateTarget(output, tempPath, n)) {
        SetExtractError(kNotWritable, output.systemError);
        return 0;
    }
    extracted = 1;

    int code = FILEERR_SYSTEM;
    if (reader.Seek(static_cast<LONG>(programOffset), FILE_BEGIN) != INVALID_SET_FILE_POINTER)
        code = reader.CopyTo(output, programEnd - programOffset, kExtractBlock);
    if (output.Close() != FILEERR_NONE && code == FILEERR_NONE) code = output.code;
    if (code != FILEERR_NONE) {
        // Reading short means the package ends before its program does.
        bool shortRead = code == FILEERR_EOF;
        SetExtractError(shortRead ? kDamaged : kNotCopied, shortRead ? 0 : reader.systemError);
        return 0;
    }
    return 1;
}

int zkPak::Extract(cFile& reader) {
    char name[kMaxPath];
    SplitPath(RuntimePath, nullptr, name);
    char directory[kMaxPath];
    TempFolder temp = AnsiTempFolder(directory);
    // Without a temp folder (TMP too long for the buffer) an empty directory
    // would make a relative path and extract into the current folder.
    char tempPath[kMaxPath] = "";
    if (temp == TempFolder::Found) JoinPath(tempPath, directory, name);
    ExtractTarget(programPath, tempPath, 1);
    if (temp == TempFolder::NoAnsiName) {
        SetExtractError(kTempNotAnsi, 0);
        return 0;
    }

    // Checked before anything is written: a signed seek cannot reach past
    // 2 GB, and a count computed from reversed offsets would wrap.
    if (!ProgramInsideFile(reader) || programOffset > 0x7FFFFFFFu) {
        SetExtractError(kDamaged, 0);
        return 0;
    }
    int n = 1;
    for (int copies = 1;; ++copies, ++n) {
        if (!CopyProgram(reader, tempPath, n)) return 0;
        MarkStart(StartMark::Copied);
        switch (HoldProgram(reader)) {
        case Hold::Held: DeleteUnusedCopies(tempPath, n); return 1;
        case Hold::Changed: SetExtractError(kChanged, 0); return 0;
        case Hold::Failed: SetExtractError(kNotHeld, holdError); return 0;
        case Hold::OpenElsewhere: break;
        }
        if (copies == kMaxCopies) {
            SetExtractError(kHeldElsewhere, holdError);
            return 0;
        }
        // Ours unless the other process holds it against deletion (a saver
        // of the same name does): then it is theirs to delete.
        DeleteFileA(programPath);
    }
}

void zkPak::ReadFlag(uint32_t& flags, uint32_t bit, const char* section, const char* key, const char* file) {
    if (own::ReadNumber(section, key, 0, file) != 0)
        flags |= bit;
    else
        flags &= ~bit;
}

int zkPak::ReadKey(const char* section, const char* key, const char* file) {
    char text[32];
    own::ReadText(section, key, "", text, sizeof text, file);
    return KeyCodeFromText(text);
}

void zkPak::ReadSettingsFile(const char* runtimePath) {
    char file[kMaxPath];
    ReplaceExtension(file, runtimePath, ".ini");

    for (const TrailerFlagName& flag : kTrailerFlagNames)
        ReadFlag(trailer().*flag.flags, flag.bit, flag.section, flag.key, file);

    own::ReadText("Timesink", "AppName", "", appName, sizeof appName, file);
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

    own::ReadText("Execute", "Command", "", executeCommand, sizeof executeCommand, file);
    executeKey = ReadKey("Execute", "Key", file);
}

void zkPak::ReadSound() {
    char file[kMaxPath];
    sound = static_cast<int>(own::ReadNumber("Screensaver", "Sound", sound, SiblingPath(file, ".ini")));
}

void zkPak::WriteSound() const {
    char file[kMaxPath];
    char text[16];
    str::Format(text, sizeof text, "%d", sound);
    own::WriteText("Screensaver", "Sound", text, SiblingPath(file, ".ini"));
}

bool zkPak::ProgramBesideRuntime() const { return !(HasTrailerMagic(*this) && programOffset != 0); }

bool zkPak::ProgramStartable() const {
    if (!RuntimePath[0]) return false;  // nothing of ours can be named
    return ProgramBesideRuntime() || programHold;
}

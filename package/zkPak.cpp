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

// A preview ended by its pane's end never reaches StopProgram (the pane took
// the program's window with it). The single program's file is taken again by
// the next run; a folder, created new each time, would be left for good.
// A program handed over to the user keeps its folder and its life. That is
// known only from the hand-over itself: the state of the program's window
// says nothing, since a window on its way out with the pane is still a
// window for a moment, already without its parent.
zkPak::~zkPak() {
    if (!folder.root[0] || handedOver) return;
    // (Without a process both calls fail at once.)
    TerminateProcess(process, 0);
    WaitForSingleObject(process, kEndWaitMs);
    DeleteExtractedFolder();
}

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

    found = haveTrailer && programOffset != 0;
    reader.Close();
    if (found && extract) result = ExtractChecked();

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

// The runtime's own file as the package's end is sought in it.
class OwnFile : public FileSource {
public:
    explicit OwnFile(HANDLE file) : file_(file) {}
    uint64_t Size() override {
        LARGE_INTEGER size{};
        return GetFileSizeEx(file_, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
    }
    bool ReadAt(uint64_t offset, void* buffer, uint32_t count) override {
        return SeekFile(file_, offset) && ReadFileExactly(file_, buffer, count);
    }

private:
    HANDLE file_;
};

// To the trailer's first byte: before the end of the file, or before the
// certificate table of a signed one.
bool SeekToTrailer(HANDLE file) {
    OwnFile own(file);
    const PackageEnd end = LocatePackageEnd(own);
    return end.signing != FileSigning::Misplaced && end.end >= kTrailerSize && SeekFile(file, end.end - kTrailerSize);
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
// package's (BeginCheck), which the reader keeps from writers meanwhile.
// False with holdError set when no hold was taken.
bool zkPak::HoldProgram() {
    openedElsewhere_ = false;
    for (int attempt = 1; attempt <= kHoldTries; ++attempt) {
        if (beforeHold) beforeHold(programPath, attempt);
        programHold.reset(CreateFileA(programPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (programHold || GetLastError() != ERROR_SHARING_VIOLATION) break;
        // A scanner looking at the new file, or a saver of the same name
        // that took the name in the moment before the hold.
        openedElsewhere_ = true;
        if (attempt < kHoldTries) Sleep(kHoldRetryMs);
    }
    if (!programHold) holdError = GetLastError();
    return static_cast<bool>(programHold);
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

int zkPak::Extract() {
    char name[kMaxPath];
    SplitPath(RuntimePath, nullptr, name);
    char directory[kMaxPath];
    TempFolder temp = AnsiTempFolder(directory);
    // Without a temp folder (TMP too long for the buffer) an empty directory
    // would make a relative path and extract into the current folder.
    char* tempPath = copyBase_;
    tempPath[0] = '\0';
    if (temp == TempFolder::Found) JoinPath(tempPath, directory, name);
    ExtractTarget(programPath, tempPath, copyName_);
    if (temp == TempFolder::NoAnsiName) {
        SetExtractError(kTempNotAnsi, 0);
        return 0;
    }

    // Checked before anything is written: a signed seek cannot reach past
    // 2 GB, and a count computed from reversed offsets would wrap.
    if (!ProgramInsideFile(copySource_) || programOffset > 0x7FFFFFFFu) {
        SetExtractError(kDamaged, 0);
        return 0;
    }
    return CopyUntilHeld(tempPath);
}

// Copies from the name copyName_ on until a copy is held; 1 then, its check to come.
int zkPak::CopyUntilHeld(const char* tempPath) {
    for (;;) {
        ++copies_;
        if (!CopyProgram(copySource_, tempPath, copyName_)) return 0;
        MarkStart(StartMark::Copied);
        if (HoldProgram()) return 1;
        if (holdError != ERROR_SHARING_VIOLATION) {
            SetExtractError(kNotHeld, holdError);
            return 0;
        }
        if (!LeaveCopy()) return 0;
    }
}

// Another process has the copy open: the next name, unless that was the
// last copy we may make.
bool zkPak::LeaveCopy() {
    if (copies_ == kMaxCopies) {
        SetExtractError(kHeldElsewhere, holdError);
        return false;
    }
    // Ours unless the other process holds it against deletion (a saver of
    // the same name does): then it is theirs to delete.
    DeleteFileA(programPath);
    ++copyName_;
    return true;
}

int zkPak::ExtractLoaded() {
    if (programOffset == 0) return 1;  // the program beside the runtime, or none
    if (!OpenOwnFile(copySource_)) return 0;
    if (settingsFlags & FolderProgram) {
        int result = ExtractFolder(copySource_);
        copySource_.Close();
        MarkStart(StartMark::Extracted);
        return result;
    }
    copyName_ = 1;
    copies_ = 0;
    copyAgain_ = false;
    int result = Extract();
    if (!result) copySource_.Close();
    return result;
}

void zkPak::BeginCheck() {
    if (copySource_.handle == INVALID_HANDLE_VALUE) return;  // no copy of a single program to check
    copyCheck_.Begin(copySource_.handle, RuntimePath, programOffset, programHold.get(), programPath,
                     programEnd - programOffset);
    if (!copyCheck_.Pending()) MarkStart(StartMark::Extracted);
}

int zkPak::FinishCheck() {
    if (copySource_.handle == INVALID_HANDLE_VALUE) return 1;
    if (!copyCheck_.Begun()) BeginCheck();  // a copy is never let go unchecked
    const bool pending = copyCheck_.Pending();
    const CopyCheck::Result same = copyCheck_.Finish();
    holdError = GetLastError();
    copySource_.Close();
    if (same == CopyCheck::Result::Same) {
        if (pending) MarkStart(StartMark::Extracted);
        DeleteUnusedCopies(copyBase_, copyName_);
        return 1;
    }
    programHold.reset();
    if (same == CopyCheck::Result::ReadFailed)
        SetExtractError(kNotHeld, holdError);
    else if (openedElsewhere_)
        copyAgain_ = true;  // another saver of the name wrote its own program there while we waited
    else
        SetExtractError(kChanged, 0);
    return 0;
}

int zkPak::ExtractAgain() {
    if (!copyAgain_) return 0;
    copyAgain_ = false;
    if (!LeaveCopy()) return 0;
    if (!OpenOwnFile(copySource_)) return 0;
    int result = Extract();
    if (!result) copySource_.Close();
    return result;
}

int zkPak::ExtractChecked() {
    for (int copied = ExtractLoaded(); copied; copied = ExtractAgain()) {
        BeginCheck();
        if (FinishCheck()) return 1;
    }
    return 0;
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

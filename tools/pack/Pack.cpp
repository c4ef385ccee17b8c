// pack: a copy of the runtime with the picture, the program and the trailer
// appended. Everything is checked before anything is written; runtime and
// program are copied block by block when the output is written, only their
// headers are read before.
#include <cstring>
#include <filesystem>

#include "FileChecks.h"
#include "Formats.h"
#include "Ini.h"
#include "LittleEndian.h"
#include "OutputFile.h"
#include "PackParts.h"
#include "Packer.h"
#include "PictureImport.h"
#include "Signature.h"
#include "Unicode.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

// CheckProgram reads the PE header where the DOS header points; a program
// whose header lies further in is refused rather than read up to it.
constexpr uint64_t kMaxPeHeaderOffset = 16 << 20;
// How much is copied between two reports of progress (and chances to stop).
constexpr uint64_t kProgressStep = 4 << 20;

// The first bytes of a program of size bytes, as far as CheckProgram looks.
std::string ReadProgramHead(const std::string& path, uint64_t size) {
    std::string head = ReadBytes(path, 0, std::min<uint64_t>(size, 4096));
    if (head.size() < pe::kMinDosHeader || head[0] != 'M' || head[1] != 'Z') return head;
    uint64_t at = le::Read32(head, pe::kHeaderOffsetField);
    if (at > kMaxPeHeaderOffset)
        Invalid(path + " is not a program the packer reads (its PE header lies " + std::to_string(at) +
                " bytes in; at most " + std::to_string(kMaxPeHeaderOffset) + ")");
    uint64_t needed = std::min<uint64_t>(size, at + pe::kHeadersRead);
    return needed > head.size() ? ReadBytes(path, 0, needed) : head;
}

// The runtime's bytes the saver starts with: the whole file, or what comes
// before a package it carries already (and before a signature).
struct RuntimePart {
    std::string path;
    uint64_t size = 0;
    PackageEnd end;  // a signed runtime's signature is left out
};

// The program part: one program copied as it is, or a folder's archive.
struct ProgramPart {
    std::string path;
    std::optional<FolderListing> folder;
    uint64_t size = 0;
};

void CheckCommandLine(const PackOptions& o) {
    if (o.keys.size() > static_cast<size_t>(kTrailerKeyCount))
        throw PackError(ExitUsage, "at most 20 --key options fit");
    if (o.noKeys && !o.keys.empty()) throw PackError(ExitUsage, "--no-keys takes no --key");
    if (o.output.empty()) throw PackError(ExitUsage, "-o needs the name of the saver to write");
}

// The author's files first: the output replaces none of them, nor anything but a file.
void CheckOutput(const PackOptions& o, const std::string& runtimePath) {
    CheckReplaceable(o.output);
    RefuseOutputOverInputs(o.output,
                           {{"the runtime", runtimePath},
                            {"the program", o.program},
                            {"the picture", o.picture},
                            {"the settings file", o.settings}},
                           "choose another output");
}

RuntimePart ReadRuntime(const std::string& path, bool replace, std::vector<std::string>& warnings) {
    RuntimePart runtime{path, 0, LocatePackageEndOf(path)};
    if (runtime.end.signing == FileSigning::Misplaced)
        Invalid(path + " is not a runtime pack can use: " + MisplacedSignatureReason(runtime.end));
    runtime.size = runtime.end.end;
    if (runtime.size > kMaxOffset)
        Invalid(path + " is too large for a runtime (" + std::to_string(runtime.size) + " bytes)");
    PackageTrailer old;
    if (ReadTrailerAtEnd(path, runtime.size, old)) {
        if (!replace) Invalid(path + " already carries a package; use --replace to strip it");
        PackageLayout layout = LayoutOf(old, runtime.size, runtime.size);
        if (!layout.problems.empty()) Invalid(path + ": the old package is damaged (" + layout.problems.front() + ")");
        runtime.size = layout.runtimeSize;
    }
    FormatCheck check = CheckProgram(ReadProgramHead(path, runtime.size));
    if (!check.ok || check.kind != ProgramKind::Gui)
        Invalid(path + " is not a runtime: " + (check.ok ? "a console program" : check.problem));
    if (runtime.end.signing == FileSigning::Signed)
        warnings.push_back(path +
                           " is signed: the saver gets the runtime without its signature, which the "
                           "package would void; sign the finished saver");
    return runtime;
}

// The folder a folder program packs, listed and checked; none for a single program.
std::optional<FolderListing> ListProgramFolder(const PackOptions& o) {
    std::error_code error;
    if (!o.withFolder && o.main.empty() && !fs::is_directory(utf8::ToPath(o.program), error)) return std::nullopt;
    if (o.withFolder && !o.main.empty())
        throw PackError(ExitUsage, "--with-folder takes the program itself, not --main");
    if (!o.withFolder && o.main.empty())
        throw PackError(ExitUsage, o.program + " is a folder: --main names the program in it to start");
    std::string dir = o.withFolder ? utf8::FromPath(utf8::ToPath(o.program).parent_path()) : o.program;
    std::string main = o.withFolder ? utf8::FromPath(utf8::ToPath(o.program).filename()) : o.main;
    if (dir.empty()) dir = ".";
    return ListFolder(dir, main);
}

ProgramPart ReadProgram(const PackOptions& o, std::vector<std::string>& warnings) {
    ProgramPart program{o.program, ListProgramFolder(o)};
    std::string mainProgram = o.program;  // the file CheckProgram looks at
    if (program.folder)
        for (const FolderFile& item : program.folder->items)
            if (item.name == program.folder->main) mainProgram = item.source;
    program.size = program.folder ? FolderZipSize(*program.folder) : FileSize(o.program);
    if (program.size > kMaxOffset)
        Invalid(o.program + " is too large for a package (" + std::to_string(program.size) + " bytes)");
    FormatCheck check = CheckProgram(ReadProgramHead(mainProgram, FileSize(mainProgram)));
    if (!check.ok) Invalid(mainProgram + " is " + check.problem);
    if (check.kind == ProgramKind::Console)
        warnings.push_back(mainProgram + " is a console program; the saver looks for a window of its own");
    return program;
}

// The settings file's package sections, then each choice given over them.
PackageTrailer TrailerOfChoices(const PackOptions& o, bool isFolder, std::vector<std::string>& warnings) {
    PackageTrailer t;
    // An AppName the settings file gives, even an empty one, is kept: the
    // settings file unpack writes gives the package's own back.
    bool appNameGiven = false;
    if (!o.settings.empty()) {
        std::string text = ReadSettingsFile(o.settings);
        IniFile ini = IniFile::Parse(text);
        appNameGiven = ini.Get("Timesink", "AppName").has_value();
        ApplySettings(text, o.settings, t);
        if (ini.GetInt("Settings", kFolderKey) != 0 && !isFolder)
            Invalid(o.settings + ": Folder=1 is a folder program: pack it with --program FOLDER --main PROGRAM");
    }
    SetBit(t.settingsFlags, FolderProgram, isFolder);
    if (o.runPreview) SetBit(t.settingsFlags, RunPreview, *o.runPreview);
    if (o.forceMaximize) SetBit(t.settingsFlags, ForceMaximize, *o.forceMaximize);
    if (o.keepDisplayOn) SetBit(t.settingsFlags, KeepDisplayOn, *o.keepDisplayOn);
    if (o.onKey) SetBit(t.interactiveFlags, OnKey, *o.onKey);
    if (o.onMouse) SetBit(t.interactiveFlags, OnMouse, *o.onMouse);
    if (o.sound) {
        SetBit(t.settingsFlags, TwoWaySound, *o.sound == "two-way");
        SetBit(t.settingsFlags, ThreeWaySound, *o.sound == "three-way");
    }
    if (o.monitors) t.settingsFlags = (t.settingsFlags & ~kMonitorBits) | MonitorBits(*o.monitors, "--monitors");
    if (!o.keys.empty() || o.noKeys) {
        for (int i = 0; i < kTrailerKeyCount; ++i)
            t.keys[i] = static_cast<size_t>(i) < o.keys.size() ? ParseKeyName(o.keys[i], "--key") : 0;
    }
    if (o.executeKey) t.executeKey = o.executeKey->empty() ? 0 : ParseKeyName(*o.executeKey, "--execute-key");
    if (o.executeCommand)
        SetAnsiText(t.executeCommand, sizeof t.executeCommand, *o.executeCommand, "--execute-command", warnings);
    if (o.appName) SetAnsiText(t.appName, sizeof t.appName, *o.appName, "--app-name", warnings);
    if (!t.appName[0] && !appNameGiven && !o.appName)
        SetAnsiText(t.appName, sizeof t.appName, utf8::FromPath(utf8::ToPath(o.output).stem()), "the output's name",
                    warnings);
    if (t.executeKey && !t.executeCommand[0]) warnings.push_back("an Execute key without a command does nothing");
    return t;
}

// Runtime, picture, program, trailer, with no gaps but the zeros that end
// the package where a signing tool puts its table; the trailer's offsets say
// where. The result is where the trailer goes.
uint64_t PlaceParts(PackageTrailer& t, uint64_t runtimeSize, uint64_t pictureSize, const ProgramPart& program) {
    uint64_t pictureAt = runtimeSize;
    uint64_t programAt = pictureAt + pictureSize;
    uint64_t programEnd = programAt + program.size;
    uint64_t trailerAt = programEnd + PaddingBeforeTrailer(programEnd);
    if (programAt > kMaxProgramOffset || trailerAt > kMaxOffset - kTrailerSize)
        Invalid("the package would be " + std::to_string(trailerAt + kTrailerSize) +
                " bytes; its offsets must fit in 32 bits (the program must start below 2 GB)");
    // The runtime reads a folder archive with signed 32-bit seeks.
    if (program.folder && programEnd > kMaxProgramOffset)
        Invalid("the package would be " + std::to_string(programEnd + kTrailerSize) +
                " bytes; a folder program must end below 2 GB");
    memcpy(t.magic, kTrailerMagic, sizeof t.magic);
    t.pictureOffset = pictureSize ? static_cast<uint32_t>(pictureAt) : 0;
    t.programOffset = static_cast<uint32_t>(programAt);
    t.programEnd = static_cast<uint32_t>(programEnd);
    return trailerAt;
}

// Counts the bytes written and asks whether to go on.
class WriteProgress {
public:
    WriteProgress(const PackProgress& report, uint64_t total) : report_(report), total_(total) {}
    void Advance(uint64_t bytes) {
        written_ += bytes;
        if (report_ && !report_(written_, total_)) throw PackCancelled();
    }
    bool reported() const { return static_cast<bool>(report_); }

private:
    const PackProgress& report_;
    uint64_t total_, written_ = 0;
};

// In steps only where someone follows the progress: one copy lets the
// kernel allocate the part's blocks at once.
void CopyReporting(OutputFile& out, const std::string& path, uint64_t length, WriteProgress& progress) {
    for (uint64_t at = 0; at < length;) {
        uint64_t step = progress.reported() ? std::min(kProgressStep, length - at) : length;
        out.CopyFrom(path, at, step);
        at += step;
        progress.Advance(step);
    }
}

void WritePackage(const std::string& output, const RuntimePart& runtime, const std::string& picture,
                  const ProgramPart& program, const PackageTrailer& t, uint64_t trailerAt, const PackProgress& report) {
    uint8_t bytes[kTrailerSize];
    EncodeTrailer(t, bytes);
    WriteProgress progress(report, trailerAt + kTrailerSize);
    progress.Advance(0);
    OutputFile out(output);
    CopyUnsigned(out, runtime.path, runtime.size, runtime.end);
    progress.Advance(runtime.size);
    out.Write(picture);
    progress.Advance(picture.size());
    if (program.folder)
        WriteFolderZip(out, *program.folder, [&](uint64_t written) { progress.Advance(written); });
    else
        CopyReporting(out, program.path, program.size, progress);
    out.Write(std::string(trailerAt - t.programEnd, '\0'));
    out.Write(reinterpret_cast<const char*>(bytes), kTrailerSize);
    progress.Advance(trailerAt - t.programEnd +
                     kTrailerSize);  // the last chance to stop: after it the saver is in place
    out.Commit();
}

}  // namespace

std::string ReadSettingsFile(const std::string& path) { return ReadWhole(path, 1 << 20, "a settings file"); }

std::string PictureForPackage(const std::string& path, const std::string& fitText, std::vector<std::string>& warnings) {
    if (!fitText.empty() && path.empty()) throw PackError(ExitUsage, "--picture-fit needs --picture");
    if (path.empty()) return {};
    std::optional<PictureFit> fit;
    if (!fitText.empty() && !ParsePictureFit(fitText, fit.emplace()))
        throw PackError(ExitUsage,
                        "--picture-fit takes WIDTHxHEIGHT, each 1 to 32768, such as 640x480 (not \"" + fitText + "\")");
    ImportedPicture imported = ImportPicture(ReadWhole(path, kMaxPictureFileBytes, "a picture"), fit);
    if (!imported.ok) Invalid(path + ": " + imported.problem);
    for (const std::string& note : imported.notes) warnings.push_back(path + ": " + note);
    return std::move(imported.bytes);
}

uint64_t Pack(const PackOptions& o, std::vector<std::string>& warnings, const PackProgress& progress) {
    CheckCommandLine(o);
    std::string runtimePath = o.runtime.empty() ? DefaultRuntime() : o.runtime;
    CheckOutput(o, runtimePath);
    RuntimePart runtime = ReadRuntime(runtimePath, o.replace, warnings);
    ProgramPart program = ReadProgram(o, warnings);
    std::string picture = PictureForPackage(o.picture, o.pictureFit, warnings);
    PackageTrailer t = TrailerOfChoices(o, program.folder.has_value(), warnings);
    uint64_t trailerAt = PlaceParts(t, runtime.size, picture.size(), program);
    WritePackage(o.output, runtime, picture, program, t, trailerAt, progress);
    return trailerAt + kTrailerSize;
}

std::string DefaultRuntime() {
#ifdef _WIN32
    // Wide, and as long as it is: the packer's folder may have any name.
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, &self[0], static_cast<DWORD>(self.size()));
        if (length == 0) return "scrkit.scr";
        if (length < self.size()) {
            self.resize(length);
            break;
        }
        if (self.size() >= 32768) return "scrkit.scr";
        self.resize(self.size() * 2);
    }
    return utf8::FromPath(fs::path(self).parent_path() / "scrkit.scr");
#else
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return "scrkit.scr";
    return (self.parent_path() / "scrkit.scr").string();
#endif
}

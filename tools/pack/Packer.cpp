#include "Packer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Ascii.h"
#include "Dib.h"
#include "FileChecks.h"
#include "Formats.h"
#include "Ini.h"
#include "PictureImport.h"
#include "KeyNames.h"
#include "LittleEndian.h"
#include "OutputFile.h"
#include "Texts.h"
#include "Unicode.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxOffset = 0xFFFFFFFFu;
// The runtime seeks to the program with a signed 32-bit distance.
constexpr uint64_t kMaxProgramOffset = 0x7FFFFFFFu;
constexpr size_t kMaxKeyNameLength = 31;  // the runtime reads key names into 32 characters
// The picture is the one part held whole (it is checked and may be rewritten):
// no larger than the runtime's loader would take.
// CheckProgram reads the PE header where the DOS header points; a program
// whose header lies further in is refused rather than read up to it.
constexpr uint64_t kMaxPeHeaderOffset = 16 << 20;
// Marks a settings file written from a package that pack would not rebuild
// as it was; pack refuses it, saying why, until the mark is removed.
constexpr char kNotRebuildableKey[] = "NotRebuildable";

[[noreturn]] void Invalid(const std::string& message) { throw PackError(ExitInvalid, message); }
[[noreturn]] void IoFailure(const std::string& message) { throw PackError(ExitIo, message); }

// A folder, a FIFO, a device or a file that cannot be opened is refused here, with the system's reason.
uint64_t FileSize(const std::string& path) { return InputFile(path).size(); }

// Reads length bytes at offset; the caller has checked them against the file's size.
std::string ReadBytes(const std::string& path, uint64_t offset, uint64_t length) {
    InputFile in(path);
    std::string bytes(static_cast<size_t>(length), '\0');
    if (length && in.Read(offset, &bytes[0], bytes.size()) != bytes.size())
        IoFailure("cannot read " + path + ": it ended early (was it changed meanwhile?)");
    return bytes;
}

std::string ReadWhole(const std::string& path, uint64_t limit, const char* what) {
    uint64_t size = FileSize(path);
    if (size > limit)
        Invalid(path + " is too large for " + what + " (" + std::to_string(size) + " bytes; at most " +
                std::to_string(limit) + ")");
    return ReadBytes(path, 0, size);
}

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

// A line break would start a line of its own in a settings file written from
// the package, other control characters would reach a terminal.
void CheckText(const std::string& text, size_t fieldSize, const std::string& what) {
    if (text.size() >= fieldSize)
        Invalid(what + " is " + std::to_string(text.size()) + " characters long; at most " +
                std::to_string(fieldSize - 1) + " fit");
    size_t at = FindControlCharacter(text);
    if (at != std::string::npos)
        Invalid(what + " holds " + (text[at] == '\n' || text[at] == '\r' ? "a line break" : "a control character") +
                " (" + ControlEscape(text[at]) + " at character " + std::to_string(at + 1) +
                "); texts are one line of printable characters");
}

void SetText(char* field, size_t fieldSize, const std::string& text, const std::string& what) {
    CheckText(text, fieldSize, what);
    memset(field, 0, fieldSize);
    text.copy(field, text.size());  // CheckText leaves room for the terminator
}

// A text given in UTF-8 (on the command line, or the output's name), stored
// in the code page the runtime reads it with; what that cannot hold is said.
void SetAnsiText(char* field, size_t fieldSize, const std::string& text, const std::string& what,
                 std::vector<std::string>& warnings) {
    AnsiText ansi = ToAnsi(text);
    if (ansi.replaced)
        warnings.push_back(what + " \"" + ShownText(text) + "\" holds characters that " + AnsiCodePageName() +
                           " cannot hold (the saver reads its texts in the ANSI code page); each is stored as '?'");
    SetText(field, fieldSize, ansi.bytes, what);
}

void SetBit(uint32_t& flags, uint32_t bit, bool on) { flags = on ? flags | bit : flags & ~bit; }

std::string KnownKeyList() {
    std::string list;
    for (const KeyName& key : KeyNames) list += std::string(list.empty() ? "" : ", ") + key.name;
    return list + ", a letter A to Z, a digit 0 to 9, or #code";
}

constexpr uint32_t kSettingsBits = External | ForceMaximize | RunPreview | TwoWaySound | ThreeWaySound | FolderProgram;
// The settings file's key for FolderProgram; only the packer reads it (a
// runtime without a package runs the single program beside it).
constexpr char kFolderKey[] = "Folder";
constexpr uint32_t kTimesinkBits = DisplayAds | Required | AdsFirst;
constexpr uint32_t kInteractiveBits = OnMouse | OnKey;

std::string FieldText(const char* field, size_t size) { return std::string(field, FieldTextLength(field, size)); }

// Why a text field of a trailer made elsewhere cannot be written to a
// settings file so that pack gives the same bytes again; empty when it can.
std::vector<std::string> FieldProblems(const char* field, size_t size, const char* name) {
    std::vector<std::string> problems;
    size_t length = FieldTextLength(field, size);
    std::string text(field, length);
    if (FindControlCharacter(text) != std::string::npos)
        problems.push_back(std::string(name) +
                           " holds control characters (shown escaped: \\xNN, and \\\\ for a backslash)");
    if (length == size)
        problems.push_back(std::string(name) + " fills its " + std::to_string(size) +
                           "-byte field without a terminating zero (at most " + std::to_string(size - 1) +
                           " characters are packed)");
    else if (std::any_of(field + length, field + size, [](char c) { return c != 0; }))
        problems.push_back(std::string(name) + " has bytes after its terminating zero, which are not packed again");
    return problems;
}

// Blanks or quotes at either end would be dropped when the value is read back.
std::string IniValue(const std::string& text) {
    if (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' || text.back() == '\t' ||
                          text.front() == '"' || text.front() == '\''))
        return "\"" + text + "\"";
    return text;
}

// A text as the settings file carries it: as it is, or escaped when it
// holds control characters (then listed as a problem and refused by pack).
std::string SettingsText(const char* field, size_t size) {
    std::string text = FieldText(field, size);
    return IniValue(FindControlCharacter(text) == std::string::npos ? text : EscapedText(text));
}

// Only ASCII without control characters, so the text is valid JSON as it
// reaches a terminal too: the dump escapes all but DEL itself.
std::string JsonText(const nlohmann::ordered_json& j) {
    std::string text = j.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    for (size_t at = text.find('\x7F'); at != std::string::npos; at = text.find('\x7F', at))
        text.replace(at, 1, "\\u007f");
    return text;
}

PackageLayout LayoutOf(const PackageTrailer& t, uint64_t fileSize) {
    PackageLayout layout;
    layout.fileSize = fileSize;
    layout.trailerOffset = fileSize - kTrailerSize;
    const uint64_t end = layout.trailerOffset;
    layout.runtimeSize = end;
    if (t.programOffset) {
        if (t.programOffset > end) layout.problems.push_back("programOffset lies past the trailer");
        else layout.runtimeSize = std::min<uint64_t>(layout.runtimeSize, t.programOffset);
        if (t.programEnd < t.programOffset) layout.problems.push_back("programEnd lies before programOffset");
        else if (t.programEnd > end) layout.problems.push_back("programEnd lies past the trailer");
        else if (t.programEnd == t.programOffset) layout.problems.push_back("the program is empty");
    }
    if (t.pictureOffset) {
        if (t.pictureOffset >= end) {
            layout.problems.push_back("pictureOffset lies past the trailer");
        } else {
            layout.runtimeSize = std::min<uint64_t>(layout.runtimeSize, t.pictureOffset);
            uint64_t next = end;
            if (t.programOffset > t.pictureOffset) next = std::min<uint64_t>(next, t.programOffset);
            layout.pictureSize = next - t.pictureOffset;
        }
    }
    layout.damaged = !layout.problems.empty();
    return layout;
}

}  // namespace

int32_t ParseKeyName(const std::string& name, const std::string& where) {
    size_t control = FindControlCharacter(name);
    if (control != std::string::npos)
        Invalid(where + ": key name \"" + ShownText(name) + "\" holds a control character (" +
                ControlEscape(name[control]) + ")");
    if (name.size() <= kMaxKeyNameLength)
        if (int code = KnownKeyCode(name.c_str())) return code;
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
        return static_cast<unsigned char>(ascii::Upper(name[0]));
    // Any code but 0 (no key): a package made elsewhere may carry negative ones.
    std::string digits = name.size() > 1 && name[0] == '#' ? name.substr(name[1] == '-' ? 2 : 1) : "";
    if (!digits.empty() && digits.size() <= 10 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        long long code = std::stoll(digits) * (name[1] == '-' ? -1 : 1);
        if (code != 0 && code >= INT32_MIN && code <= INT32_MAX) return static_cast<int32_t>(code);
    }
    Invalid(where + ": unknown key name \"" + name + "\"; known names: " + KnownKeyList());
}

std::string KeyText(int32_t code) {
    if (const char* name = KeyNameOf(code)) return name;
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return std::string(1, static_cast<char>(code));
    return "#" + std::to_string(code);
}

void ApplySettings(const std::string& iniText, const std::string& source, PackageTrailer& t) {
    IniFile ini = IniFile::Parse(iniText);
    if (auto why = ini.Get("Package", kNotRebuildableKey))
        Invalid(source + ": written from a package that pack cannot rebuild as it was" +
                (why->empty() ? std::string() : " (" + *why + ")") + "; correct what " +
                (why->empty() ? "its problem lines name" : "it names") + " and remove " + kNotRebuildableKey +
                " from [Package] to pack it");
    for (const TrailerFlagName& flag : kTrailerFlagNames) SetBit(t.*flag.flags, flag.bit, ini.GetInt(flag.section, flag.key) != 0);
    if (auto name = ini.Get("Timesink", "AppName")) SetText(t.appName, sizeof t.appName, *name, source + ": AppName");
    for (int i = 0; i < kTrailerKeyCount; ++i) {
        std::string key = "Key" + std::to_string(i + 1);
        auto value = ini.Get("Interactive", key);
        t.keys[i] = value && !value->empty() ? ParseKeyName(*value, source + ": " + key) : 0;
    }
    if (auto command = ini.Get("Execute", "Command"))
        SetText(t.executeCommand, sizeof t.executeCommand, *command, source + ": Execute Command");
    auto key = ini.Get("Execute", "Key");
    t.executeKey = key && !key->empty() ? ParseKeyName(*key, source + ": Execute Key") : 0;
}

uint64_t Pack(const PackOptions& o, std::vector<std::string>& warnings) {
    if (o.keys.size() > static_cast<size_t>(kTrailerKeyCount))
        throw PackError(ExitUsage, "at most 20 --key options fit");
    std::string runtimePath = o.runtime.empty() ? DefaultRuntime() : o.runtime;
    if (o.output.empty()) throw PackError(ExitUsage, "-o needs the name of the saver to write");

    // The author's files first: the output replaces none of them, nor
    // anything but a file.
    CheckReplaceable(o.output);
    RefuseOutputOverInputs(o.output,
                           {{"the runtime", runtimePath}, {"the program", o.program}, {"the picture", o.picture},
                            {"the settings file", o.settings}},
                           "choose another output");

    // Everything is checked before anything is written. Runtime and program
    // are copied block by block when the output is written; only their
    // headers are read here.
    uint64_t runtimeSize = FileSize(runtimePath);
    if (runtimeSize > kMaxOffset)
        Invalid(runtimePath + " is too large for a runtime (" + std::to_string(runtimeSize) + " bytes)");
    if (runtimeSize >= kTrailerSize) {
        std::string last = ReadBytes(runtimePath, runtimeSize - kTrailerSize, kTrailerSize);
        uint8_t bytes[kTrailerSize];
        memcpy(bytes, last.data(), kTrailerSize);
        PackageTrailer old;
        if (DecodeTrailer(bytes, old)) {
            if (!o.replace) Invalid(runtimePath + " already carries a package; use --replace to strip it");
            PackageLayout layout = LayoutOf(old, runtimeSize);
            if (!layout.problems.empty())
                Invalid(runtimePath + ": the old package is damaged (" + layout.problems.front() + ")");
            runtimeSize = layout.runtimeSize;
        }
    }
    FormatCheck runtimeCheck = CheckProgram(ReadProgramHead(runtimePath, runtimeSize));
    if (!runtimeCheck.ok || runtimeCheck.kind != ProgramKind::Gui)
        Invalid(runtimePath + " is not a runtime: " + (runtimeCheck.ok ? "a console program" : runtimeCheck.problem));

    std::optional<FolderListing> folder;
    std::string mainProgram = o.program;  // the file CheckProgram looks at
    std::error_code folderError;
    if (o.withFolder || !o.main.empty() || fs::is_directory(utf8::ToPath(o.program), folderError)) {
        if (o.withFolder && !o.main.empty()) throw PackError(ExitUsage, "--with-folder takes the program itself, not --main");
        if (!o.withFolder && o.main.empty())
            throw PackError(ExitUsage, o.program + " is a folder: --main names the program in it to start");
        std::string dir = o.withFolder ? utf8::FromPath(utf8::ToPath(o.program).parent_path()) : o.program;
        std::string main = o.withFolder ? utf8::FromPath(utf8::ToPath(o.program).filename()) : o.main;
        if (dir.empty()) dir = ".";
        folder = ListFolder(dir, main);
        for (const FolderFile& item : folder->items)
            if (item.name == folder->main) mainProgram = item.source;
    }
    uint64_t programSize = folder ? FolderZipSize(*folder) : FileSize(o.program);
    if (programSize > kMaxOffset)
        Invalid(o.program + " is too large for a package (" + std::to_string(programSize) + " bytes)");
    FormatCheck programCheck = CheckProgram(ReadProgramHead(mainProgram, FileSize(mainProgram)));
    if (!programCheck.ok) Invalid(mainProgram + " is " + programCheck.problem);
    if (programCheck.kind == ProgramKind::Console)
        warnings.push_back(mainProgram + " is a console program; the saver looks for a window of its own");

    std::string picture;
    if (!o.pictureFit.empty() && o.picture.empty()) throw PackError(ExitUsage, "--picture-fit needs --picture");
    if (!o.picture.empty()) {
        std::optional<PictureFit> fit;
        if (!o.pictureFit.empty() && !ParsePictureFit(o.pictureFit, fit.emplace()))
            throw PackError(ExitUsage, "--picture-fit takes WIDTHxHEIGHT, each 1 to 32768, such as 640x480 (not \"" +
                                           o.pictureFit + "\")");
        ImportedPicture imported = ImportPicture(ReadWhole(o.picture, kMaxPictureFileBytes, "a picture"), fit);
        if (!imported.ok) Invalid(o.picture + ": " + imported.problem);
        picture = std::move(imported.bytes);
        for (const std::string& note : imported.notes) warnings.push_back(o.picture + ": " + note);
    }

    PackageTrailer t;
    // An AppName the settings file gives, even an empty one, is kept: the
    // settings file unpack writes gives the package's own back.
    bool appNameGiven = false;
    if (!o.settings.empty()) {
        std::string text = ReadWhole(o.settings, 1 << 20, "a settings file");
        IniFile ini = IniFile::Parse(text);
        appNameGiven = ini.Get("Timesink", "AppName").has_value();
        ApplySettings(text, o.settings, t);
        if (ini.GetInt("Settings", kFolderKey) != 0 && !folder)
            Invalid(o.settings + ": Folder=1 is a folder program: pack it with --program FOLDER --main PROGRAM");
    }
    SetBit(t.settingsFlags, FolderProgram, folder.has_value());
    if (o.runPreview) t.settingsFlags |= RunPreview;
    if (o.forceMaximize) t.settingsFlags |= ForceMaximize;
    if (o.onKey) t.interactiveFlags |= OnKey;
    if (o.onMouse) t.interactiveFlags |= OnMouse;
    if (o.sound) {
        SetBit(t.settingsFlags, TwoWaySound, *o.sound == "two-way");
        SetBit(t.settingsFlags, ThreeWaySound, *o.sound == "three-way");
    }
    if (!o.keys.empty()) {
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

    // Runtime, picture, program, trailer, with no gaps.
    uint64_t pictureAt = runtimeSize;
    uint64_t programAt = pictureAt + picture.size();
    uint64_t programEnd = programAt + programSize;
    if (programAt > kMaxProgramOffset || programEnd > kMaxOffset - kTrailerSize)
        Invalid("the package would be " + std::to_string(programEnd + kTrailerSize) +
                " bytes; its offsets must fit in 32 bits (the program must start below 2 GB)");
    // The runtime reads a folder archive with signed 32-bit seeks.
    if (folder && programEnd > kMaxProgramOffset)
        Invalid("the package would be " + std::to_string(programEnd + kTrailerSize) +
                " bytes; a folder program must end below 2 GB");
    memcpy(t.magic, kTrailerMagic, sizeof t.magic);
    t.pictureOffset = picture.empty() ? 0 : static_cast<uint32_t>(pictureAt);
    t.programOffset = static_cast<uint32_t>(programAt);
    t.programEnd = static_cast<uint32_t>(programEnd);

    uint8_t bytes[kTrailerSize];
    EncodeTrailer(t, bytes);
    OutputFile out(o.output);
    out.CopyFrom(runtimePath, 0, runtimeSize);
    out.Write(picture);
    if (folder)
        WriteFolderZip(out, *folder);
    else
        out.CopyFrom(o.program, 0, programSize);
    out.Write(reinterpret_cast<const char*>(bytes), kTrailerSize);
    out.Commit();
    return programEnd + kTrailerSize;
}

PackageInfo ReadPackage(const std::string& file) {
    uint64_t size = FileSize(file);
    PackageInfo info;
    uint8_t bytes[kTrailerSize];
    if (size < kTrailerSize) throw PackError(ExitNoPackage, file + " has no package");
    std::string last = ReadBytes(file, size - kTrailerSize, kTrailerSize);
    memcpy(bytes, last.data(), kTrailerSize);
    if (!DecodeTrailer(bytes, info.trailer)) throw PackError(ExitNoPackage, file + " has no package");
    info.layout = LayoutOf(info.trailer, size);
    if (!info.trailer.programOffset) info.layout.problems.push_back("the package holds no program");
    for (auto problems : {FieldProblems(info.trailer.appName, kAppNameSize, "AppName"),
                          FieldProblems(info.trailer.executeCommand, kExecuteCommandSize, "Execute Command")})
        info.rebuildProblems.insert(info.rebuildProblems.end(), problems.begin(), problems.end());
    // Pack writes runtime, picture and program in this order without gaps.
    const PackageTrailer& t = info.trailer;
    const PackageLayout& l = info.layout;
    if ((t.settingsFlags & FolderProgram) && l.problems.empty() && t.programOffset) {
        try {
            info.folder = ReadFolderZip(file, t.programOffset, t.programEnd - t.programOffset);
        } catch (const PackError& e) {
            info.layout.problems.push_back(e.what());
            info.layout.damaged = true;
        }
    }
    uint64_t pictureAt = t.pictureOffset ? l.runtimeSize : 0, programAt = l.runtimeSize + l.pictureSize;
    if (l.problems.empty() && (t.pictureOffset != pictureAt || t.programOffset != programAt))
        info.rebuildProblems.push_back("its parts lie where pack does not put them (picture at " +
                                       std::to_string(t.pictureOffset) + ", program at " +
                                       std::to_string(t.programOffset) + "; packed again at " +
                                       std::to_string(pictureAt) + " and " + std::to_string(programAt) + ")");
    return info;
}

std::string FormatIni(const PackageInfo& info, const std::string& file) {
    const PackageTrailer& t = info.trailer;
    const PackageLayout& l = info.layout;
    std::ostringstream out;
    out << "; Package of " << ShownText(utf8::FromPath(utf8::ToPath(file).filename())) << "\n";
    out << "[Package]\n";
    out << "FileSize=" << l.fileSize << "\nTrailerOffset=" << l.trailerOffset << "\nRuntimeSize=" << l.runtimeSize
        << "\n";
    out << "PictureOffset=" << t.pictureOffset << "\nPictureSize=" << l.pictureSize << "\n";
    out << "ProgramOffset=" << t.programOffset << "\nProgramEnd=" << t.programEnd << "\nProgramSize="
        << (t.programEnd >= t.programOffset ? t.programEnd - t.programOffset : 0) << "\n";
    out << "SettingsFlags=" << t.settingsFlags << "\nTimesinkFlags=" << t.timesinkFlags
        << "\nInteractiveFlags=" << t.interactiveFlags << "\n";
    for (const std::string& problem : l.problems) out << "; problem: " << problem << "\n";
    if (!info.rebuildProblems.empty()) {
        std::string why;
        for (const std::string& problem : info.rebuildProblems) {
            out << "; problem: " << problem << "\n";
            why += (why.empty() ? "" : "; ") + problem;
        }
        out << kNotRebuildableKey << "=" << why << "\n";
    }

    const char* section = "";
    for (const TrailerFlagName& flag : kTrailerFlagNames) {
        if (strcmp(section, flag.section) != 0) {
            if (!strcmp(section, "Timesink")) out << "AppName=" << SettingsText(t.appName, kAppNameSize) << "\n";
            section = flag.section;
            out << "\n[" << section << "]\n";
        }
        out << flag.key << "=" << ((t.*flag.flags & flag.bit) ? 1 : 0) << "\n";
        if (flag.bit == ThreeWaySound && (t.settingsFlags & FolderProgram)) out << kFolderKey << "=1\n";
    }
    for (int i = 0; i < kTrailerKeyCount; ++i)
        if (t.keys[i]) out << "Key" << i + 1 << "=" << KeyText(t.keys[i]) << "\n";
    out << "\n[Execute]\n";
    out << "Command=" << SettingsText(t.executeCommand, kExecuteCommandSize) << "\n";
    out << "Key=" << (t.executeKey ? KeyText(t.executeKey) : "") << "\n";
    if (info.folder) {
        // The files as comments: pack reads them from the folder itself.
        out << "\n[Folder]\nMain=" << ShownText(info.folder->main) << "\n";
        for (const FolderFile& item : info.folder->items)
            out << "; " << (item.name.back() == '/' ? "folder" : std::to_string(item.size)) << " "
                << ShownText(item.name) << "\n";
    }
    return out.str();
}

std::string FormatJson(const PackageInfo& info, const std::string& file) {
    using nlohmann::ordered_json;
    const PackageTrailer& t = info.trailer;
    const PackageLayout& l = info.layout;
    auto flags = [&](uint32_t PackageTrailer::*word) {
        ordered_json object;
        object["value"] = t.*word;
        for (const TrailerFlagName& flag : kTrailerFlagNames)
            if (flag.flags == word) object[flag.key] = (t.*word & flag.bit) != 0;
        return object;
    };
    auto key = [](int32_t code) {
        ordered_json object;
        object["code"] = code;
        object["name"] = code ? ordered_json(KeyText(code)) : ordered_json(nullptr);
        return object;
    };
    ordered_json j;
    j["file"] = file;
    j["fileSize"] = l.fileSize;
    j["trailerOffset"] = l.trailerOffset;
    j["magic"] = std::string(t.magic, 4);
    j["settingsFlags"] = flags(&PackageTrailer::settingsFlags);
    j["pictureOffset"] = t.pictureOffset;
    j["pictureSize"] = l.pictureSize;
    j["programOffset"] = t.programOffset;
    j["programEnd"] = t.programEnd;
    j["programSize"] = t.programEnd >= t.programOffset ? t.programEnd - t.programOffset : 0;
    j["timesinkFlags"] = flags(&PackageTrailer::timesinkFlags);
    j["appName"] = FromAnsi(FieldText(t.appName, kAppNameSize));
    j["interactiveFlags"] = flags(&PackageTrailer::interactiveFlags);
    j["keys"] = ordered_json::array();
    for (int32_t code : t.keys) j["keys"].push_back(key(code));
    j["executeKey"] = key(t.executeKey);
    j["executeCommand"] = FromAnsi(FieldText(t.executeCommand, kExecuteCommandSize));
    if (info.folder) {
        ordered_json files = ordered_json::array();
        for (const FolderFile& item : info.folder->items) {
            ordered_json entry;
            entry["path"] = item.name;
            entry["size"] = item.size;
            entry["folder"] = item.name.back() == '/';
            files.push_back(entry);
        }
        j["folder"] = {{"main", info.folder->main}, {"files", files}};
    }
    j["problems"] = l.problems;
    for (const std::string& problem : info.rebuildProblems) j["problems"].push_back(problem);
    // The texts are read from the code page they are stored in, into the UTF-8 of JSON.
    return JsonText(j);
}

std::string FormatJsonError(const std::string& file, const PackError& error) {
    nlohmann::ordered_json j;
    j["file"] = file;
    j["error"] = error.what();
    j["exitCode"] = error.exitCode;
    return JsonText(j);
}

std::string Unpack(const std::string& file, const std::string& dir, std::vector<std::string>& warnings) {
    if (dir.empty()) throw PackError(ExitUsage, "-d needs the name of the folder to write into");
    PackageInfo info = ReadPackage(file);
    const PackageTrailer& t = info.trailer;
    const PackageLayout& l = info.layout;
    if (l.damaged) Invalid(file + ": damaged package: " + l.problems.front());
    if (!t.programOffset) Invalid(file + ": the package holds no program");
    if ((t.settingsFlags & ~kSettingsBits) || (t.timesinkFlags & ~kTimesinkBits) ||
        (t.interactiveFlags & ~kInteractiveBits))
        Invalid(file + ": the package sets flags that no setting names; it cannot be rebuilt");

    // Nothing is written before every part is known to replace no more than
    // a file, and not the saver being read.
    std::vector<std::string> names = {"runtime.scr", "program.exe", "package.ini"};
    if (t.pictureOffset) names.push_back("picture.bmp");
    for (const std::string& name : names) {
        std::string path = utf8::FromPath(utf8::ToPath(dir) / name);
        CheckReplaceable(path);
        RefuseOutputOverInputs(path, {{"the saver being unpacked", file}}, "unpack into another folder");
    }

    std::error_code error;
    fs::create_directories(utf8::ToPath(dir), error);
    if (error) IoFailure("cannot create " + dir + ": " + error.message());
    auto copy = [&](const std::string& name, uint64_t offset, uint64_t length) {
        std::string path = utf8::FromPath(utf8::ToPath(dir) / name);
        OutputFile out(path);
        out.CopyFrom(file, offset, length);
        out.Commit();
        return path;
    };
    std::string runtimePath = copy("runtime.scr", 0, l.runtimeSize);
    std::string programPath;
    if (info.folder) {
        programPath = utf8::FromPath(utf8::ToPath(dir) / "program");
        UnpackFolderZip(file, t.programOffset, *info.folder, programPath);
    } else {
        programPath = copy("program.exe", t.programOffset, t.programEnd - t.programOffset);
    }
    std::string picturePath;
    if (t.pictureOffset) picturePath = copy("picture.bmp", t.pictureOffset, l.pictureSize);
    std::string iniPath = utf8::FromPath(utf8::ToPath(dir) / "package.ini");
    {
        OutputFile out(iniPath);
        out.Write(FormatIni(info, file));
        out.Commit();
    }
    for (const std::string& problem : info.rebuildProblems)
        warnings.push_back(problem + "; package.ini says so, and pack refuses it until corrected");

    std::vector<std::pair<const char*, std::string>> arguments = {{"--runtime", runtimePath},
                                                                  {"--program", programPath}};
    if (info.folder) arguments.push_back({"--main", info.folder->main});
    if (!picturePath.empty()) arguments.push_back({"--picture", picturePath});
    arguments.push_back({"--settings", iniPath});
    arguments.push_back({"-o", file});
    std::string command = "scrkit pack";
    for (const auto& argument : arguments) {
        std::optional<std::string> quoted = ShellQuoted(argument.second);
        if (!quoted)
            return "wrote the parts to " + ShownText(dir) +
                   "; a file name holds characters the shell cannot be given safely, so no command line to "
                   "paste is shown: give the parts to scrkit pack with --runtime, --program, --picture and --settings";
        command += std::string(" ") + argument.first + " " + *quoted;
    }
    return command;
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

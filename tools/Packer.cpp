/*
 * Builds a package by joining a runtime, an optional picture, a program and a trailer that records
 * where they lie, and takes such a file apart again. Pack checks its inputs in memory, merges
 * settings and options into a PackageTrailer and then writes the parts in one go. ReadPackage goes
 * the other way: it decodes the trailer at the file's end and lets LayoutOf derive sizes and
 * problems, which FormatIni, FormatJson and Unpack use. ApplySettings reads back what FormatIni
 * writes, so the two must change together. Refused input and failed file access are thrown as
 * PackError with an exit code.
 */
#include "Packer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Formats.h"
#include "Ini.h"
#include "PictureImport.h"
#include "KeyNames.h"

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

// Being noreturn, this can end a function such as ParseKeyName that has no value to return.
[[noreturn]] void Invalid(const std::string& message) { throw PackError(ExitInvalid, message); }
[[noreturn]] void IoFailure(const std::string& message) { throw PackError(ExitIo, message); }

uint64_t FileSize(const std::string& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) IoFailure("cannot read " + path + ": no such file");
    uint64_t size = fs::file_size(path, error);
    if (error) IoFailure("cannot read " + path + ": " + error.message());
    return size;
}

// Reads length bytes at offset; the caller has checked them against the file's size.
std::string ReadBytes(const std::string& path, uint64_t offset, uint64_t length) {
    std::ifstream in(path, std::ios::binary);
    if (!in) IoFailure("cannot open " + path);
    std::string bytes(static_cast<size_t>(length), '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    // A short read fails the stream, so a file that has shrunk since its size was taken gives an
    // error and not a tail of zeros.
    if (length && !in.read(&bytes[0], static_cast<std::streamsize>(length))) IoFailure("cannot read " + path);
    return bytes;
}

std::string ReadWhole(const std::string& path, uint64_t limit) {
    uint64_t size = FileSize(path);
    // Tested before the read, so an oversized file costs no memory.
    if (size > limit) Invalid(path + " is too large for a package (" + std::to_string(size) + " bytes)");
    return ReadBytes(path, 0, size);
}

// Writes beside the target first, so a failure never leaves a broken file in its place.
void WriteFileAtomically(const std::string& path, const std::vector<const std::string*>& parts) {
    fs::path target(path);
    fs::path temp = target;
    temp += ".scrkit-tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) IoFailure("cannot write " + path);
        for (const std::string* part : parts) out.write(part->data(), static_cast<std::streamsize>(part->size()));
        // Closed by hand so that a failed last flush, as on a full disk, is noticed before the
        // rename replaces the target.
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temp, ignored);
            IoFailure("cannot write " + path);
        }
    }
    std::error_code error;
    fs::rename(temp, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        IoFailure("cannot write " + path + ": " + error.message());
    }
}

void CheckText(const std::string& text, size_t fieldSize, const std::string& what) {
    // A text as long as the field is refused too, because the last byte is kept for the
    // terminator: a 32-byte field takes 31 characters.
    if (text.size() >= fieldSize)
        Invalid(what + " is " + std::to_string(text.size()) + " characters long; at most " +
                std::to_string(fieldSize - 1) + " fit");
    if (text.find_first_of("\r\n") != std::string::npos || text.find('\0') != std::string::npos)
        Invalid(what + " holds a line break or a zero byte");
}

void SetText(char* field, size_t fieldSize, const std::string& text, const std::string& what) {
    CheckText(text, fieldSize, what);
    // The whole field is cleared, so a shorter text leaves nothing of a longer one set before, as
    // when an option overrides the settings file.
    memset(field, 0, fieldSize);
    text.copy(field, text.size());  // CheckText leaves room for the terminator
}

// Clears as well as sets, so a 0 in a settings file turns the flag off.
void SetBit(uint32_t& flags, uint32_t bit, bool on) { flags = on ? flags | bit : flags & ~bit; }

std::string KnownKeyList() {
    std::string list;
    for (const KeyName& key : KeyNames) list += std::string(list.empty() ? "" : ", ") + key.name;
    return list + ", a letter A to Z, a digit 0 to 9, or #code";
}

// The bits of each flag word that Unpack accepts; it refuses a package with others set. A new flag
// must be added here as well as in kTrailerFlagNames, or packages that use it cannot be unpacked.
constexpr uint32_t kSettingsBits = External | ForceMaximize | RunPreview | TwoWaySound | ThreeWaySound;
constexpr uint32_t kTimesinkBits = DisplayAds | Required | AdsFirst;
constexpr uint32_t kInteractiveBits = OnMouse | OnKey;

std::string FieldText(const char* field, size_t size) { return std::string(field, FieldTextLength(field, size)); }

// Blanks or quotes at either end would be dropped when the value is read back.
std::string IniValue(const std::string& text) {
    if (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' || text.back() == '\t' ||
                          text.front() == '"' || text.front() == '\''))
        return "\"" + text + "\"";
    return text;
}

// Works out the sizes that the trailer leaves implicit. fileSize must be at least kTrailerSize, or
// the subtraction wraps. An offset of 0 means the part is absent. Problems are collected, not
// thrown, so a damaged package can still be shown.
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
            // The trailer holds no picture length, so the picture runs to the program if that
            // follows it, or else to the trailer. With the picture at 6000 and the program at
            // 6090, runtimeSize is 6000 and pictureSize 90.
            uint64_t next = end;
            if (t.programOffset > t.pictureOffset) next = std::min<uint64_t>(next, t.programOffset);
            layout.pictureSize = next - t.pictureOffset;
        }
    }
    return layout;
}

}  // namespace

// Tries the named keys, then a lone letter or digit, then #code. Zero means no key in the trailer,
// so #0 is refused like an unknown name. where opens the message, to tell which setting or option
// was wrong.
int32_t ParseKeyName(const std::string& name, const std::string& where) {
    if (name.size() <= kMaxKeyNameLength)
        if (int code = KnownKeyCode(name.c_str())) return code;
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
        return std::toupper(static_cast<unsigned char>(name[0]));
    if (name.size() > 1 && name[0] == '#' && name.size() <= 11 &&
        std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // The length test leaves at most 10 digits, so stoll cannot overflow: 9999999999 is parsed
        // and then fails the range check.
        long long code = std::stoll(name.substr(1));
        if (code >= 1 && code <= 0x7FFFFFFF) return static_cast<int32_t>(code);
    }
    Invalid(where + ": unknown key name \"" + name + "\"; known names: " + KnownKeyList());
}

// Tries the same three forms in the same order as ParseKeyName, so that positive codes in
// package.ini can be read back: 65 gives A if it has no name of its own, and 300 likewise #300.
std::string KeyText(int32_t code) {
    if (const char* name = KeyNameOf(code)) return name;
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return std::string(1, static_cast<char>(code));
    return "#" + std::to_string(code);
}

// A text that is absent from the settings leaves its field as it was, but a key that is absent or
// empty becomes 0. source opens the error messages.
void ApplySettings(const std::string& iniText, const std::string& source, PackageTrailer& t) {
    IniFile ini = IniFile::Parse(iniText);
    // The member pointer in each table entry picks the flag word that the bit belongs to.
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

// Returns the size of the written file; warnings takes what is odd but does not stop the packing.
// The settings file is applied before the options, so an option wins. The output may be one of the
// input files, since they are in memory by the time it is written.
uint64_t Pack(const PackOptions& o, std::vector<std::string>& warnings) {
    if (o.keys.size() > static_cast<size_t>(kTrailerKeyCount))
        throw PackError(ExitUsage, "at most 20 --key options fit");
    std::string runtimePath = o.runtime.empty() ? DefaultRuntime() : o.runtime;

    // Everything is read and checked before anything is written.
    std::string runtime = ReadWhole(runtimePath, kMaxOffset);
    if (runtime.size() >= kTrailerSize) {
        uint8_t bytes[kTrailerSize];
        memcpy(bytes, runtime.data() + runtime.size() - kTrailerSize, kTrailerSize);
        PackageTrailer old;
        if (DecodeTrailer(bytes, old)) {
            // Without this test the old package would stay in the new file as part of its runtime.
            if (!o.replace) Invalid(runtimePath + " already carries a package; use --replace to strip it");
            PackageLayout layout = LayoutOf(old, runtime.size());
            if (!layout.problems.empty())
                Invalid(runtimePath + ": the old package is damaged (" + layout.problems.front() + ")");
            // Cutting here drops the old picture, program and trailer together; the check below
            // then judges what is left.
            runtime.resize(static_cast<size_t>(layout.runtimeSize));
        }
    }
    FormatCheck runtimeCheck = CheckProgram(runtime);
    if (!runtimeCheck.ok || runtimeCheck.kind != ProgramKind::Gui)
        Invalid(runtimePath + " is not a runtime: " + (runtimeCheck.ok ? "a console program" : runtimeCheck.problem));

    std::string program = ReadWhole(o.program, kMaxOffset);
    FormatCheck programCheck = CheckProgram(program);
    if (!programCheck.ok) Invalid(o.program + " is " + programCheck.problem);
    if (programCheck.kind == ProgramKind::Console)
        warnings.push_back(o.program + " is a console program; the saver looks for a window of its own");

    std::string picture;
    if (!o.pictureFit.empty() && o.picture.empty()) throw PackError(ExitUsage, "--picture-fit needs --picture");
    if (!o.picture.empty()) {
        std::optional<PictureFit> fit;
        // emplace runs only when the option was given, so fit stays empty otherwise, and
        // ParsePictureFit gets the new value to fill in place.
        if (!o.pictureFit.empty() && !ParsePictureFit(o.pictureFit, fit.emplace()))
            throw PackError(ExitUsage, "--picture-fit takes WIDTHxHEIGHT, each 1 to 32768, such as 640x480 (not \"" +
                                           o.pictureFit + "\")");
        ImportedPicture imported = ImportPicture(ReadWhole(o.picture, kMaxPictureFileBytes), fit);
        if (!imported.ok) Invalid(o.picture + ": " + imported.problem);
        picture = std::move(imported.bytes);
        for (const std::string& note : imported.notes) warnings.push_back(o.picture + ": " + note);
    }

    PackageTrailer t;
    if (!o.settings.empty()) ApplySettings(ReadWhole(o.settings, 1 << 20), o.settings, t);
    // These four options can only switch a flag on; without them the value from the settings file
    // stands.
    if (o.runPreview) t.settingsFlags |= RunPreview;
    if (o.forceMaximize) t.settingsFlags |= ForceMaximize;
    if (o.onKey) t.interactiveFlags |= OnKey;
    if (o.onMouse) t.interactiveFlags |= OnMouse;
    if (o.sound) {
        // Each call clears its bit unless the text matches, so the two sound modes are never both
        // set, and any other text clears both.
        SetBit(t.settingsFlags, TwoWaySound, *o.sound == "two-way");
        SetBit(t.settingsFlags, ThreeWaySound, *o.sound == "three-way");
    }
    if (!o.keys.empty()) {
        // The options replace the whole table: after two --key options the slots from the third on
        // become 0, even if the settings file filled them.
        for (int i = 0; i < kTrailerKeyCount; ++i)
            t.keys[i] = static_cast<size_t>(i) < o.keys.size() ? ParseKeyName(o.keys[i], "--key") : 0;
    }
    // An empty text removes a key that the settings file gave.
    if (o.executeKey) t.executeKey = o.executeKey->empty() ? 0 : ParseKeyName(*o.executeKey, "--execute-key");
    if (o.executeCommand) SetText(t.executeCommand, sizeof t.executeCommand, *o.executeCommand, "--execute-command");
    if (o.appName) SetText(t.appName, sizeof t.appName, *o.appName, "--app-name");
    // Comes after the settings and the option, so it fills in only a name that neither gave: an
    // output of Saver.scr gives Saver. A stem too long for the field stops the packing.
    if (!t.appName[0]) SetText(t.appName, sizeof t.appName, fs::path(o.output).stem().string(), "the output's name");
    if (t.executeKey && !t.executeCommand[0]) warnings.push_back("an Execute key without a command does nothing");

    // Runtime, picture, program, trailer, with no gaps.
    uint64_t pictureAt = runtime.size();
    // A runtime of 6000 bytes, a picture of 90 and a program of 20000 give offsets 6000 and 6090
    // and an end of 26090, where the trailer starts.
    uint64_t programAt = pictureAt + picture.size();
    uint64_t programEnd = programAt + program.size();
    // Must come before the casts below, which would cut larger values silently. The trailer's own
    // size is held back so that the whole file stays within the 32-bit limit.
    if (programAt > kMaxProgramOffset || programEnd > kMaxOffset - kTrailerSize)
        Invalid("the package would be " + std::to_string(programEnd + kTrailerSize) +
                " bytes; its offsets must fit in 32 bits (the program must start below 2 GB)");
    memcpy(t.magic, kTrailerMagic, sizeof t.magic);
    // Zero can mean no picture because a runtime that passed CheckProgram is never empty, so no
    // picture can start there.
    t.pictureOffset = picture.empty() ? 0 : static_cast<uint32_t>(pictureAt);
    t.programOffset = static_cast<uint32_t>(programAt);
    t.programEnd = static_cast<uint32_t>(programEnd);

    uint8_t bytes[kTrailerSize];
    EncodeTrailer(t, bytes);
    std::string trailer(reinterpret_cast<const char*>(bytes), kTrailerSize);
    WriteFileAtomically(o.output, {&runtime, &picture, &program, &trailer});
    return programEnd + kTrailerSize;
}

// A file without a trailer ends in ExitNoPackage, while a damaged package is returned with its
// problems listed, for the caller to judge.
PackageInfo ReadPackage(const std::string& file) {
    uint64_t size = FileSize(file);
    PackageInfo info;
    uint8_t bytes[kTrailerSize];
    // Must come before the subtraction below, which would wrap for a shorter file.
    if (size < kTrailerSize) throw PackError(ExitNoPackage, file + " has no package");
    std::string last = ReadBytes(file, size - kTrailerSize, kTrailerSize);
    memcpy(bytes, last.data(), kTrailerSize);
    if (!DecodeTrailer(bytes, info.trailer)) throw PackError(ExitNoPackage, file + " has no package");
    info.layout = LayoutOf(info.trailer, size);
    // Added here and not in LayoutOf, so Pack can still strip an old package that has no program.
    // Unpack compares this text, so the two must stay alike.
    if (!info.trailer.programOffset) info.layout.problems.push_back("the package holds no program");
    return info;
}

std::string FormatIni(const PackageInfo& info, const std::string& file) {
    const PackageTrailer& t = info.trailer;
    const PackageLayout& l = info.layout;
    std::ostringstream out;
    out << "; Package of " << fs::path(file).filename().string() << "\n";
    out << "[Package]\n";
    out << "FileSize=" << l.fileSize << "\nTrailerOffset=" << l.trailerOffset << "\nRuntimeSize=" << l.runtimeSize
        << "\n";
    out << "PictureOffset=" << t.pictureOffset << "\nPictureSize=" << l.pictureSize << "\n";
    // A damaged trailer may put the end before the start; 0 is shown then, as the unsigned
    // difference would wrap.
    out << "ProgramOffset=" << t.programOffset << "\nProgramEnd=" << t.programEnd << "\nProgramSize="
        << (t.programEnd >= t.programOffset ? t.programEnd - t.programOffset : 0) << "\n";
    out << "SettingsFlags=" << t.settingsFlags << "\nTimesinkFlags=" << t.timesinkFlags
        << "\nInteractiveFlags=" << t.interactiveFlags << "\n";
    for (const std::string& problem : l.problems) out << "; problem: " << problem << "\n";

    // The loop needs kTrailerFlagNames grouped by section. AppName is written on leaving Timesink,
    // so another section must follow that one, and Interactive must come last, since the Key lines
    // after the loop belong to it.
    const char* section = "";
    for (const TrailerFlagName& flag : kTrailerFlagNames) {
        if (strcmp(section, flag.section) != 0) {
            if (!strcmp(section, "Timesink")) out << "AppName=" << IniValue(FieldText(t.appName, kAppNameSize)) << "\n";
            section = flag.section;
            out << "\n[" << section << "]\n";
        }
        out << flag.key << "=" << ((t.*flag.flags & flag.bit) ? 1 : 0) << "\n";
    }
    // Empty slots are left out but the numbering is kept: if only the third slot is filled, the
    // one line is Key3, and ApplySettings sets the others to 0.
    for (int i = 0; i < kTrailerKeyCount; ++i)
        if (t.keys[i]) out << "Key" << i + 1 << "=" << KeyText(t.keys[i]) << "\n";
    out << "\n[Execute]\n";
    out << "Command=" << IniValue(FieldText(t.executeCommand, kExecuteCommandSize)) << "\n";
    out << "Key=" << (t.executeKey ? KeyText(t.executeKey) : "") << "\n";
    return out.str();
}

std::string FormatJson(const PackageInfo& info, const std::string& file) {
    using nlohmann::ordered_json;
    const PackageTrailer& t = info.trailer;
    const PackageLayout& l = info.layout;
    // The raw word goes out beside the named flags, so bits without a name can still be seen.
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
        // An empty slot keeps its place in the list, with null for its name.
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
    j["appName"] = FieldText(t.appName, kAppNameSize);
    j["interactiveFlags"] = flags(&PackageTrailer::interactiveFlags);
    j["keys"] = ordered_json::array();
    for (int32_t code : t.keys) j["keys"].push_back(key(code));
    j["executeKey"] = key(t.executeKey);
    j["executeCommand"] = FieldText(t.executeCommand, kExecuteCommandSize);
    j["problems"] = l.problems;
    // Texts are in the system's code page; bytes that are not UTF-8 are replaced.
    return j.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

// Writes the parts into dir and returns the command that packs them again, over file itself when
// output is empty. The package is checked before the folder is made, so a refused one leaves
// nothing behind.
std::string Unpack(const std::string& file, const std::string& dir, const std::string& output) {
    PackageInfo info = ReadPackage(file);
    const PackageTrailer& t = info.trailer;
    const PackageLayout& l = info.layout;
    for (const std::string& problem : l.problems)
        if (problem != "the package holds no program") Invalid(file + ": damaged package: " + problem);
    if (!t.programOffset) Invalid(file + ": the package holds no program");
    if ((t.settingsFlags & ~kSettingsBits) || (t.timesinkFlags & ~kTimesinkBits) ||
        (t.interactiveFlags & ~kInteractiveBits))
        Invalid(file + ": the package sets flags that no setting names; it cannot be rebuilt");

    std::error_code error;
    fs::create_directories(dir, error);
    if (error) IoFailure("cannot create " + dir + ": " + error.message());
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::string path = (fs::path(dir) / name).string();
        WriteFileAtomically(path, {&bytes});
        return path;
    };
    std::string runtimePath = write("runtime.scr", ReadBytes(file, 0, l.runtimeSize));
    // With no problems listed, programEnd lies after programOffset and not past the trailer, so
    // the length cannot wrap and the read stays inside the file.
    std::string programPath = write("program.exe", ReadBytes(file, t.programOffset, t.programEnd - t.programOffset));
    std::string picturePath;
    if (t.pictureOffset) picturePath = write("picture.bmp", ReadBytes(file, t.pictureOffset, l.pictureSize));
    std::string iniPath = write("package.ini", FormatIni(info, file));

    auto quote = [](const std::string& s) { return "\"" + s + "\""; };
    std::string command = "scrkit pack --runtime " + quote(runtimePath) + " --program " + quote(programPath);
    if (!picturePath.empty()) command += " --picture " + quote(picturePath);
    command += " --settings " + quote(iniPath) + " -o " + quote(output.empty() ? file : output);
    return command;
}

// Looks beside the running packer, so the working directory does not matter. If the packer's own
// path cannot be had, the bare name is returned, which is then looked up in the working directory.
std::string DefaultRuntime() {
#ifdef _WIN32
    char self[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    // A path that does not fit is cut and reported with the full buffer length, so that value
    // counts as a failure.
    if (length == 0 || length >= MAX_PATH) return "scrkit.scr";
    return (fs::path(self).parent_path() / "scrkit.scr").string();
#else
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return "scrkit.scr";
    return (self.parent_path() / "scrkit.scr").string();
#endif
}

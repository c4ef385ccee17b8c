// A saver taken apart into the files pack makes it from again.
#include <filesystem>

#include "FileChecks.h"
#include "OutputFile.h"
#include "PackParts.h"
#include "Packer.h"
#include "Signature.h"
#include "Texts.h"
#include "Unicode.h"

namespace fs = std::filesystem;

namespace {

// The bits a settings file can name, by the field they are in; the folder
// and monitor bits come from pack's own options.
uint32_t NamedBits(uint32_t PackageTrailer::*field) {
    uint32_t bits = field == &PackageTrailer::settingsFlags ? FolderProgram | kMonitorBits : 0;
    for (const TrailerFlagName& flag : kTrailerFlagNames)
        if (flag.flags == field) bits |= flag.bit;
    return bits;
}

// Refuses a package whose parts cannot be cut out, or that pack could not
// make again from them.
void CheckUnpackable(const PackageInfo& info, const std::string& file) {
    const PackageTrailer& t = info.trailer;
    const PackageLayout& l = info.layout;
    if (l.damaged) Invalid(file + ": damaged package: " + l.problems.front());
    if (!t.programOffset) Invalid(file + ": the package holds no program");
    bool unnamed = false;
    for (uint32_t PackageTrailer::*field :
         {&PackageTrailer::settingsFlags, &PackageTrailer::timesinkFlags, &PackageTrailer::interactiveFlags})
        unnamed = unnamed || (t.*field & ~NamedBits(field));
    if (unnamed || MonitorName(t.settingsFlags).empty())
        Invalid(file + ": the package sets flags that no setting names; it cannot be rebuilt");
}

// Nothing is written before every part is known to replace no more than
// a file, and not the saver being read.
void CheckUnpackTargets(const PackageInfo& info, const std::string& file, const std::string& dir) {
    std::vector<std::string> names = {"runtime.scr", "program.exe", "package.ini"};
    if (info.trailer.pictureOffset) names.push_back("picture.bmp");
    for (const std::string& name : names) {
        std::string path = utf8::FromPath(utf8::ToPath(dir) / name);
        CheckReplaceable(path);
        RefuseOutputOverInputs(path, {{"the saver being unpacked", file}}, "unpack into another folder");
    }
}

std::string CopyPart(const std::string& file, const std::string& dir, const std::string& name, uint64_t offset,
                     uint64_t length) {
    std::string path = utf8::FromPath(utf8::ToPath(dir) / name);
    OutputFile out(path);
    out.CopyFrom(file, offset, length);
    out.Commit();
    return path;
}

std::string WriteSettingsFile(const PackageInfo& info, const std::string& file, const std::string& dir) {
    std::string path = utf8::FromPath(utf8::ToPath(dir) / "package.ini");
    OutputFile out(path);
    out.Write(FormatIni(info, file));
    out.Commit();
    return path;
}

// The pack command that writes file again from its parts, quoted for the
// shell; where no quoting is safe, a line saying so.
std::string RebuildCommand(const UnpackedSaver& parts, const std::string& file, const std::string& dir) {
    std::vector<std::pair<const char*, std::string>> arguments = {{"--runtime", parts.runtime},
                                                                  {"--program", parts.program}};
    if (!parts.main.empty()) arguments.push_back({"--main", parts.main});
    if (!parts.picture.empty()) arguments.push_back({"--picture", parts.picture});
    arguments.push_back({"--settings", parts.settings});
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

}  // namespace

UnpackedSaver UnpackParts(const std::string& file, const std::string& dir, std::vector<std::string>& warnings) {
    if (dir.empty()) throw PackError(ExitUsage, "-d needs the name of the folder to write into");
    UnpackedSaver parts;
    parts.info = ReadPackage(file);
    const PackageInfo& info = parts.info;
    const PackageTrailer& t = info.trailer;
    CheckUnpackable(info, file);
    CheckUnpackTargets(info, file, dir);

    std::error_code error;
    fs::create_directories(utf8::ToPath(dir), error);
    if (error) IoFailure("cannot create " + dir + ": " + error.message());
    parts.runtime = utf8::FromPath(utf8::ToPath(dir) / "runtime.scr");
    WriteUnsignedRuntime(parts.runtime, file, info.layout.runtimeSize, info.end, warnings);
    if (info.folder) {
        parts.program = utf8::FromPath(utf8::ToPath(dir) / "program");
        parts.main = info.folder->main;
        UnpackFolderZip(file, t.programOffset, *info.folder, parts.program);
    } else {
        parts.program = CopyPart(file, dir, "program.exe", t.programOffset, t.programEnd - t.programOffset);
    }
    if (t.pictureOffset) parts.picture = CopyPart(file, dir, "picture.bmp", t.pictureOffset, info.layout.pictureSize);
    parts.settings = WriteSettingsFile(info, file, dir);
    for (const std::string& problem : info.rebuildProblems)
        warnings.push_back(problem + "; package.ini says so, and pack refuses it until corrected");
    return parts;
}

std::string Unpack(const std::string& file, const std::string& dir, std::vector<std::string>& warnings) {
    UnpackedSaver parts = UnpackParts(file, dir, warnings);
    return RebuildCommand(parts, file, dir);
}

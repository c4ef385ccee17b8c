// A package shown as text: the settings file inspect prints and unpack
// writes, and the JSON of inspect --json.
#include <cstring>
#include <sstream>

#include <nlohmann/json.hpp>

#include "PackParts.h"
#include "Packer.h"
#include "Signature.h"
#include "Texts.h"
#include "Unicode.h"

namespace {

std::string FieldText(const char* field, size_t size) { return std::string(field, FieldTextLength(field, size)); }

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

}  // namespace

std::string FormatIni(const PackageInfo& info, const std::string& file) {
    const PackageTrailer& t = info.trailer;
    const PackageLayout& l = info.layout;
    std::ostringstream out;
    out << "; Package of " << ShownText(utf8::FromPath(utf8::ToPath(file).filename())) << "\n";
    out << "[Package]\n";
    out << "FileSize=" << l.fileSize << "\nTrailerOffset=" << l.trailerOffset << "\nRuntimeSize=" << l.runtimeSize
        << "\n";
    out << SignatureIniLines(info.end);
    out << "PictureOffset=" << t.pictureOffset << "\nPictureSize=" << l.pictureSize << "\n";
    out << "ProgramOffset=" << t.programOffset << "\nProgramEnd=" << t.programEnd
        << "\nProgramSize=" << (t.programEnd >= t.programOffset ? t.programEnd - t.programOffset : 0) << "\n";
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
        if (flag.bit == ThreeWaySound) {
            std::string monitors = MonitorName(t.settingsFlags);
            if (monitors.empty()) out << "; problem: both monitor bits are set, which no choice sets\n";
            out << kMonitorsKey << "=" << monitors << "\n";
        }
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
    j["signature"] = SignatureJson(info.end);
    j["magic"] = std::string(t.magic, 4);
    j["settingsFlags"] = flags(&PackageTrailer::settingsFlags);
    std::string monitors = MonitorName(t.settingsFlags);
    j["monitors"] = monitors.empty() ? ordered_json(nullptr) : ordered_json(monitors);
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

// The package's settings as a settings file and as key names: what pack
// reads from --settings and what unpack writes back.
#include <algorithm>
#include <cctype>

#include "Ascii.h"
#include "Ini.h"
#include "KeyNames.h"
#include "PackParts.h"
#include "Packer.h"
#include "Texts.h"

namespace {

constexpr size_t kMaxKeyNameLength = 31;  // the runtime reads key names into 32 characters

std::string KnownKeyList() {
    std::string list;
    for (const KeyName& key : KeyNames) list += std::string(list.empty() ? "" : ", ") + key.name;
    return list + ", a letter A to Z, a digit 0 to 9, or #code";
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

namespace {
constexpr struct {
    const char* name;
    uint32_t bits;
} kMonitorChoices[] = {{"primary", 0}, {"span", MonitorsSpan}, {"each", MonitorsEach}};
}  // namespace

uint32_t MonitorBits(const std::string& name, const std::string& where) {
    for (const auto& choice : kMonitorChoices)
        if (SameText(name, choice.name)) return choice.bits;
    Invalid(where + ": \"" + name + "\" is no monitor choice; give primary, span or each");
}

std::string MonitorName(uint32_t settingsFlags) {
    for (const auto& choice : kMonitorChoices)
        if ((settingsFlags & kMonitorBits) == choice.bits) return choice.name;
    return "";
}

void ApplySettings(const std::string& iniText, const std::string& source, PackageTrailer& t) {
    IniFile ini = IniFile::Parse(iniText);
    if (auto why = ini.Get("Package", kNotRebuildableKey))
        Invalid(source + ": written from a package that pack cannot rebuild as it was" +
                (why->empty() ? std::string() : " (" + *why + ")") + "; correct what " +
                (why->empty() ? "its problem lines name" : "it names") + " and remove " + kNotRebuildableKey +
                " from [Package] to pack it");
    for (const TrailerFlagName& flag : kTrailerFlagNames)
        SetBit(t.*flag.flags, flag.bit, ini.GetInt(flag.section, flag.key) != 0);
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
    auto monitors = ini.Get("Settings", kMonitorsKey);
    t.settingsFlags = (t.settingsFlags & ~kMonitorBits) |
                      (monitors && !monitors->empty() ? MonitorBits(*monitors, source + ": Monitors") : 0);
}

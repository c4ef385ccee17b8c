#include "Ini.h"

#include <climits>
#include <cstdlib>

#include "Ascii.h"

namespace {

// Leading digits as an int, 0 without any; beyond int's range the nearest end,
// where atoi's result would be undefined.
int ToInt(const std::string& text) {
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

std::string Key(const std::string& section, const std::string& key) { return FoldCase(section + "\n" + key); }

}  // namespace

std::string FoldCase(std::string text) {
    for (char& c : text) c = ascii::Lower(c);
    return text;
}

bool SameText(const std::string& a, const std::string& b) { return FoldCase(a) == FoldCase(b); }

IniFile IniFile::Parse(const std::string& text) {
    IniFile ini;
    std::string section;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            section = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            continue;
        }
        size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string value = Trim(line.substr(equals + 1));
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        ini.values_.emplace(Key(section, Trim(line.substr(0, equals))), value);
    }
    return ini;
}

std::optional<std::string> IniFile::Get(const std::string& section, const std::string& key) const {
    auto found = values_.find(Key(section, key));
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

int IniFile::GetInt(const std::string& section, const std::string& key) const {
    auto value = Get(section, key);
    return value ? ToInt(*value) : 0;
}

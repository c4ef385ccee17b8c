#pragma once
// Reads INI text by the rules the runtime's private-profile functions apply,
// so that one settings file means the same to the packer and the runtime:
// section and key names without regard to case, blanks around names and
// values dropped, one pair of enclosing quotes removed, the first entry wins,
// lines starting with ';' and lines without '=' ignored.
#include <map>
#include <optional>
#include <string>

class IniFile {
public:
    static IniFile Parse(const std::string& text);

    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    // Leading decimal number as GetPrivateProfileIntA reads it; 0 when missing.
    int GetInt(const std::string& section, const std::string& key) const;

private:
    std::map<std::string, std::string> values_;  // "section\nkey" folded to lower case
};

// ASCII upper/lower folding, as the runtime compares names.
std::string FoldCase(std::string text);
bool SameText(const std::string& a, const std::string& b);

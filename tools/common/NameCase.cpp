#include "NameCase.h"

#include <algorithm>
#include <map>

#include "Unicode.h"

namespace name_case {

namespace {

struct CaseRange {
    uint16_t first, last;
    uint8_t step;
    int32_t delta;
};

const CaseRange kRanges[] = {
#include "CaseTable.inc"
};

// The UTF-16 units of a UTF-8 text; what is not UTF-8 becomes U+FFFD.
std::u16string Utf16Of(const std::string& text) {
    std::u16string out;
    for (size_t i = 0, length = 1; i < text.size(); i += length) {
        char32_t point = utf8::DecodeUtf8(text, i, length);
        if (point == static_cast<char32_t>(-1)) point = 0xFFFD;
        if (point >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(point));
        }
    }
    return out;
}

// The characters Windows puts into no 8.3 name.
bool OutsideShortNames(char c) {
    return static_cast<uint8_t>(c) >= 0x80 || c == ' ' || c == '+' || c == ',' || c == ';' || c == '=' || c == '[' ||
           c == ']';
}

// The part of a path without a folder's trailing '/', split at '/'.
std::vector<std::string> Parts(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        if (i > start) parts.push_back(path.substr(start, i - start));
        start = i + 1;
    }
    return parts;
}

// After the last dot of the name; empty without one.
std::string Extension(const std::string& name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace

uint16_t Fold(uint16_t c) {
    const CaseRange* end = kRanges + sizeof kRanges / sizeof kRanges[0];
    const CaseRange* range =
        std::upper_bound(kRanges, end, c, [](uint16_t unit, const CaseRange& r) { return unit < r.first; });
    if (range == kRanges) return c;
    --range;
    if (c > range->last || (c - range->first) % range->step != 0) return c;
    return static_cast<uint16_t>(c + range->delta);
}

std::u16string Folded(const std::string& utf8) {
    std::u16string units = Utf16Of(utf8);
    for (char16_t& c : units) c = static_cast<char16_t>(Fold(static_cast<uint16_t>(c)));
    return units;
}

bool LooksLikeShortAlias(const std::string& name) {
    if (GetsShortAlias(name)) return false;
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    size_t tilde = base.rfind('~');
    if (tilde == std::string::npos || tilde == 0 || tilde + 1 == base.size()) return false;
    return std::all_of(base.begin() + static_cast<long>(tilde) + 1, base.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

bool GetsShortAlias(const std::string& name) {
    size_t dot = name.find('.');
    if (dot != std::string::npos && name.find('.', dot + 1) != std::string::npos) return true;
    size_t base = dot == std::string::npos ? name.size() : dot;
    size_t extension = dot == std::string::npos ? 0 : name.size() - dot - 1;
    return base == 0 || base > 8 || extension > 3 || std::any_of(name.begin(), name.end(), OutsideShortNames);
}

std::optional<Collision> FindCollision(const std::vector<std::string>& names) {
    // Each entry by its folded path (a folder's without its '/').
    std::map<std::u16string, size_t> seen;
    std::vector<std::u16string> keys(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        std::string name = names[i];
        if (!name.empty() && name.back() == '/') name.pop_back();
        keys[i] = Folded(name);
        auto [at, added] = seen.emplace(keys[i], i);
        if (!added) return Collision{Clash::SameName, at->second, i};
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const std::u16string& key = keys[i];
        for (size_t at = 0; at < key.size(); ++at) {
            if (key[at] != u'/') continue;
            auto found = seen.find(key.substr(0, at));
            if (found != seen.end() && names[found->second].back() != '/') {
                // A folder made for this entry's path is a folder entry or made implicitly: a file there clashes.
                return Collision{Clash::UnderFile, found->second, i};
            }
        }
    }
    // A name of the form Windows gives a long name as its short one, beside
    // a long name in the same folder with its extension: which of the two
    // gets "~1" depends on the order they are written in. Every folder on
    // the entries' paths counts, whether an entry or made for one.
    struct Named {
        std::string folder, name;
        size_t entry;
    };
    std::vector<Named> all;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string folder;
        for (const std::string& part : Parts(names[i])) {
            all.push_back({folder, part, i});
            folder += part + "/";
        }
    }
    auto extensionKey = [](const Named& n, std::string extension) {
        extension.erase(std::remove_if(extension.begin(), extension.end(), OutsideShortNames), extension.end());
        return Folded(n.folder + "|" + extension.substr(0, 3));
    };
    std::map<std::u16string, size_t> longNames;  // folder and extension, folded
    for (const Named& n : all)
        if (GetsShortAlias(n.name)) longNames.emplace(extensionKey(n, Extension(n.name)), n.entry);
    for (const Named& n : all) {
        if (!LooksLikeShortAlias(n.name)) continue;
        auto found = longNames.find(extensionKey(n, Extension(n.name)));
        if (found != longNames.end()) return Collision{Clash::ShortAlias, found->second, n.entry};
    }
    return std::nullopt;
}

}  // namespace name_case

#pragma once
// Names as Windows compares them: without case, unit by unit of UTF-16, each
// letter as its upper case (the same table on Linux and Windows, so that
// both packers refuse the same folders), and with the short 8.3 names it
// gives long ones on volumes that make them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace name_case {

// The unit Windows compares c as when case does not count.
uint16_t Fold(uint16_t c);
// A UTF-8 name with each UTF-16 unit folded, as UTF-16 (invalid UTF-8 as
// U+FFFD): two names are one for Windows when these are equal.
std::u16string Folded(const std::string& utf8);

// Whether name (one part of a path, no '/') has the form of a short name
// Windows makes for a long one: an 8.3 name whose base ends in '~' and digits.
bool LooksLikeShortAlias(const std::string& name);
// Whether Windows gives name (one part) a short name of its own: it is no
// valid 8.3 name (too long, several dots, blanks, characters 8.3 lacks).
bool GetsShortAlias(const std::string& name);

// Two entries of a folder program (paths with '/', a folder's ending in '/')
// that Windows cannot hold side by side; first and second index them.
enum class Clash { SameName, UnderFile, ShortAlias };
struct Collision {
    Clash kind;
    size_t first, second;  // second is the entry refused
};
std::optional<Collision> FindCollision(const std::vector<std::string>& names);

}  // namespace name_case

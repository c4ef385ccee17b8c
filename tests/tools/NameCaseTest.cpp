// Names as Windows compares them, from the packer's own table: the same on
// Linux and Windows (this test runs on both), so that both packers refuse
// the same folders, and what they refuse is what the runtime cannot write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NameCase.h"

namespace {

TEST(NameCase, LettersFoldAsTheFileSystemFoldsThem) {
    const struct {
        char16_t unit, folded;
    } rows[] = {
        {u'a', u'A'},
        {u'Z', u'Z'},
        {u'1', u'1'},
        {u'~', u'~'},
        {u'\u00E9', u'\u00C9'},  // é É
        {u'\u00FF', u'\u0178'},  // ÿ Ÿ
        {u'\u00DF', u'\u00DF'},  // ß has no upper case of one letter
        {u'\u03C3', u'\u03A3'},  // σ Σ
        {u'\u03C2', u'\u03A3'},  // final ς Σ
        {u'\u0430', u'\u0410'},  // а А
        {u'\u0452', u'\u0402'},  // ђ Ђ
        {u'\u01C6', u'\u01C4'},  // ǆ Ǆ
        {u'\u0101', u'\u0100'},  // ā Ā, every second letter of Latin Extended-A
        {u'\u0100', u'\u0100'},
        {u'\u1F80', u'\u1F88'},  // ᾀ ᾈ, whose full upper case is two letters
        {u'\uFF41', u'\uFF21'},  // fullwidth ａ Ａ
        {u'\u3042', u'\u3042'},  // あ has no case
        {static_cast<char16_t>(0xD801), static_cast<char16_t>(0xD801)},  // a surrogate stays
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.unit));
        EXPECT_EQ(row.folded, name_case::Fold(row.unit));
    }
    EXPECT_EQ(name_case::Folded("bin/Caf\xC3\xA9.txt"), name_case::Folded("BIN/CAF\xC3\x89.TXT"));
    EXPECT_NE(name_case::Folded("stra\xC3\x9F"
                                "e"),
              name_case::Folded("STRASSE"))
        << "Windows keeps them apart";
    EXPECT_EQ(name_case::Folded("\xF0\x90\x90\xA8"), name_case::Folded("\xF0\x90\x90\xA8")) << "beyond the BMP, as is";
}

TEST(NameCase, ShortNamesOfLongNamesAreKnown) {
    const struct {
        const char* name;
        bool getsAlias, looksLikeAlias;
    } rows[] = {
        {"README.TXT", false, false},  {"readme.txt", false, false},  {"longfilename.txt", true, false},
        {"a.b.c", true, false},        {"my file.txt", true, false},  {"notes.text", true, false},
        {"LONGFI~1.TXT", false, true}, {"LO1B2C~1.TXT", false, true}, {"LONGF~12", false, true},
        {"~1.TXT", false, false},      {"LONGFI~.TXT", false, false}, {"Caf\xC3\xA9.txt", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.getsAlias, name_case::GetsShortAlias(row.name));
        EXPECT_EQ(row.looksLikeAlias, name_case::LooksLikeShortAlias(row.name));
    }
}

TEST(NameCase, EntriesWindowsCannotHoldSideBySideAreFound) {
    using name_case::Clash;
    const struct {
        const char* what;
        std::vector<std::string> names;
        bool found;
        Clash kind;
        size_t first, second;
    } rows[] = {
        {"a folder as it is", {"Game.exe", "data/", "data/a.txt", "LONGFI~1.TXT"}, false, Clash::SameName, 0, 0},
        {"case beyond ASCII", {"Game.exe", "bin/Caf\xC3\xA9.txt", "bin/CAF\xC3\x89.txt"}, true, Clash::SameName, 1, 2},
        {"Greek", {"\xCF\x83.txt", "\xCE\xA3.TXT"}, true, Clash::SameName, 0, 1},
        {"a folder and a file", {"Data/", "data"}, true, Clash::SameName, 0, 1},
        {"below a file in other case", {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89/x.txt"}, true, Clash::UnderFile, 0, 1},
        {"an 8.3 alias beside a long name", {"longfilename.txt", "LONGFI~1.TXT"}, true, Clash::ShortAlias, 0, 1},
        {"an alias of another number, in lower case",
         {"longfilename.txt", "longfi~7.txt"},
         true,
         Clash::ShortAlias,
         0,
         1},
        {"an alias of a folder on the way", {"program files/a.txt", "PROGRA~1/b.txt"}, true, Clash::ShortAlias, 0, 1},
        {"an alias with another extension", {"longfilename.txt", "LONGFI~1.DAT"}, false, Clash::SameName, 0, 0},
        {"an alias in another folder", {"a/longfilename.txt", "b/LONGFI~1.TXT"}, false, Clash::SameName, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto clash = name_case::FindCollision(row.names);
        ASSERT_EQ(row.found, clash.has_value());
        if (!clash) continue;
        EXPECT_EQ(row.kind, clash->kind);
        EXPECT_EQ(row.first, clash->first);
        EXPECT_EQ(row.second, clash->second);
    }
}

}  // namespace

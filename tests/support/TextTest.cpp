// Bounded text and path joining: nothing is written past a buffer, and a
// result that does not fit is refused whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PathText.h"
#include "Text.h"

namespace {

TEST(Text, CopyCutsAndTerminatesInsideTheBuffer) {
    char buffer[8];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(str::Copy(buffer, 5, "abcdefgh"));
    EXPECT_STREQ("abcd", buffer);
    EXPECT_EQ('x', buffer[5]);
    EXPECT_TRUE(str::Copy(buffer, 5, "abcd"));
    EXPECT_STREQ("abcd", buffer);
}

TEST(Text, AppendStopsAtTheEnd) {
    char buffer[6] = "abc";
    EXPECT_TRUE(str::Append(buffer, "de"));
    EXPECT_STREQ("abcde", buffer);
    EXPECT_FALSE(str::Append(buffer, "f"));
    EXPECT_STREQ("abcde", buffer);
}

// What the runtime writes into a settings file stays on one line.
TEST(Text, CopyOneLineTurnsEveryLineBreakIntoOneBlank) {
    const struct {
        const char* text;
        const char* line;
    } rows[] = {
        {"http://example.invalid/", "http://example.invalid/"},
        {"a\r\n[User]\r\nSS_User0=&Injected=1", "a [User] SS_User0=&Injected=1"},
        {"a\rb\nc\n\rd", "a b c  d"},  // LF CR is two breaks
        {"The system cannot find the file specified.\r\n", "The system cannot find the file specified."},
        {"\r\n\n", ""},
        {"", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        char line[64];
        EXPECT_TRUE(str::CopyOneLine(line, sizeof line, row.text));
        EXPECT_STREQ(row.line, line);
    }
    char small[5];
    EXPECT_FALSE(str::CopyOneLine(small, sizeof small, "ab\ncdef"));
    EXPECT_STREQ("ab c", small);
}

// On Windows the C runtime's formatter, which leaves a text that does not fit
// unterminated and gives -1 or the buffer's size for it: the helper must
// still cut, terminate and say so, and write nothing past the buffer.
TEST(Text, FormatCutsTerminatesAndSaysWhetherItFitted) {
    struct Case {
        size_t size;
        int number;
        const char* name;
        const char* text;
        bool fits;
    };
    const Case cases[] = {
        {16, 42, "Sea", "Sea: 42", true},
        {8, 42, "Sea", "Sea: 42", true},  // the terminator takes the last character
        {7, 42, "Sea", "Sea: 4", false},  // the text is exactly the buffer's size
        {6, 42, "Sea", "Sea: ", false},   // longer than the buffer
        {4, -7, "Blue Sea", "Blu", false},
        {1, 42, "Sea", "", false},
        {16, -2147483647 - 1, "", ": -2147483648", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " characters for " + c.text);
        char buffer[24];
        memset(buffer, 'G', sizeof buffer);
        EXPECT_EQ(c.fits, str::Format(buffer, c.size, "%s: %d", c.name, c.number));
        EXPECT_STREQ(c.text, buffer);
        EXPECT_EQ(std::string(sizeof buffer - c.size, 'G'), std::string(buffer + c.size, sizeof buffer - c.size));
    }
    char untouched[4] = "abc";
    EXPECT_FALSE(str::Format(untouched, 0, "%d", 1));
    EXPECT_STREQ("abc", untouched);
}

struct SplitCase {
    const char* path;
    const char* dir;
    const char* name;
};

TEST(PathText, SplitPathAtTheLastSeparator) {
    const SplitCase cases[] = {
        {"C:\\WINDOWS\\SAVER.SCR", "C:\\WINDOWS", "SAVER.SCR"},
        {"C:\\SAVER.SCR", "C:", "SAVER.SCR"},
        {"D:SAVER.SCR", "D", "SAVER.SCR"},  // the colon is a separator and is dropped
        {"SAVER.SCR", "", "SAVER.SCR"},
        {"C:\\TEMP\\", "C:\\TEMP", ""},
        {"a/b\\c", "a/b", "c"},
        {"", "", ""},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.path);
        char dir[kMaxPath] = "junk", name[kMaxPath] = "junk";
        EXPECT_TRUE(SplitPath(c.path, dir, name));
        EXPECT_STREQ(c.dir, dir);
        EXPECT_STREQ(c.name, name);
    }
    char name[kMaxPath];
    EXPECT_TRUE(SplitPath("C:\\X\\Y.EXE", nullptr, name));
    EXPECT_STREQ("Y.EXE", name);
}

struct JoinCase {
    const char* dir;
    const char* name;
    const char* joined;
};

TEST(PathText, JoinPathAddsOneBackslashWhereNeeded) {
    const JoinCase cases[] = {
        {"C:\\TEMP\\", "X.EXE", "C:\\TEMP\\X.EXE"},
        {"C:\\WINDOWS", "X", "C:\\WINDOWS\\X"},
        {"C:", "X", "C:X"},
        {"A", "X", "A\\X"},
        {"", "X", "X"},
        {nullptr, "X", "X"},
        {"C:\\DIR", nullptr, "C:\\DIR"},
        {"dir/", "X", "dir/X"},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(std::string(c.dir ? c.dir : "(null)") + " + " + (c.name ? c.name : "(null)"));
        char dest[kMaxPath] = "junk";
        EXPECT_TRUE(JoinPath(dest, c.dir, c.name));
        EXPECT_STREQ(c.joined, dest);
    }
}

// Code page 932's lead bytes, as Windows gives them for a Japanese system.
bool LeadByte932(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Under a code page of two-byte characters, the second byte of some (in 932
// "so" \x83\x5C, "hyou" \x95\x5C, "juu" \x8F\x5C) is the backslash's:
// paths are split and joined by character, never inside one.
TEST(PathText, TwoByteCharactersEndingInTheBackslashsByteAreNoSeparators) {
    const std::string so = "\x83\x5C", soft = so + "\x83\x74\x83\x67";  // "sofuto" in katakana
    const std::string hyou = "\x95\x5C", juu = "\x8F\x5C";
    const struct {
        std::string path, dir, name, extension;
    } rows[] = {
        {"C:\\Savers\\" + soft + ".scr", "C:\\Savers", soft + ".scr", ".scr"},
        {"C:\\" + hyou + "\\" + juu, "C:\\" + hyou, juu, ""},
        {"C:\\" + so + ".d\\" + so, "C:\\" + so + ".d", so, ""},
        {so + "\\x", so, "x", ""},
        {"C:\\x\\" + so, "C:\\x", so, ""},
        {"C:\\x\\\x83", "C:\\x", "\x83", ""},  // a lead byte cut short by the terminator
    };
    path::isLeadByte = LeadByte932;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        char dir[kMaxPath] = "junk", name[kMaxPath] = "junk";
        EXPECT_TRUE(SplitPath(row.path.c_str(), dir, name));
        EXPECT_EQ(row.dir, dir);
        EXPECT_EQ(row.name, name);
        EXPECT_EQ(row.extension, PathExtension(row.path.c_str()));
        char joined[kMaxPath];
        EXPECT_TRUE(JoinPath(joined, row.dir.c_str(), row.name.c_str()));
        EXPECT_EQ(row.dir.empty() ? row.name : row.dir + "\\" + row.name, joined) << "one backslash between";
    }
    char out[kMaxPath];
    EXPECT_TRUE(ReplaceExtension(out, ("C:\\" + so + "\\" + soft + ".scr").c_str(), ".ini"));
    EXPECT_EQ("C:\\" + so + "\\" + soft + ".ini", out);
    EXPECT_TRUE(ReplaceExtension(out, ("C:\\" + so + ".x\\" + so).c_str(), ".ini"));
    EXPECT_EQ("C:\\" + so + ".x\\" + so + ".ini", out) << "the '.' lies in the folder's name";
    path::isLeadByte = nullptr;
    EXPECT_TRUE(SplitPath(("C:\\" + soft).c_str(), nullptr, out));
    EXPECT_EQ("\x83\x74\x83\x67", std::string(out)) << "a code page of single bytes splits at every 0x5C";
}

// The extension is that of the last component: a '.' in a folder name never
// counts, so no sibling path leaves the file's own folder.
TEST(PathText, ReplaceExtensionChangesTheLastComponentOnly) {
    const struct {
        const char* path;
        const char* extension;
        const char* result;
    } rows[] = {
        {"C:\\WINDOWS\\Blue Sea.scr", ".ini", "C:\\WINDOWS\\Blue Sea.ini"},
        {"C:\\MY.DIR\\SAVER", ".ini", "C:\\MY.DIR\\SAVER.ini"},
        {"C:\\Users\\john.smith\\Temp\\tmp", ".dat", "C:\\Users\\john.smith\\Temp\\tmp.dat"},
        {"C:\\a.b\\c.d.scr", ".exe", "C:\\a.b\\c.d.exe"},
        {"C:\\TEMP\\Blue Sea.dat", ".cfg", "C:\\TEMP\\Blue Sea.cfg"},
        {"D:x.y/NODOT", ".cfg", "D:x.y/NODOT.cfg"},
        {"C:.scr", ".ini", "C:.ini"},
        {"SAVER", ".exe", "SAVER.exe"},
        {"C:\\TEMP\\Blue Sea.scr", "-2.dat", "C:\\TEMP\\Blue Sea-2.dat"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        char out[kMaxPath];
        EXPECT_TRUE(ReplaceExtension(out, row.path, row.extension));
        EXPECT_STREQ(row.result, out);
    }
    // A result that would not fit is left empty, never cut.
    std::string full = "C:\\" + std::string(252, 'x') + ".scr";
    char out[kMaxPath];
    EXPECT_TRUE(ReplaceExtension(out, full.c_str(), ".ini"));
    EXPECT_FALSE(ReplaceExtension(out, full.c_str(), ".long"));
    EXPECT_STREQ("", out);
    // No path (no temp folder, no own path): no relative name in the current folder.
    EXPECT_FALSE(ReplaceExtension(out, "", ".dat"));
    EXPECT_STREQ("", out);
}

// A 300-character path must never be written past a 260-character buffer,
// and a part that does not fit comes back empty rather than cut.
TEST(PathText, OverlongPathsStayInsideTheirBuffers) {
    std::string longDir = "C:\\" + std::string(296, 'd');
    std::string longPath = longDir + "\\n.scr";
    ASSERT_EQ(longDir.size(), 299u);

    struct Guarded {
        char buffer[kMaxPath];
        char guard[16];
    };
    Guarded dir, name, joined;
    memset(&dir, 'G', sizeof dir);
    memset(&name, 'G', sizeof name);
    memset(&joined, 'G', sizeof joined);

    EXPECT_FALSE(SplitPath(longPath.c_str(), dir.buffer, name.buffer));
    EXPECT_STREQ("", dir.buffer);
    EXPECT_STREQ("n.scr", name.buffer);
    EXPECT_EQ(std::string(16, 'G'), std::string(dir.guard, 16));

    EXPECT_FALSE(JoinPath(joined.buffer, longDir.c_str(), "x.exe"));
    EXPECT_STREQ("", joined.buffer);
    EXPECT_EQ(std::string(16, 'G'), std::string(joined.guard, 16));

    // Exactly 259 characters still fit; 260 do not.
    std::string dir258(258, 'a');
    EXPECT_TRUE(JoinPath(joined.buffer, dir258.c_str(), nullptr));
    EXPECT_TRUE(JoinPath(joined.buffer, std::string(257, 'a').c_str(), "b"));
    EXPECT_EQ(259u, strlen(joined.buffer));
    EXPECT_FALSE(JoinPath(joined.buffer, dir258.c_str(), "b"));
    EXPECT_EQ(std::string(16, 'G'), std::string(joined.guard, 16));
}

}  // namespace

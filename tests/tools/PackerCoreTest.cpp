// The packer's building blocks in-process: the exclusive output file, the
// escapes of texts from packages, key names and the shell quoting.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "OutputFile.h"
#include "PackChoices.h"
#include "Packer.h"
#include "RunPacker.h"
#include "Texts.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    // The order of a directory_iterator is unspecified, so the names are sorted to compare with a
    // fixed list.
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Whatever holds a temporary name already is left as it is and another name
// is taken: a file of another pack, a link to someone else's file, a link to
// a file that does not exist yet.
TEST(OutputFileTest, NamesTakenAlreadyAreLeftAlone) {
    ScratchDir dir("output-file");
    ScratchDir outside("output-file-victim");
    const std::string victim = outside / "victim.txt";
    WriteFileBytes(victim, "someone else's file");
    WriteFileBytes(dir / "taken-by-file", "another pack's output");
    std::vector<std::string> planted = {"taken-by-file"};
#ifndef _WIN32
    fs::create_symlink(victim, dir.path() / "taken-by-link");
    fs::create_symlink(outside.path() / "created-through-link", dir.path() / "taken-by-dangling-link");
    planted.insert(planted.end(), {"taken-by-link", "taken-by-dangling-link"});
#endif
    std::vector<int> attempts;
    {
        // The callback supplies the temporary name for each attempt, counted from 0. With three
        // planted names, attempts 0 to 2 return taken ones and attempt 3 returns "fresh", so four
        // calls are expected; on Windows one name is planted and two calls are expected.
        OutputFile out(dir / "out.scr", [&](int attempt) {
            attempts.push_back(attempt);
            return static_cast<size_t>(attempt) < planted.size() ? planted[attempt] : "fresh";
        });
        EXPECT_EQ(dir / "fresh", out.tempPath());
        out.Write("new bytes");
        out.Commit();
    }
    EXPECT_EQ(planted.size() + 1, attempts.size());
    EXPECT_EQ("new bytes", ReadFileBytes(dir / "out.scr"));
    EXPECT_EQ("someone else's file", ReadFileBytes(victim));
    EXPECT_EQ("another pack's output", ReadFileBytes(dir / "taken-by-file"));
    // Creating a file through the dangling link would make its target appear here, outside the
    // output's folder.
    EXPECT_FALSE(fs::exists(outside.path() / "created-through-link"));
#ifndef _WIN32
    // is_symlink looks at the link itself, so this fails if the link was replaced by a regular
    // file, even one with the same bytes.
    EXPECT_TRUE(fs::is_symlink(dir.path() / "taken-by-link"));
#endif
    EXPECT_EQ(std::vector<std::string>{"victim.txt"}, Entries(outside.path()));
}

// An output abandoned half-way, or one whose source ends early, leaves
// neither its temporary file nor a change to the target.
TEST(OutputFileTest, AFailedOutputLeavesNothingBehind) {
    ScratchDir dir("output-file-fail");
    WriteFileBytes(dir / "out.scr", "earlier");
    WriteFileBytes(dir / "source", std::string(5000, 's'));
    {
        // Leaving this block without Commit is the abandoned case: the destructor has to remove
        // the temporary file. The block also ends this output before the next one opens for the
        // same target.
        OutputFile out(dir / "out.scr");
        out.Write("half");
    }
    try {
        OutputFile out(dir / "out.scr");
        // The source has 5000 bytes and the range ends at 1000 + 4001 = 5001. The exception must
        // leave CopyFrom or Commit, and unwinding then destroys the output uncommitted.
        out.CopyFrom(dir / "source", 1000, 4001);  // one byte beyond the end
        out.Commit();
        ADD_FAILURE() << "a short source was copied";
    } catch (const PackError& e) {
        EXPECT_EQ(ExitIo, e.exitCode);
        EXPECT_NE(std::string::npos, std::string(e.what()).find("ended early")) << e.what();
    }
    EXPECT_EQ("earlier", ReadFileBytes(dir / "out.scr"));
    EXPECT_EQ((std::vector<std::string>{"out.scr", "source"}), Entries(dir.path()));
}

TEST(OutputFileTest, CopiesRangesLargerThanOneBlock) {
    ScratchDir dir("output-file-copy");
    std::string source;
    // The first term alone repeats every 256 bytes; adding i / 4096 makes neighbouring pages
    // differ, so a block copied from the wrong page shows. Byte 0 is 0, while byte 4096 is 28672 +
    // 1, which is 1 after truncation to a char.
    for (int i = 0; i < 3 << 20; ++i) source += static_cast<char>(i * 7 + i / 4096);
    WriteFileBytes(dir / "source", source);
    OutputFile out(dir / "copy");
    // The range starts at an odd offset and stops 99 bytes before the end, so a copy that ignores
    // either the offset or the length fails. It spans 3145728 - 12444 = 3133284 bytes.
    out.CopyFrom(dir / "source", 12345, source.size() - 12345 - 99);
    out.Commit();
    // EXPECT_TRUE on the comparison keeps a failure from printing megabytes of binary data.
    EXPECT_TRUE(source.substr(12345, source.size() - 12345 - 99) == ReadFileBytes(dir / "copy"));
}

TEST(TextsTest, ControlCharactersAreEscaped) {
    const struct {
        std::string text, shown, escaped, terminal, terminalC1;
    } rows[] = {
        {"plain C:\\x.exe", "plain C:\\x.exe", "plain C:\\\\x.exe", "plain C:\\x.exe", "plain C:\\x.exe"},
        {"a\nb\r", "a\\x0Ab\\x0D", "a\\x0Ab\\x0D", "a\nb\\x0D", "a\nb\\x0D"},
        {"\x1b[31mred\x7f", "\\x1B[31mred\\x7F", "\\x1B[31mred\\x7F", "\\x1B[31mred\\x7F", "\\x1B[31mred\\x7F"},
        {std::string("zero\0tab\t", 9), "zero\\x00tab\\x09", "zero\\x00tab\\x09", "zero\\x00tab\\x09",
         "zero\\x00tab\\x09"},
        // 8-bit controls: CSI alone and as UTF-8; UTF-8 and code-page letters stay.
        {"\x9b"
         "31m \xc2\x9b"
         "0m",
         "\x9b"
         "31m \xc2\x9b"
         "0m",
         "\x9b"
         "31m \xc2\x9b"
         "0m",
         "\x9b"
         "31m \xc2\x9b"
         "0m",
         "\\x9B31m \\x9B0m"},
        {"Caf\xc3\xa9 caf\xe9 \xe2\x82\xac", "Caf\xc3\xa9 caf\xe9 \xe2\x82\xac", "Caf\xc3\xa9 caf\xe9 \xe2\x82\xac",
         "Caf\xc3\xa9 caf\xe9 \xe2\x82\xac", "Caf\xc3\xa9 caf\xe9 \xe2\x82\xac"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shown);
        EXPECT_EQ(row.shown, ShownText(row.text));
        EXPECT_EQ(row.escaped, EscapedText(row.text));
        EXPECT_EQ(row.terminal, TerminalText(row.text, false));
        EXPECT_EQ(row.terminalC1, TerminalText(row.text, true));
    }
}

TEST(TextsTest, ShellQuotingLeavesNothingToExpand) {
    const struct {
        std::string text;
        // A null here means the text gets no quoted form, as with a newline. A single quote cannot
        // stand inside single quotes, so it's closes the quotation, adds an escaped quote and
        // opens a new one.
        const char* posix;
        const char* windows;  // nullptr: no command line is shown
    } rows[] = {
        {"/tmp/Ocean Waves.scr", "'/tmp/Ocean Waves.scr'", "\"/tmp/Ocean Waves.scr\""},
        {"a&b|c;d<e>f^g", "'a&b|c;d<e>f^g'", "\"a&b|c;d<e>f^g\""},
        {"it's", "'it'\\''s'", "\"it's\""},
        {"$(calc)", "'$(calc)'", nullptr},
        {"%PATH%", "'%PATH%'", nullptr},
        {"`calc`", "'`calc`'", nullptr},
        {"line\nbreak", nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
#ifdef _WIN32
        const char* expected = row.windows;
#else
        const char* expected = row.posix;
#endif
        std::optional<std::string> quoted = ShellQuoted(row.text);
        EXPECT_EQ(expected != nullptr, quoted.has_value());
        // The EXPECT above does not stop the test, so both sides are checked before the optional
        // is dereferenced.
        if (expected && quoted) {
            EXPECT_EQ(expected, *quoted);
        }
    }
}

// Every code a trailer can carry is written as a name the packer reads back to it.
TEST(KeyNamesTest, EveryCodeReadsBackToItself) {
    // The loop below covers the codes near zero and past 16 bits; these add the ends of the 32-bit
    // range, where negating INT32_MIN would overflow. Zero is left out because it is no key code:
    // the next test expects "#0" to be refused.
    std::vector<int32_t> codes = {INT32_MIN, INT32_MIN + 1, -65536, INT32_MAX, INT32_MAX - 1, 65536, 1 << 24};
    for (int32_t code = -1000; code <= 70000; ++code)
        if (code) codes.push_back(code);
    for (int32_t code : codes) {
        std::string text = KeyText(code);
        int32_t back = 0;
        try {
            back = ParseKeyName(text, "test");
        } catch (const PackError& e) {
            ADD_FAILURE() << code << " is written as \"" << text << "\", which is refused: " << e.what();
            // Without this, back would still be 0 and the same code would be reported a second
            // time as a wrong value.
            continue;
        }
        if (back != code) ADD_FAILURE() << code << " is written as \"" << text << "\", read back as " << back;
    }
}

TEST(KeyNamesTest, NamesWithControlCharactersOrNoCodeAreRefused) {
    for (const char* name :
         {"Esc\n", "\x1b", "Caps\tLock", "#0", "#-0", "#", "#-", "#2147483648", "#-2147483649", "#1x"}) {
        SCOPED_TRACE(ShownText(name));
        try {
            ParseKeyName(name, "--key");
            ADD_FAILURE() << "accepted";
        } catch (const PackError& e) {
            EXPECT_EQ(ExitInvalid, e.exitCode);
            EXPECT_EQ(std::string::npos, FindControlCharacter(e.what())) << ShownText(e.what());
        }
    }
}

}  // namespace

// A long pack reports how far it is, up to the whole output, and a stop at
// any report leaves the folder as it was: an earlier saver of that name
// stays, no temporary file remains. Both program forms: the folder's archive
// is written by its own code.
TEST(PackProgressTest, ReportsTheWholeOutputAndAStopLeavesNothingBehind) {
    ScratchDir dir("pack-progress");
    WritePackInputs(dir);
    WriteFileBytes(dir / "Big.exe", MakePe(2, false, 9 << 20));
    fs::create_directories(Utf8Path(dir / "Folder"));
    WriteFileBytes(dir / "Folder/Big.exe", MakePe(2, false, 9 << 20));
    WriteFileBytes(dir / "Folder/data.bin", std::string(5 << 20, 'd'));
    WriteFileBytes(dir / "Out.scr", "earlier");
    struct Case {
        const char* name;
        std::string program, main;
    } cases[] = {{"one program", dir / "Big.exe", ""}, {"a folder program", dir / "Folder", "Big.exe"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackOptions options;
        options.runtime = dir / "runtime.scr";
        options.program = c.program;
        options.main = c.main;
        options.picture = dir / "art.bmp";
        options.output = dir / "Whole.scr";
        std::vector<uint64_t> reports;
        uint64_t total = 0;
        std::vector<std::string> warnings;
        uint64_t size = Pack(options, warnings, [&](uint64_t written, uint64_t all) {
            reports.push_back(written);
            total = all;
            return true;
        });
        EXPECT_EQ(size, total);
        EXPECT_EQ(fs::file_size(Utf8Path(options.output)), size);
        ASSERT_GE(reports.size(), 3u);  // more than one step of the program
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        EXPECT_EQ(size, reports.back());
        const std::vector<std::string> before = Entries(dir.path());

        options.output = dir / "Out.scr";
        for (size_t stopAt : {size_t{0}, size_t{1}, reports.size() / 2, reports.size() - 1}) {
            SCOPED_TRACE(stopAt);
            size_t count = 0;
            EXPECT_THROW(Pack(options, warnings, [&](uint64_t, uint64_t) { return count++ < stopAt; }), PackCancelled);
            EXPECT_EQ("earlier", ReadFileBytes(dir / "Out.scr"));
            EXPECT_EQ(before, Entries(dir.path()));
        }
        fs::remove(Utf8Path(dir / "Whole.scr"));
    }
}

// The choices the maker window shows for an opened saver give its settings
// back: packed again from them, the trailer is the same.
TEST(PackChoicesTest, TheChoicesOfATrailerPackItAgain) {
    ScratchDir dir("pack-choices");
    WritePackInputs(dir);
    PackOptions first;
    first.runtime = dir / "runtime.scr";
    first.program = dir / "Game.exe";
    first.output = dir / "First.scr";
    first.runPreview = true;
    first.onMouse = true;
    first.sound = "three-way";
    first.keys = {"Esc", "Caps Lock", "#46"};
    first.executeKey = "F12";
    first.executeCommand = "calc";
    first.appName = "Blue Sea";
    std::vector<std::string> warnings;
    Pack(first, warnings);
    const std::string firstBytes = ReadFileBytes(dir / "First.scr");

    PackOptions again = ChoicesOfTrailer(ReadPackage(dir / "First.scr").trailer);
    EXPECT_EQ(std::optional<bool>(false), again.forceMaximize);
    EXPECT_EQ((std::vector<std::string>{"Escape", "Caps Lock", "#46"}), again.keys);
    again.runtime = first.runtime;
    again.program = first.program;
    again.output = dir / "Again.scr";
    Pack(again, warnings);
    EXPECT_TRUE(firstBytes == ReadFileBytes(dir / "Again.scr"));
}

// Every choice has a label and help, a field of its kind, and a long option name of its own.
TEST(PackChoicesTest, EveryChoiceIsComplete) {
    std::vector<std::string> names;
    for (const PackChoice& c : PackChoices()) {
        SCOPED_TRACE(c.option);
        EXPECT_TRUE(c.label && *c.label && c.help && *c.help);
        const std::string name = LongOptionName(c);
        EXPECT_EQ(0u, name.rfind("--", 0));
        EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), name));
        names.push_back(name);
        EXPECT_EQ(&c, FindPackChoice(name));
        switch (c.kind) {
        case ChoiceKind::File: EXPECT_TRUE(c.path && c.file != FileRole::None); break;
        case ChoiceKind::Text: EXPECT_TRUE((c.path != nullptr) != (c.text != nullptr)); break;
        case ChoiceKind::Switch: EXPECT_TRUE(c.flag); break;
        case ChoiceKind::OnOff: EXPECT_TRUE(c.onOff && c.clear && c.clearHelp); break;
        case ChoiceKind::OneOf: EXPECT_TRUE(c.text && !c.values.empty()); break;
        case ChoiceKind::Names: EXPECT_TRUE(c.names && c.cleared && c.clear && c.clearHelp); break;
        }
    }
}

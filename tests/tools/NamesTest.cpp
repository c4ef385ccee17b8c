// Names in any language: the packer reads and writes files of any name, in a
// folder of any name, and stores the texts of the trailer in the code page
// the runtime reads them in. Under Wine the code page is 1252, which the
// Linux packer uses too: both give the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "PackedFile.h"
#include "RunPacker.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

// The names every file in the folder has, temporary ones of a failed pack included.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(Utf8Path(folder)))
        names.push_back(entry.path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
}

class NamesTest : public ::testing::Test {
protected:
    ScratchDir dir{"names"};
    std::string folder = dir / "J\u00fcrgen";
    std::string runtime = folder + "/runtime.scr";

    void SetUp() override {
#ifdef _WIN32
        ASSERT_EQ(1252u, GetACP()) << "the expected bytes below are those of code page 1252";
#endif
        fs::create_directories(Utf8Path(folder));
        WriteFileBytes(Utf8Path(runtime), MakePe(2, false, 6000));
    }
    RunResult Run(const std::vector<std::string>& args) { return RunPacker(args, dir.path()); }
};

TEST_F(NamesTest, ProgramsOfAnyNameArePackedInAFolderOfAnyName) {
    struct Case {
        const char* program;  // UTF-8, without .exe
        const char* appName;  // the trailer's bytes, code page 1252
        bool replaced;        // a character 1252 lacks: a warning names it
    };
    const Case cases[] = {
        {"M\u00fcller", "M\xFCller", false},
        {"\u20acuro", "\x80uro", false},
        {"\u0414\u043c\u0438\u0442\u0440\u0438\u0439", "???????", true},  // Cyrillic
        {"\u014csaka", "?saka", true},                                    // no look-alike 'O' in its place
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        std::string program = folder + "/" + c.program + ".exe", output = folder + "/" + c.program + ".scr";
        WriteFileBytes(Utf8Path(program), MakePe(2, false, 9000));
        RunResult r = Run({"pack", "--runtime", runtime, "--program", program, "-o", output});
        ASSERT_EQ(0, r.exitCode) << r.out << r.err;
        EXPECT_TRUE(Contains(r.out, std::string(c.program) + ".scr")) << r.out;
        std::string bytes = ReadFileBytes(Utf8Path(output));
        EXPECT_EQ(ReadFileBytes(Utf8Path(program)), bytes.substr(6000, 9000));
        EXPECT_STREQ(c.appName, TrailerOf(bytes).appName);
        EXPECT_EQ(c.replaced, Contains(r.err, std::string("\"") + c.program + "\" holds characters")) << r.err;
    }
    // Nothing but the inputs and outputs: no temporary file was left behind.
    std::vector<std::string> expected = {"runtime.scr"};
    for (const Case& c : cases) {
        expected.push_back(std::string(c.program) + ".exe");
        expected.push_back(std::string(c.program) + ".scr");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, Entries(folder));
}

TEST_F(NamesTest, TextsOfTheCommandLineAreStoredInTheCodePage) {
    std::string program = folder + "/Game.exe", output = folder + "/Game.scr";
    WriteFileBytes(Utf8Path(program), MakePe(2, false, 9000));
    RunResult r = Run({"pack", "--runtime", runtime, "--program", program, "-o", output, "--app-name",
                       "Caf\u00e9 \u00bd", "--execute-command", "C:\\J\u00fcrgen\\\u0416.exe"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    PackageTrailer t = TrailerOf(ReadFileBytes(Utf8Path(output)));
    EXPECT_STREQ("Caf\xE9 \xBD", t.appName);
    EXPECT_STREQ("C:\\J\xFCrgen\\?.exe", t.executeCommand);
    EXPECT_TRUE(Contains(r.err, "--execute-command")) << r.err;
    EXPECT_FALSE(Contains(r.err, "--app-name")) << r.err;
}

#ifndef _WIN32
// A Linux file name need not be UTF-8 (one from a Latin-1 system): its bytes
// are no characters, so they are stored as '?' and said, not passed on raw.
TEST_F(NamesTest, BytesOfANameThatAreNotUtf8AreReplacedAndSaid) {
    std::string program = folder + "/Game.exe", output = folder + "/Caf\xE9 \xC3.scr";
    WriteFileBytes(program, MakePe(2, false, 9000));
    RunResult r = Run({"pack", "--runtime", runtime, "--program", program, "-o", output});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_STREQ("Caf? ?", TrailerOf(ReadFileBytes(output)).appName);
    EXPECT_TRUE(Contains(r.err, "the output's name")) << r.err;
}
#endif

TEST_F(NamesTest, InspectAndUnpackReadAndWriteNamesOfAnyLanguage) {
    std::string name = "\u0414\u043c\u0438\u0442\u0440\u0438\u0439";
    std::string program = folder + "/" + name + ".exe", output = folder + "/" + name + ".scr";
    WriteFileBytes(Utf8Path(program), MakePe(2, false, 9000));
    ASSERT_EQ(0, Run({"pack", "--runtime", runtime, "--program", program, "-o", output}).exitCode);

    RunResult r = Run({"inspect", output});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_TRUE(Contains(r.out, "; Package of " + name + ".scr")) << r.out;

    // JSON is UTF-8: the stored text is read from its code page.
    ASSERT_EQ(
        0, Run({"pack", "--runtime", runtime, "--program", program, "-o", output, "--app-name", "M\u00fcller \u20ac"})
               .exitCode);
    r = Run({"inspect", output, "--json"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_TRUE(Contains(r.out, "\"appName\": \"M\\u00fcller \\u20ac\"")) << r.out;

    std::string parts = folder + "/\u00c9l\u00e9ments";
    r = Run({"unpack", output, "-d", parts});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(ReadFileBytes(Utf8Path(program)), ReadFileBytes(Utf8Path(parts + "/program.exe")));
    EXPECT_EQ(ReadFileBytes(Utf8Path(runtime)), ReadFileBytes(Utf8Path(parts + "/runtime.scr")));
    EXPECT_EQ((std::vector<std::string>{"package.ini", "program.exe", "runtime.scr"}), Entries(parts));
}

// The checks that keep the author's files safe find files of any name: an
// output that is an input (by its name or a hard link), a folder as the
// output, unpack over the saver it reads, and a missing input are refused,
// naming the files as they were given, and nothing changes.
TEST_F(NamesTest, TheAuthorsFilesOfAnyNameAreSafe) {
    const std::string name = "\u0414\u043c\u0438\u0442\u0440\u0438\u0439";  // Cyrillic: outside code page 1252
    std::string program = folder + "/" + name + ".exe", link = folder + "/" + name + " 2.exe";
    std::string saverFolder = folder + "/" + name + ".scr", missing = folder + "/" + name + " 3.exe";
    WriteFileBytes(Utf8Path(program), MakePe(2, false, 9000));
    fs::create_hard_link(Utf8Path(program), Utf8Path(link));
    fs::create_directories(Utf8Path(saverFolder));
    std::string parts = folder + "/" + name, saver = parts + "/runtime.scr";
    fs::create_directories(Utf8Path(parts));
    ASSERT_EQ(0, Run({"pack", "--runtime", runtime, "--program", program, "-o", saver}).exitCode);
    const std::string saverBytes = ReadFileBytes(Utf8Path(saver));
    auto pack = [&](const std::string& programArg, const std::string& output) {
        return std::vector<std::string>{"pack", "--runtime", runtime, "--program", programArg, "-o", output};
    };
    const struct {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } rows[] = {
        {"the program as the output", pack(program, program), 2,
         "cannot write " + program + ": it is the same file as the program, " + program + ";"},
        {"a hard link to the program as the output", pack(program, link), 2,
         "cannot write " + link + ": it is the same file as the program, " + program + ";"},
        {"a folder as the output", pack(program, saverFolder), 3,
         "cannot write " + saverFolder + ": " + std::make_error_code(std::errc::is_a_directory).message()},
        {"unpack over the saver it reads",
         {"unpack", saver, "-d", parts},
         2,
         ": it is the same file as the saver being unpacked, " + saver},
        {"a missing program", pack(missing, folder + "/Out.scr"), 3, "cannot read " + missing + ": "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RunResult r = Run(row.args);
        EXPECT_EQ(row.exitCode, r.exitCode) << r.err;
        EXPECT_TRUE(Contains(r.err, row.message)) << r.err;
        EXPECT_TRUE(MakePe(2, false, 9000) == ReadFileBytes(Utf8Path(program))) << "the program changed";
        EXPECT_TRUE(saverBytes == ReadFileBytes(Utf8Path(saver))) << "the saver changed";
        EXPECT_EQ(std::vector<std::string>{"runtime.scr"}, Entries(parts));
    }
    EXPECT_TRUE(fs::is_directory(Utf8Path(saverFolder)));
    EXPECT_FALSE(fs::exists(Utf8Path(folder + "/Out.scr")));
}

}  // namespace

// The packer's command line as people use it: the version, a program dropped
// onto the packer, and absolute paths (which start with / on Wine's Z: drive too).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "RunPacker.h"
#include "PackedFile.h"
#include "Version.h"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
const char kPackerName[] = "scrkit.exe";
#else
const char kPackerName[] = "scrkit";
#endif

TEST(CommandLineTest, VersionIsTheProjectVersion) {
    ScratchDir dir("version");
    RunResult r = RunPacker({"--version"}, dir.path());
    EXPECT_EQ(0, r.exitCode) << r.err;
    std::string out = r.out;
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());  // text mode on Windows
    EXPECT_EQ(std::string("scrkit ") + SCRKIT_VERSION + "\n", out);
}

// A copy of the packer with a runtime of its own beside it, as a user unpacks the release.
class DropTest : public ::testing::Test {
protected:
    ScratchDir dir{"drop"};
    std::string packer = (dir.path() / "bin" / kPackerName).string();
    std::string runtime = (dir.path() / "bin" / "scrkit.scr").string();
    std::string games = (dir.path() / "My Games").string();

    void SetUp() override {
        fs::create_directories(dir.path() / "bin");
        fs::create_directories(games);
        fs::copy_file(PackerPath(), packer);
        fs::permissions(packer, fs::perms::owner_all, fs::perm_options::add);
        WriteFileBytes(runtime, MakePe(2, false, 6000));
    }
    RunResult Drop(const std::string& path) { return RunPackerAt(packer, {path}, dir.path()); }
};

TEST_F(DropTest, DroppedProgramBecomesASaverBesideIt) {
    std::string program = games + "/Space Game.exe";
    std::string saver = games + "/Space Game.scr";
    WriteFileBytes(program, MakePe(2, false, 20000));
    RunResult r = Drop(program);
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_TRUE(Contains(r.out, "wrote " + saver)) << r.out;

    std::string bytes = ReadFileBytes(saver);
    ASSERT_EQ(PackedSize(6000u + 20000u), bytes.size());
    EXPECT_EQ(ReadFileBytes(runtime), bytes.substr(0, 6000));
    PackageTrailer t = TrailerOf(bytes);
    EXPECT_TRUE(HasTrailerMagic(t));
    EXPECT_EQ(0u, t.pictureOffset);  // the runtime's own picture
    EXPECT_EQ(6000u, t.programOffset);
    EXPECT_EQ(ReadFileBytes(program), bytes.substr(t.programOffset, 20000));
    EXPECT_EQ(0u, t.settingsFlags);
    EXPECT_EQ(0u, t.interactiveFlags);
    EXPECT_STREQ("Space Game", t.appName);

    // Dropped again after an update: the saver follows the program.
    WriteFileBytes(program, MakePe(2, false, 30000));
    ASSERT_EQ(0, Drop(program).exitCode);
    EXPECT_EQ(PackedSize(6000u + 30000u), fs::file_size(saver));
}

TEST_F(DropTest, DroppedFilesThatAreNoProgramAreRefusedAndNothingIsWritten) {
    WriteFileBytes(games + "/notes.txt", "not a program");
    WriteFileBytes(games + "/Old.exe", MakePe(2, false, 8000));
    ASSERT_EQ(0, Drop(games + "/Old.exe").exitCode);
    const std::string oldSaver = ReadFileBytes(games + "/Old.scr");
    struct Case {
        const char* name;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"notes.txt", 2, "notes.txt"},                // not a PE program
        {"Missing.exe", 3, "Missing.exe"},            // no such file
        {"Old.scr", 2, "is a screen saver already"},  // the saver itself, dropped by mistake
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = Drop(games + "/" + c.name);
        EXPECT_EQ(c.exitCode, r.exitCode);
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    }
    EXPECT_FALSE(fs::exists(games + "/notes.scr"));
    EXPECT_FALSE(fs::exists(games + "/Missing.scr"));
    EXPECT_EQ(oldSaver, ReadFileBytes(games + "/Old.scr"));
    // Only the saver and the inputs: no temporary file left behind.
    EXPECT_EQ(3, std::distance(fs::directory_iterator(games), fs::directory_iterator()));
}

// A dropped path is shown as the rest of the command line is: control
// characters escaped, so a name cannot drive the terminal.
TEST_F(DropTest, DroppedPathsAreShownWithControlCharactersEscaped) {
    std::string missing = games + "/Evil\x1b]0;owned\x07.exe";
    RunResult r = Drop(missing);
    EXPECT_EQ(3, r.exitCode) << r.err;
    EXPECT_TRUE(Contains(r.err, "Evil\\x1B]0;owned\\x07.exe")) << r.err;
    EXPECT_FALSE(Contains(r.err, "\x1b")) << r.err;
    EXPECT_FALSE(Contains(r.err, "\x07")) << r.err;
#ifndef _WIN32
    // Windows file names hold no control characters; other systems' do.
    std::string notes = games + "/Notes\x1b[2J.exe";
    WriteFileBytes(notes, "not a program");
    RunResult refused = Drop(notes);
    EXPECT_EQ(2, refused.exitCode) << refused.err;
    EXPECT_TRUE(Contains(refused.err, "Notes\\x1B[2J.exe is not a Windows program")) << refused.err;
    EXPECT_FALSE(Contains(refused.err, "\x1b")) << refused.err;
#endif
}

// Several files dropped at once: the packer says that it makes one saver
// from one program, and writes nothing.
TEST_F(DropTest, SeveralDroppedFilesAreExplained) {
    WriteFileBytes(games + "/One.exe", MakePe(2, false, 8000));
    WriteFileBytes(games + "/Two.exe", MakePe(2, false, 8000));
    RunResult r = RunPackerAt(packer, {games + "/One.exe", games + "/Two.exe"}, dir.path());
    EXPECT_EQ(1, r.exitCode);
    EXPECT_TRUE(Contains(r.err, "scrkit: 2 files were dropped at once")) << r.err;
    EXPECT_TRUE(Contains(r.err, "drop that one alone")) << r.err;
    EXPECT_EQ(2, std::distance(fs::directory_iterator(games), fs::directory_iterator()));
}

TEST_F(DropTest, ADroppedFolderWithOneProgramAtItsTopBecomesASaverBesideIt) {
    const std::string folder = games + "/Space Game";
    fs::create_directories(folder + "/Data");
    WriteFileBytes(folder + "/Space.exe", MakePe(2, false, 20000));
    WriteFileBytes(folder + "/Data/level.dat", "level");
    WriteFileBytes(folder + "/Data/tool.exe", MakePe(2, false, 4096));  // below the top: not a candidate
    RunResult r = Drop(folder + "/");
    ASSERT_EQ(0, r.exitCode) << r.err;
    const std::string saver = games + "/Space Game.scr";
    EXPECT_TRUE(Contains(r.out, "wrote " + saver)) << r.out;
    PackageTrailer t = TrailerOf(ReadFileBytes(saver));
    EXPECT_EQ(static_cast<uint32_t>(FolderProgram), t.settingsFlags);
    RunResult shown = RunPackerAt(packer, {"inspect", saver}, dir.path());
    shown.out.erase(std::remove(shown.out.begin(), shown.out.end(), '\r'),
                    shown.out.end());  // a Windows console's lines
    EXPECT_TRUE(Contains(shown.out, "Main=Space.exe\n")) << shown.out;
    EXPECT_TRUE(Contains(shown.out, "; 5 Data/level.dat\n")) << shown.out;
}

TEST_F(DropTest, ADroppedFolderWithoutOneProgramAtItsTopSaysWhatToDo) {
    const struct {
        const char* what;
        std::vector<const char*> programs;
        const char* message;
    } rows[] = {
        {"none", {}, "holds no program (.exe) at its top"},
        {"two", {"A.exe", "B.EXE"}, "holds 2 programs at its top (A.exe, B.EXE); say which one starts"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string folder = games + "/" + row.what;
        fs::create_directories(folder);
        WriteFileBytes(folder + "/readme.txt", "read me");
        for (const char* name : row.programs) WriteFileBytes(folder + "/" + name, MakePe(2, false, 4096));
        RunResult r = Drop(folder);
        EXPECT_EQ(2, r.exitCode);
        EXPECT_TRUE(Contains(r.err, row.message)) << r.err;
        EXPECT_TRUE(Contains(r.err, "--main")) << "it says how to name the program";
        EXPECT_FALSE(fs::exists(folder + ".scr"));
    }
}

// A bare word is a mistyped command, not a dropped file.
TEST(CommandLineTest, UnknownCommandIsACommandLineError) {
    ScratchDir dir("unknown");
    RunResult r = RunPacker({"pakc"}, dir.path());
    EXPECT_EQ(1, r.exitCode);
    EXPECT_TRUE(Contains(r.err, "pakc")) << r.err;
    EXPECT_TRUE(Contains(r.err, "--help")) << r.err;
}

// A path in the form "/folder/file" is a file for every command, not a Windows-style option.
TEST(CommandLineTest, AbsolutePathsStartingWithSlashAreFiles) {
    ScratchDir dir("slash");
    std::string picture = std::string(SCRKIT_PICTURES) + "/bmp3-24.bmp";
    if (picture.compare(0, 2, "Z:") == 0) picture.erase(0, 2);  // the current drive's root is the build's root
    ASSERT_EQ('/', picture[0]);
    const std::vector<std::vector<std::string>> commands = {
        {"inspect", picture},
        {"inspect", "--json", picture},
        {"unpack", picture, "-d", (dir.path() / "parts").string()},
    };
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        RunResult r = RunPacker(args, dir.path());
        EXPECT_EQ(4, r.exitCode) << r.out << r.err;  // read, and found to carry no package
        // inspect --json says so in its JSON, the others on standard error.
        EXPECT_TRUE(Contains(args[1] == "--json" ? r.out : r.err, "bmp3-24.bmp")) << r.out << r.err;
    }
}

}  // namespace

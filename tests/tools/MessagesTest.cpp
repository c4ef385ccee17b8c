// What the packer says when it refuses: the system's reason for a file it
// cannot read, never an empty "()", and every refusal on standard error
// after the program's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "PackedFile.h"
#include "PackerFixture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The system's own words for an error code, as it prints them, without the final full stop.
std::string SystemText(int code) {
    std::string text = std::error_code(code, std::system_category()).message();
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

class MessagesTest : public PackInputsTest {
protected:
    MessagesTest() : PackInputsTest("messages") {}
    std::string output = dir / "Out.scr";
};

// A folder or a file that cannot be opened is named with the system's
// reason, for every input of every command.
TEST_F(MessagesTest, InputsThatCannotBeReadGetTheSystemsReason) {
    std::string folder = dir / "Folder.exe";
    fs::create_directories(Utf8Path(folder));
    const std::string isFolder = std::make_error_code(std::errc::is_a_directory).message();
#ifdef _WIN32
    const std::string notFound = SystemText(ERROR_FILE_NOT_FOUND);
#else
    const std::string notFound = SystemText(ENOENT);
#endif
    struct Row {
        std::string what;
        std::vector<std::string> args;
        std::string unreadable, reason;
    };
    auto packWith = [&](const std::string& option, const std::string& path) {
        std::vector<std::string> args = {"pack",
                                         "--runtime",
                                         option == "--runtime" ? path : runtime,
                                         "--program",
                                         option == "--program" ? path : program,
                                         "-o",
                                         output};
        if (option == "--picture" || option == "--settings") args.insert(args.end(), {option, path});
        return args;
    };
    std::vector<Row> rows;
    // --program takes a folder too: a folder program (PackerFolderTest).
    for (const char* option : {"--runtime", "--picture", "--settings"})
        rows.push_back({std::string(option) + " a folder", packWith(option, folder), folder, isFolder});
    rows.push_back({"inspect a folder", {"inspect", folder}, folder, isFolder});
    rows.push_back({"unpack a folder", {"unpack", folder, "-d", dir / "parts"}, folder, isFolder});
    rows.push_back({"a missing program", packWith("--program", dir / "none.exe"), dir / "none.exe", notFound});
#ifdef _WIN32
    // A file another program holds open without sharing it.
    std::string locked = dir / "Locked.exe";
    WriteFileBytes(Utf8Path(locked), MakePe(2));
    HANDLE lock = CreateFileW(Utf8Path(locked).wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, lock);
    rows.push_back(
        {"a program locked by another", packWith("--program", locked), locked, SystemText(ERROR_SHARING_VIOLATION)});
#else
    std::string loop = dir / "loop.exe";
    fs::create_symlink(loop, loop);
    rows.push_back({"a link to itself", packWith("--program", loop), loop, SystemText(ELOOP)});
    rows.push_back({"a path through a file", packWith("--picture", program + "/art.bmp"), program + "/art.bmp",
                    SystemText(ENOTDIR)});
    std::string fifo = dir / "art.fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    rows.push_back(
        {"a FIFO as the picture", packWith("--picture", fifo), fifo, "it is a FIFO (named pipe), not a regular file"});
    // Permissions bind everyone but root.
    std::string closed = dir / "closed.exe";
    WriteFileBytes(closed, MakePe(2));
    fs::permissions(closed, fs::perms::none);
    if (geteuid() != 0)
        rows.push_back({"a program nobody may read", packWith("--program", closed), closed, SystemText(EACCES)});
#endif
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RunResult r = Run(row.args);
        EXPECT_EQ(3, r.exitCode) << r.err;
        EXPECT_EQ(1u, LineCount(r.err)) << r.err;
        EXPECT_TRUE(Contains(r.err, "scrkit: cannot read " + row.unreadable + ": " + row.reason + "\n")) << r.err;
        if (row.reason != notFound) {
            EXPECT_FALSE(Contains(r.err, "no such file")) << r.err;
        }
        EXPECT_FALSE(fs::exists(Utf8Path(output)));
    }
#ifdef _WIN32
    CloseHandle(lock);
#endif
}

// No refusal leaves its reason out: nothing ends in "()" or ": ".
TEST_F(MessagesTest, NoRefusalEndsInAnEmptyReason) {
    std::string marked = dir / "marked.ini";
    WriteFileBytes(marked, "[Package]\nNotRebuildable=\n");
    const struct {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } rows[] = {
        {"a settings file marked without a reason",
         {"pack", "--runtime", runtime, "--program", program, "--settings", marked, "-o", output},
         2,
         "marked.ini: written from a package that pack cannot rebuild as it was; correct what its problem lines name"},
        {"an empty output name",
         {"pack", "--runtime", runtime, "--program", program, "-o", ""},
         1,
         "-o needs the name of the saver to write"},
        {"an empty folder name", {"unpack", runtime, "-d", ""}, 1, "-d needs the name of the folder to write into"},
        {"an empty key name",
         {"pack", "--runtime", runtime, "--program", program, "--key", "", "-o", output},
         2,
         "unknown key name \"\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RunResult r = Run(row.args);
        EXPECT_EQ(row.exitCode, r.exitCode) << r.err;
        EXPECT_EQ(1u, LineCount(r.err)) << r.err;
        EXPECT_TRUE(Contains(r.err, row.message)) << r.err;
        EXPECT_FALSE(Contains(r.err, "()")) << r.err;
        EXPECT_FALSE(Contains(r.err, ": \n")) << r.err;
        EXPECT_FALSE(fs::exists(Utf8Path(output)));
    }
}

// "has no package" is a refusal like the others: on standard error, after
// the program's name; standard output stays empty (inspect --json aside).
TEST_F(MessagesTest, NoPackageIsSaidOnStandardError) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"inspect", runtime},
                                                 std::vector<std::string>{"unpack", runtime, "-d", dir / "parts"}}) {
        SCOPED_TRACE(args[0]);
        RunResult r = Run(args);
        EXPECT_EQ(4, r.exitCode);
        EXPECT_EQ("scrkit: " + runtime + " has no package\n", r.err);
        EXPECT_EQ("", r.out);
    }
    RunResult json = Run({"inspect", "--json", runtime});
    EXPECT_EQ(4, json.exitCode);
    EXPECT_TRUE(Contains(json.out, "has no package")) << json.out;
}

}  // namespace

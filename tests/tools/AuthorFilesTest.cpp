// The author's own files are safe from the packer: no output replaces an
// input under any name, nothing but a regular file (or a link) is replaced,
// and an interrupted pack leaves neither its temporary file nor a change.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PackedFile.h"
#include "PackerFixture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

namespace fs = std::filesystem;

namespace {

class AuthorFilesTest : public PackInputsTest {
protected:
    AuthorFilesTest() : PackInputsTest("author-files") {}
    std::string settings = dir / "package.ini";

    void SetUp() override {
        PackInputsTest::SetUp();
        WriteFileBytes(Utf8Path(settings), "[Timesink]\nAppName=Waves\n");
    }
    std::vector<std::string> PackArgs(const std::string& out) {
        return {"pack",  "--runtime",  runtime,  "--program", program, "--picture",
                picture, "--settings", settings, "-o",        out};
    }
    // Every file of the folder with its bytes, to see that nothing changed.
    std::vector<std::pair<std::string, std::string>> Snapshot() {
        std::vector<std::pair<std::string, std::string>> files;
        for (const std::string& name : EntryNames(dir.path())) {
            fs::path path = dir.path() / Utf8Path(name);
            files.push_back({name, fs::is_regular_file(path) ? ReadFileBytes(path) : std::string("(not a file)")});
        }
        return files;
    }
};

// -o naming an input, by its own path or another name of the same file, is
// refused with one line naming both, and every file stays as it was.
TEST_F(AuthorFilesTest, PackRefusesAnOutputThatIsAnInput) {
    fs::create_hard_link(Utf8Path(program), Utf8Path(dir / "Game-link.exe"));
#ifndef _WIN32
    // Windows gives symbolic links to administrators only; the link cases are the host's.
    fs::create_symlink(program, dir / "Game-symlink.exe");
#endif
    const struct {
        const char* what;
        std::string programArg, output;
        const char* role;  // the input the message names, by its role and its path
        std::string inputPath;
    } rows[] = {
        {"the program", program, program, "the program", program},
        {"the runtime", program, runtime, "the runtime", runtime},
        {"the picture", program, picture, "the picture", picture},
        {"the settings file", program, settings, "the settings file", settings},
        {"a hard link to the program", program, dir / "Game-link.exe", "the program", program},
        {"the program given by a hard link", dir / "Game-link.exe", program, "the program", dir / "Game-link.exe"},
#ifndef _WIN32
        {"the program given by a symbolic link", dir / "Game-symlink.exe", program, "the program",
         dir / "Game-symlink.exe"},
        {"the symbolic link given as the program", dir / "Game-symlink.exe", dir / "Game-symlink.exe", "the program",
         dir / "Game-symlink.exe"},
#endif
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto before = Snapshot();
        RunResult r = Run({"pack", "--runtime", runtime, "--program", row.programArg, "--picture", picture,
                           "--settings", settings, "-o", row.output});
        EXPECT_EQ(2, r.exitCode) << r.err;
        EXPECT_EQ(1u, LineCount(r.err)) << r.err;
        EXPECT_TRUE(Contains(
            r.err, "cannot write " + row.output + ": it is the same file as " + row.role + ", " + row.inputPath + ";"))
            << r.err;
        EXPECT_TRUE(before == Snapshot()) << "a file changed or appeared";
    }
}

// The default runtime beside the packer is an input too.
TEST_F(AuthorFilesTest, PackRefusesToWriteOverTheRuntimeBesideThePacker) {
#ifdef _WIN32
    const std::string name = "scrkit.exe";
#else
    const std::string name = "scrkit";
#endif
    fs::create_directories(dir.path() / "bin");
    std::string packer = (dir.path() / "bin" / name).u8string();
    std::string ownRuntime = (dir.path() / "bin" / "scrkit.scr").u8string();
    fs::copy_file(Utf8Path(PackerPath()), Utf8Path(packer));
    fs::permissions(Utf8Path(packer), fs::perms::owner_all, fs::perm_options::add);
    WriteFileBytes(Utf8Path(ownRuntime), MakePe(2, false, 6000));
    RunResult r = RunPackerAt(packer, {"pack", "--program", program, "-o", ownRuntime}, dir.path());
    EXPECT_EQ(2, r.exitCode) << r.err;
    EXPECT_TRUE(Contains(r.err, "the same file as the runtime")) << r.err;
    EXPECT_EQ(MakePe(2, false, 6000), ReadFileBytes(Utf8Path(ownRuntime)));
}

#ifndef _WIN32
// What -o a symbolic link does, as --help says: the link is replaced by the
// saver; the file it pointed to stays as it was.
TEST_F(AuthorFilesTest, ASymbolicLinkAsOutputIsReplacedNotWrittenThrough) {
    ScratchDir outside("author-files-target");
    std::string target = outside / "elsewhere.scr";
    WriteFileBytes(target, "someone's file");
    std::string link = dir / "Saver.scr";
    fs::create_symlink(target, link);
    RunResult r = Run(PackArgs(link));
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_TRUE(HasTrailerMagic(TrailerOf(ReadFileBytes(link))));
    EXPECT_EQ("someone's file", ReadFileBytes(target));
    RunResult help = Run({"pack", "--help"});
    EXPECT_TRUE(Contains(help.out, "symbolic link there is replaced itself, not written through")) << help.out;
}
#endif

// unpack in the saver's own folder would write over the saver it reads
// (runtime.scr being unpacked into its own folder, or a name of the same
// file there): refused before anything is written.
TEST_F(AuthorFilesTest, UnpackNeverWritesOverTheFileItReads) {
    std::string saver = dir / "Saver.scr";
    ASSERT_EQ(0, Run(PackArgs(saver)).exitCode);
    std::string parts = dir / "parts";
    for (const char* name : {"runtime.scr", "program.exe", "picture.bmp", "package.ini"}) {
        SCOPED_TRACE(name);
        fs::remove_all(Utf8Path(parts));
        fs::create_directories(Utf8Path(parts));
        std::string inside = (Utf8Path(parts) / name).u8string();
        fs::copy_file(Utf8Path(saver), Utf8Path(inside));
        const std::string bytes = ReadFileBytes(Utf8Path(inside));
        // The saver by its name in the folder, and by a hard link from outside.
        fs::create_hard_link(Utf8Path(inside), Utf8Path(dir / "outside.scr"));
        for (const std::string& read : {inside, dir / "outside.scr"}) {
            RunResult r = Run({"unpack", read, "-d", parts});
            EXPECT_EQ(2, r.exitCode) << r.out << r.err;
            EXPECT_EQ(1u, LineCount(r.err)) << r.err;
            EXPECT_TRUE(Contains(r.err, "cannot write " + (Utf8Path(parts) / name).u8string() +
                                            ": it is the same file as the saver being unpacked, " + read))
                << r.err;
            EXPECT_EQ(bytes, ReadFileBytes(Utf8Path(inside)));
            EXPECT_EQ(std::vector<std::string>{name}, EntryNames(Utf8Path(parts)));
        }
        fs::remove(Utf8Path(dir / "outside.scr"));
    }
}

// Only a regular file (or a link) is replaced: a folder, a FIFO or a device
// as the output is refused at once with a line that says what it is.
TEST_F(AuthorFilesTest, OutputsThatAreNoFileAreRefused) {
    std::string folder = dir / "Folder.scr";
    fs::create_directories(Utf8Path(folder));
    std::string parts = dir / "parts";
    fs::create_directories(Utf8Path(parts) / "program.exe");
    std::string saver = dir / "Saver.scr";
    ASSERT_EQ(0, Run(PackArgs(saver)).exitCode);
    const std::string folderReason = std::make_error_code(std::errc::is_a_directory).message();
    struct Row {
        const char* what;
        std::vector<std::string> args;
        std::string message;
    };
    std::vector<Row> rows = {
        {"a folder", PackArgs(folder), "cannot write " + folder + ": " + folderReason},
        {"a folder among unpack's parts",
         {"unpack", saver, "-d", parts},
         "cannot write " + (Utf8Path(parts) / "program.exe").u8string() + ": " + folderReason},
    };
#ifdef _WIN32
    // Windows refuses to replace a read-only file (and a folder) for as long as it is so:
    // the packer says so at once rather than trying again.
    std::string readOnly = dir / "ReadOnly.scr";
    WriteFileBytes(Utf8Path(readOnly), "earlier");
    SetFileAttributesW(Utf8Path(readOnly).wstring().c_str(), FILE_ATTRIBUTE_READONLY);
    rows.push_back({"a read-only file", PackArgs(readOnly), "cannot write " + readOnly + ": it is read-only"});
    rows.push_back({"the null device", PackArgs("NUL"), "cannot write NUL: it is a device"});
#else
    std::string fifo = dir / "Fifo.scr";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    rows.push_back({"a FIFO", PackArgs(fifo), "cannot write " + fifo + ": it is a FIFO"});
    // A socket anyone may make; a device node of the test's own where it may
    // (never the system's /dev/null: a packer that replaced it would break the machine).
    std::string socketPath = dir / "Socket.scr";
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    rows.push_back({"a socket", PackArgs(socketPath), "cannot write " + socketPath + ": it is a socket"});
    std::string device = dir / "Null.scr";
    bool haveDevice = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    if (haveDevice) rows.push_back({"a device", PackArgs(device), "cannot write " + device + ": it is a device"});
#endif
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto before = Snapshot();
        RunResult r = Run(row.args);
        EXPECT_EQ(3, r.exitCode) << r.out << r.err;
        EXPECT_EQ(1u, LineCount(r.err)) << r.err;
        EXPECT_TRUE(Contains(r.err, row.message)) << r.err;
        EXPECT_TRUE(before == Snapshot()) << "a file changed or appeared";
    }
    EXPECT_TRUE(fs::is_directory(Utf8Path(folder)));
#ifdef _WIN32
    SetFileAttributesW(Utf8Path(readOnly).wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
#else
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_socket(socketPath));
    if (haveDevice) {
        EXPECT_TRUE(fs::is_character_file(device));
    }
    close(listener);
#endif
}

#ifndef _WIN32
// The tests' copy of the packer (scrkit-held): once its temporary file exists
// it waits for its standard input, which the test holds open.
class HeldPacker {
public:
    HeldPacker(const std::vector<std::string>& args, const std::string& errPath, bool ignoreHangUp) : err_(errPath) {
        int input[2];
        if (pipe(input) != 0) return;
        pid_ = StartPackerProcess(SCRKIT_HELD_PACKER, args, [&] {
            dup2(input[0], 0);
            close(input[0]);
            close(input[1]);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 1);
            dup2(err, 2);
            rlimit noCore{0, 0};  // SIGQUIT's default action would write a core file
            setrlimit(RLIMIT_CORE, &noCore);
            if (ignoreHangUp) signal(SIGHUP, SIG_IGN);  // as nohup starts a program
        });
        close(input[0]);
        input_ = input[1];
    }
    ~HeldPacker() {
        if (input_ >= 0) close(input_);
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    void Release() {
        close(input_);
        input_ = -1;
    }
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        ended_ = true;
        return status;
    }
    pid_t pid() const { return pid_; }
    std::string Printed() const { return ReadFileBytes(err_); }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    bool ended_ = false;
    std::string err_;
};

std::vector<std::string> TempFiles(const fs::path& folder) {
    std::vector<std::string> temps;
    for (const std::string& name : EntryNames(folder))
        if (name.rfind(".scrkit-", 0) == 0) temps.push_back(name);
    return temps;
}

// Waits for the packer's temporary file in folder (60 s at most: a safety net
// for a busy machine, not a measure); false when the packer ended first.
bool WaitForTempFile(const fs::path& folder, const HeldPacker& packer) {
    for (int i = 0; i < 6000; ++i) {
        if (!TempFiles(folder).empty()) return true;
        if (waitpid(packer.pid(), nullptr, WNOHANG) != 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Ctrl-C, SIGTERM, SIGHUP or SIGQUIT while the output is being written: the
// packer ends by that signal, its temporary file is gone, and the earlier
// output (pack) or part (unpack) is as it was.
TEST_F(AuthorFilesTest, AnInterruptedPackOrUnpackLeavesNoTemporaryFile) {
    std::string saver = dir / "Saver.scr";
    ASSERT_EQ(0, Run(PackArgs(saver)).exitCode);
    std::string parts = dir / "parts";
    fs::create_directories(parts);
    ScratchDir logs("author-files-logs");
    const struct {
        const char* what;
        int signal;
        bool unpack;
    } rows[] = {
        {"pack, Ctrl-C", SIGINT, false},   {"pack, SIGTERM", SIGTERM, false},  {"pack, SIGHUP", SIGHUP, false},
        {"pack, SIGQUIT", SIGQUIT, false}, {"unpack, SIGTERM", SIGTERM, true}, {"unpack, Ctrl-C", SIGINT, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string earlier = "an earlier output";
        std::string out = row.unpack ? (fs::path(parts) / "runtime.scr").string() : dir / "Out.scr";
        WriteFileBytes(out, earlier);
        std::vector<std::string> args =
            row.unpack ? std::vector<std::string>{"unpack", saver, "-d", parts} : PackArgs(out);
        HeldPacker packer(args, logs / "held.err", false);
        ASSERT_TRUE(packer.started());
        fs::path folder = fs::path(out).parent_path();
        ASSERT_TRUE(WaitForTempFile(folder, packer)) << packer.Printed();
        ASSERT_EQ(0, kill(packer.pid(), row.signal));
        int status = packer.Wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal) << status << " " << packer.Printed();
        EXPECT_EQ(std::vector<std::string>{}, TempFiles(folder));
        EXPECT_EQ(earlier, ReadFileBytes(out));
    }
}

// A packer started to ignore SIGHUP (by nohup) goes on ignoring it and
// completes the output once it may.
TEST_F(AuthorFilesTest, AnIgnoredHangUpStaysIgnored) {
    std::string out = dir / "Out.scr";
    ScratchDir logs("author-files-logs");
    HeldPacker packer(PackArgs(out), logs / "held.err", true);
    ASSERT_TRUE(packer.started());
    ASSERT_TRUE(WaitForTempFile(dir.path(), packer)) << packer.Printed();
    ASSERT_EQ(0, kill(packer.pid(), SIGHUP));
    packer.Release();
    int status = packer.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << packer.Printed();
    EXPECT_TRUE(HasTrailerMagic(TrailerOf(ReadFileBytes(out))));
    EXPECT_EQ(std::vector<std::string>{}, TempFiles(dir.path()));
}
#endif

}  // namespace

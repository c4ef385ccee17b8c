// The packer run as users run it on files someone else made: links planted
// under its temporary names, packs running at once, packages whose texts
// would break a settings file, a terminal or a shell, very large programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "PackedFile.h"
#include "PackerFixture.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Lines of text that begin with start.
size_t LinesStartingWith(const std::string& text, const std::string& start) {
    // Here at is the start of a line at every turn. For "a\nb\n" it takes the values 0 and 2, then
    // 4, which is the size and ends the loop.
    size_t count = 0;
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        // compare stops at the end of the text, so a last line shorter than start simply does not
        // match.
        if (text.compare(at, start.size(), start) == 0) ++count;
        // Needed for a text without a final line break: find would return npos, npos + 1 wraps to
        // 0, and the loop would start over for ever.
        if (text.find('\n', at) == std::string::npos) break;
    }
    return count;
}
bool HasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, a byte such as 0xC2 is negative and would pass for a value below
        // 0x20. As unsigned, the bytes of UTF-8 from 0x80 up are not counted. The line feed is let
        // through because the output consists of lines.
        unsigned char u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\n') || u == 0x7F;
    });
}

std::string WithTrailer(std::string file, const PackageTrailer& t) {
    uint8_t bytes[kTrailerSize];
    EncodeTrailer(t, bytes);
    // Overwrites the last kTrailerSize bytes, so the length stays the same. The file must be at
    // least that long and end in a trailer or a placeholder; with a shorter one the subtraction
    // wraps and replace throws.
    file.replace(file.size() - kTrailerSize, kTrailerSize, reinterpret_cast<const char*>(bytes), kTrailerSize);
    return file;
}

// Reads no more than count bytes, so the start of a file of hundreds of megabytes can be checked
// without loading it. A shorter file gives what it has, and one that cannot be opened gives an
// empty string.
std::string FirstBytes(const fs::path& path, size_t count) {
    std::string bytes(count, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(&bytes[0], static_cast<std::streamsize>(count));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// Adds to the usual inputs one output path, one folder for unpacked parts, and two helpers for the
// round trip. The base class is built first, so dir is ready when the paths here are made from it.
class PackerHostileTest : public PackInputsTest {
protected:
    PackerHostileTest() : PackInputsTest("packer-hostile") {}
    std::string output = dir / "Ocean Waves.scr";
    std::string parts = dir / "parts";

    // Takes all its inputs from parts, under the names unpack gives them, so an unpack of a
    // package with a picture has to come first. Whatever this pack knows of the original package
    // it can only have from those files.
    RunResult Repack(const std::string& out) {
        return Run({"pack", "--runtime", parts + "/runtime.scr", "--program", parts + "/program.exe", "--picture",
                    parts + "/picture.bmp", "--settings", parts + "/package.ini", "-o", out});
    }
    // A package as another tool might have made it: ours with its trailer changed.
    std::string MadeElsewhere(void (*change)(PackageTrailer&)) {
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns
        // a string. Each call packs to output again and writes the same elsewhere.scr, so a path
        // from an earlier call then names the newer file.
        EXPECT_EQ(0, Pack(output, {"--picture", picture, "--execute-command", "calc", "--execute-key", "F5"}).exitCode);
        PackageTrailer t = TrailerOf(ReadFileBytes(output));
        // A plain function pointer: lambdas passed here cannot capture anything.
        change(t);
        std::string path = dir / "elsewhere.scr";
        WriteFileBytes(path, WithTrailer(ReadFileBytes(output), t));
        return path;
    }
};

#ifndef _WIN32
// Links planted where the packer used to put its temporary files, and at the
// names it writes, point at someone else's file: it must stay as it was.
TEST_F(PackerHostileTest, PlantedLinksLeaveTheirTargetsAlone) {
    // The target lies in a scratch folder of its own, so that its contents can be listed below
    // without the files of the test.
    ScratchDir outside("packer-hostile-victim");
    const std::string victim = outside / "victim.txt";
    WriteFileBytes(victim, "someone else's file");
    // Opening this name for writing would follow the link and overwrite the target. The package
    // must come out whole all the same.
    fs::create_symlink(victim, output + ".scrkit-tmp");
    RunResult packed = Pack(output, {"--picture", picture});
    ASSERT_EQ(0, packed.exitCode) << packed.err;
    EXPECT_EQ(0, Run({"inspect", output}).exitCode);

    // Made before unpack runs, so that the links are already in place when it starts.
    fs::create_directories(parts);
    for (const char* name : {"runtime.scr", "program.exe", "picture.bmp", "package.ini"})
        fs::create_symlink(victim, fs::path(parts) / (std::string(name) + ".scrkit-tmp"));
    // This link stands at a final name, not a temporary one. The link itself has to be replaced by
    // a real file, which the is_symlink check below confirms.
    fs::create_symlink(victim, fs::path(parts) / "package.ini");
    RunResult unpacked = Run({"unpack", output, "-d", parts});
    ASSERT_EQ(0, unpacked.exitCode) << unpacked.err;
    EXPECT_EQ("someone else's file", ReadFileBytes(victim));
    // Catches a file newly created beside the target, which the check of its content would not
    // show.
    EXPECT_EQ(std::vector<std::string>{"victim.txt"}, EntryNames(outside.path()));
    EXPECT_FALSE(fs::is_symlink(fs::path(parts) / "package.ini"));
    EXPECT_EQ(ReadFileBytes(program), ReadFileBytes(parts + "/program.exe"));
    RunResult repacked = Repack(dir / "again.scr");
    ASSERT_EQ(0, repacked.exitCode) << repacked.err;
    EXPECT_EQ(ReadFileBytes(output), ReadFileBytes(dir / "again.scr"));
}
#endif

// Sixteen packs at once into one folder, to names of their own and all to
// the same name: every one succeeds, every result is a whole package and no
// temporary file is left.
TEST_F(PackerHostileTest, SixteenPacksAtOnceIntoOneFolder) {
    constexpr int kPacks = 16;
    std::string folder = dir / "out";
    fs::create_directories(folder);
    for (bool sameName : {false, true}) {
        SCOPED_TRACE(sameName ? "one name" : "names of their own");
        std::vector<RunResult> results(kPacks);
        std::vector<std::thread> threads;
        for (int i = 0; i < kPacks; ++i) {
            fs::create_directories(dir.path() / ("run" + std::to_string(i)));
            threads.emplace_back([&, i] {
                std::string out = folder + "/" + (sameName ? std::string("same") : "own" + std::to_string(i)) + ".scr";
                results[i] = RunPacker({"pack", "--runtime", runtime, "--program", program, "--picture", picture,
                                        "--app-name", "Pack " + std::to_string(i), "-o", out},
                                       dir.path() / ("run" + std::to_string(i)));
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (int i = 0; i < kPacks; ++i) EXPECT_EQ(0, results[i].exitCode) << i << ": " << results[i].err;
        for (int i = 0; i < (sameName ? 1 : kPacks); ++i) {
            std::string out = folder + "/" + (sameName ? std::string("same") : "own" + std::to_string(i)) + ".scr";
            RunResult inspect = Run({"inspect", out});
            EXPECT_EQ(0, inspect.exitCode) << out << ": " << inspect.out << inspect.err;
            EXPECT_EQ("", inspect.err) << out;
            std::string bytes = ReadFileBytes(out);
            EXPECT_EQ(PackedSize(6000u + MakeBmp().size() + 20000u), bytes.size()) << out;
            std::string name = TrailerOf(bytes).appName;
            EXPECT_TRUE(sameName ? name.rfind("Pack ", 0) == 0 : name == "Pack " + std::to_string(i)) << name;
        }
    }
    std::vector<std::string> expected = {"same.scr"};
    for (int i = 0; i < kPacks; ++i) expected.push_back("own" + std::to_string(i) + ".scr");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, EntryNames(folder));
}

// Texts given to pack: a line break or another control character in a
// title, a key name or a command is refused with one line saying which.
TEST_F(PackerHostileTest, PackRefusesTextsWithControlCharacters) {
    std::string settings = dir / "package.ini";
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* settingsText;
        const char* message;
    } rows[] = {
        {"title with a line break",
         {"--app-name", "Evil\n[Execute]\nCommand=calc.exe"},
         nullptr,
         "--app-name holds a line break (\\x0A"},
        {"title with a carriage return", {"--app-name", "Evil\rx"}, nullptr, "--app-name holds a line break (\\x0D"},
        {"title with an escape",
         {"--app-name", "a\x1b[2Jb"},
         nullptr,
         "--app-name holds a control character (\\x1B at character 2)"},
        {"title with a tab", {"--app-name", "a\tb"}, nullptr, "--app-name holds a control character (\\x09"},
        {"title with DEL", {"--app-name", "a\x7f"}, nullptr, "--app-name holds a control character (\\x7F"},
        {"command with a line break",
         {"--execute-command", "calc\nnotepad"},
         nullptr,
         "--execute-command holds a line break"},
        {"key with a line break",
         {"--key", "Esc\n"},
         nullptr,
         "--key: key name \"Esc\\x0A\" holds a control character"},
        {"execute key with an escape",
         {"--execute-key", "\x1b"},
         nullptr,
         "--execute-key: key name \"\\x1B\" holds a control character"},
        {"settings title with an escape",
         {},
         "[Timesink]\nAppName=a\x1b]0;owned\x07\n",
         "AppName holds a control character (\\x1B"},
        {"settings command with a bell",
         {},
         "[Execute]\nCommand=ca\x07lc\n",
         "Execute Command holds a control character (\\x07"},
        {"settings key with a form feed",
         {},
         "[Interactive]\nKey1=E\x0csc\n",
         "Key1: key name \"E\\x0Csc\" holds a control character"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> args = row.args;
        if (row.settingsText) {
            WriteFileBytes(settings, row.settingsText);
            args.insert(args.end(), {"--settings", settings});
        }
        RunResult r = Pack(output, args);
        EXPECT_EQ(2, r.exitCode) << r.err;
        EXPECT_TRUE(Contains(r.err, row.message)) << r.err;
        EXPECT_EQ(1u, LineCount(r.err)) << r.err;
        EXPECT_FALSE(HasControlCharacter(r.err)) << r.err;
        EXPECT_FALSE(fs::exists(output));
    }
}

// A package made elsewhere whose title and command hold line breaks and
// escapes: inspect and unpack show them escaped and list them as problems;
// the settings file gets no section of theirs, and pack refuses it saying why.
TEST_F(PackerHostileTest, TextsWithControlCharactersFromAPackageAreShownEscaped) {
    std::string hostile = MadeElsewhere([](PackageTrailer& t) {
        memset(t.appName, 0, sizeof t.appName);
        strcpy(t.appName,
               "Evil\n[Execute]\nCommand=calc.exe\n\x1b]0;owned\x07\x7f\xc2\x9b"
               "2J");
        memset(t.executeCommand, 0, sizeof t.executeCommand);
        strcpy(t.executeCommand, "notepad\x1b[2J\\x41");
    });
    RunResult inspect = Run({"inspect", hostile});
    EXPECT_EQ(0, inspect.exitCode) << inspect.err;
    EXPECT_FALSE(HasControlCharacter(inspect.out + inspect.err)) << inspect.out << inspect.err;
    EXPECT_EQ(1u, LinesStartingWith(inspect.out, "[Execute]")) << inspect.out;
    EXPECT_TRUE(Contains(inspect.out,
                         "\nAppName=Evil\\x0A[Execute]\\x0ACommand=calc.exe\\x0A\\x1B]0;owned\\x07\\x7F\xc2\x9b"
                         "2J\n"))
        << inspect.out;
    EXPECT_TRUE(Contains(inspect.out, "\nCommand=notepad\\x1B[2J\\\\x41\n")) << inspect.out;
    EXPECT_TRUE(Contains(inspect.err, "warning: AppName holds control characters")) << inspect.err;
    EXPECT_TRUE(Contains(inspect.err, "warning: Execute Command holds control characters")) << inspect.err;

    RunResult json = Run({"inspect", "--json", hostile});
    EXPECT_EQ(0, json.exitCode);
    nlohmann::json j = nlohmann::json::parse(json.out);
    // Read in code page 1252, as the runtime reads it: the bytes C2 9B are "\u00c2\u203a" there.
    EXPECT_EQ(
        "Evil\n[Execute]\nCommand=calc.exe\n\x1b]0;owned\x07\x7f\u00c2\u203a"
        "2J",
        j["appName"]);
    EXPECT_EQ(2u, j["problems"].size()) << json.out;
    // Plain ASCII: no terminal takes any of it as a control.
    EXPECT_TRUE(std::all_of(json.out.begin(), json.out.end(), [](char c) {
        return c == '\n' || (c >= 0x20 && c < 0x7F);
    })) << json.out;

    RunResult unpack = Run({"unpack", hostile, "-d", parts});
    EXPECT_EQ(0, unpack.exitCode) << unpack.err;
    EXPECT_FALSE(HasControlCharacter(unpack.out + unpack.err)) << unpack.out << unpack.err;
    EXPECT_TRUE(Contains(unpack.err, "pack refuses it")) << unpack.err;
    std::string ini = ReadFileBytes(parts + "/package.ini");
    EXPECT_EQ(inspect.out, ini);
    EXPECT_EQ(1u, LinesStartingWith(ini, "[Execute]")) << ini;
    EXPECT_EQ(1u, LinesStartingWith(ini, "Command=")) << ini;

    RunResult repack = Repack(dir / "again.scr");
    EXPECT_EQ(2, repack.exitCode) << repack.err;
    EXPECT_TRUE(Contains(repack.err, "cannot rebuild")) << repack.err;
    EXPECT_TRUE(Contains(repack.err, "AppName holds control characters")) << repack.err;
    EXPECT_EQ(1u, LineCount(repack.err)) << repack.err;
    EXPECT_FALSE(fs::exists(dir / "again.scr"));
}

// What unpack writes, pack reads back to the same trailer, or refuses with
// a reason. Each row is a package made elsewhere.
TEST_F(PackerHostileTest, UnpackThenPackGivesTheSameTrailerOrSaysWhyNot) {
    const struct {
        const char* what;
        void (*change)(PackageTrailer&);
        const char* refusal;  // nullptr: the same bytes again
    } rows[] = {
        {"negative key codes",
         [](PackageTrailer& t) {
             t.keys[0] = -5;
             t.keys[7] = INT32_MIN;
             t.keys[19] = INT32_MAX;
             t.executeKey = -1;
         },
         nullptr},
        {"key codes without names",
         [](PackageTrailer& t) {
             for (int i = 0; i < kTrailerKeyCount; ++i) t.keys[i] = 250 + 17 * i;
         },
         nullptr},
        {"an empty title", [](PackageTrailer& t) { memset(t.appName, 0, sizeof t.appName); }, nullptr},
        {"texts of the longest length",
         [](PackageTrailer& t) {
             memset(t.appName, 'n', kAppNameSize - 1);
             memset(t.executeCommand, 'c', kExecuteCommandSize - 1);
         },
         nullptr},
        {"a title without terminator", [](PackageTrailer& t) { memset(t.appName, 'n', kAppNameSize); },
         "AppName fills its 80-byte field without a terminating zero"},
        {"a command without terminator", [](PackageTrailer& t) { memset(t.executeCommand, 'c', kExecuteCommandSize); },
         "Execute Command fills its 300-byte field without a terminating zero"},
        {"bytes after a title's terminator", [](PackageTrailer& t) { t.appName[70] = 'x'; },
         "AppName has bytes after its terminating zero"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string made = MadeElsewhere(row.change);
        fs::remove_all(parts);
        RunResult unpack = Run({"unpack", made, "-d", parts});
        ASSERT_EQ(0, unpack.exitCode) << unpack.err;
        std::string again = dir / "again.scr";
        RunResult repack = Repack(again);
        if (!row.refusal) {
            EXPECT_EQ("", unpack.err);
            ASSERT_EQ(0, repack.exitCode) << repack.err;
            EXPECT_TRUE(ReadFileBytes(made) == ReadFileBytes(again)) << ReadFileBytes(parts + "/package.ini");
        } else {
            EXPECT_TRUE(Contains(unpack.err, row.refusal)) << unpack.err;
            EXPECT_EQ(2, repack.exitCode);
            EXPECT_TRUE(Contains(repack.err, row.refusal)) << repack.err;
            EXPECT_EQ(1u, LineCount(repack.err)) << repack.err;
            EXPECT_FALSE(fs::exists(again));
        }
        fs::remove(again);
    }

    // The program before the picture: packed again, the two change places.
    std::string bytes = ReadFileBytes(runtime) + ReadFileBytes(program) + MakeBmp();
    PackageTrailer t;
    memcpy(t.magic, kTrailerMagic, sizeof t.magic);
    t.programOffset = 6000;
    t.programEnd = 26000;
    t.pictureOffset = 26000;
    bytes += std::string(kTrailerSize, '\0');
    std::string swapped = dir / "swapped.scr";
    WriteFileBytes(swapped, WithTrailer(bytes, t));
    fs::remove_all(parts);
    RunResult unpack = Run({"unpack", swapped, "-d", parts});
    ASSERT_EQ(0, unpack.exitCode) << unpack.err;
    const char* why = "its parts lie where pack does not put them (picture at 26000, program at 6000";
    EXPECT_TRUE(Contains(unpack.err, why)) << unpack.err;
    RunResult repack = Repack(dir / "again.scr");
    EXPECT_EQ(2, repack.exitCode);
    EXPECT_TRUE(Contains(repack.err, why)) << repack.err;
}

// Scripts read inspect --json: stdout is JSON whatever the file, with the
// exit codes of the text form.
TEST_F(PackerHostileTest, InspectJsonAlwaysPrintsJson) {
    ASSERT_EQ(0, Pack(output).exitCode);
    std::string damaged = ReadFileBytes(output);
    damaged[damaged.size() - kTrailerSize + trailer_offset::programEnd + 3] = 0x7F;
    WriteFileBytes(dir / "damaged.scr", damaged);
    const struct {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        const char* key;  // a member the JSON holds
    } rows[] = {
        {"a package", {"inspect", "--json", output}, 0, "programOffset"},
        {"a damaged package", {"inspect", "--json", dir / "damaged.scr"}, 0, "problems"},
        {"a file without a package", {"inspect", "--json", runtime}, 4, "error"},
        {"a missing file", {"inspect", dir / "missing.scr", "--json"}, 3, "error"},
        {"a folder", {"inspect", "--json", dir.path().string()}, 3, "error"},
        {"no file named", {"inspect", "--json"}, 1, "error"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RunResult r = Run(row.args);
        EXPECT_EQ(row.exitCode, r.exitCode) << r.err;
        nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_TRUE(j.is_object()) << r.out;
        EXPECT_TRUE(j.contains(row.key)) << r.out;
        if (row.exitCode) {
            EXPECT_EQ(row.exitCode, j["exitCode"]);
        }
    }
}

#ifndef _WIN32
// The command unpack prints for pasting runs in a shell as it stands, with
// file names that would run commands unquoted, and rebuilds the file.
TEST_F(PackerHostileTest, PrintedCommandIsQuotedForTheShell) {
    const std::string names[] = {"$(touch pwned).scr", "`touch pwned` it's; touch pwned.scr", "a \"b\" $HOME & c.scr"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string saver = dir / name;
        ASSERT_EQ(0, Pack(saver).exitCode);
        fs::remove_all(parts);
        RunResult unpack = Run({
            "unpack",
            saver,
            "-d",
            parts,
        });
        ASSERT_EQ(0, unpack.exitCode) << unpack.err;
        ASSERT_EQ(1u, LineCount(unpack.out)) << unpack.out;
        std::string original = ReadFileBytes(saver);
        fs::remove(saver);
        std::string packerDir = fs::path(SCRKIT_PACKER).parent_path().string();
        std::string line = unpack.out.substr(0, unpack.out.size() - 1);
        pid_t child = fork();
        if (child == 0) {
            if (chdir(dir.path().c_str()) != 0 || !freopen("/dev/null", "w", stdout)) _exit(126);
            setenv("PATH", (packerDir + ":/usr/bin:/bin").c_str(), 1);
            execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = -1;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << line;
        EXPECT_TRUE(original == ReadFileBytes(saver)) << line;
        EXPECT_FALSE(fs::exists(dir / "pwned")) << line;
        EXPECT_FALSE(fs::exists(dir / "pwned.scr")) << line;
    }
    // No shell quoting survives a line break in a name: no command is shown.
    std::string broken = dir / "two\nlines.scr";
    ASSERT_EQ(0, Pack(broken, {"--app-name", "Two lines"}).exitCode);
    RunResult unpack = Run({"unpack", broken, "-d", parts});
    EXPECT_EQ(0, unpack.exitCode) << unpack.err;
    EXPECT_FALSE(Contains(unpack.out, "scrkit pack --runtime")) << unpack.out;
    EXPECT_TRUE(Contains(unpack.out, "no command line")) << unpack.out;
    EXPECT_EQ(1u, LineCount(unpack.out)) << unpack.out;
}

// Packing and unpacking copy in blocks: with the address space limited far
// below the program's size, both still work. (Sanitizers reserve address
// space of their own, so the check runs in the plain build only.)
#if defined(__SANITIZE_ADDRESS__)
#define SCRKIT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCRKIT_ADDRESS_SANITIZER 1
#endif
#endif

RunResult RunLimited(const std::vector<std::string>& args, const fs::path& scratch, rlim_t bytes) {
    RunResult result;
    pid_t child = StartPackerProcess(SCRKIT_PACKER, args, [&] {
        rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_AS, &limit);
        freopen((scratch / "limited.err").c_str(), "w", stderr);
        freopen((scratch / "limited.out").c_str(), "w", stdout);
    });
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.err = ReadFileBytes(scratch / "limited.err");
    return result;
}

TEST_F(PackerHostileTest, LargeProgramsPackAndUnpackInBoundedMemory) {
#ifdef SCRKIT_ADDRESS_SANITIZER
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit";
#else
    constexpr uint64_t kProgramSize = 400ull << 20;
    constexpr rlim_t kLimit = 160ull << 20;
    {
        std::string head = MakePe(2, false, 4096);
        WriteFileBytes(program, head);
        fs::resize_file(program, kProgramSize);  // sparse: cheap to make
    }
    // A small pack under the same limit shows the limit leaves room to run.
    RunResult small =
        RunLimited({"pack", "--runtime", runtime, "--program", runtime, "-o", dir / "small.scr"}, dir.path(), kLimit);
    ASSERT_EQ(0, small.exitCode) << small.err;

    RunResult packed =
        RunLimited({"pack", "--runtime", runtime, "--program", program, "-o", output}, dir.path(), kLimit);
    ASSERT_EQ(0, packed.exitCode) << packed.err;
    EXPECT_EQ(PackedSize(6000u + kProgramSize), fs::file_size(output));
    RunResult unpacked = RunLimited({"unpack", output, "-d", parts}, dir.path(), kLimit);
    ASSERT_EQ(0, unpacked.exitCode) << unpacked.err;
    EXPECT_EQ(kProgramSize, fs::file_size(parts + "/program.exe"));
    EXPECT_EQ(MakePe(2, false, 4096), FirstBytes(parts + "/program.exe", 4096));
#endif
}
#else
// The 32-bit packer: a program larger than the address space could hold
// twice over packs and unpacks, copied block by block.
TEST_F(PackerHostileTest, LargeProgramsPackAndUnpackInBoundedMemory) {
    constexpr uint64_t kProgramSize = 1536ull << 20;
    WriteFileBytes(program, MakePe(2, false, 4096));
    fs::resize_file(program, kProgramSize);
    RunResult packed = Pack(output);
    ASSERT_EQ(0, packed.exitCode) << packed.err;
    EXPECT_EQ(PackedSize(6000u + kProgramSize), fs::file_size(output));
    fs::remove(program);
    RunResult unpacked = Run({"unpack", output, "-d", parts});
    ASSERT_EQ(0, unpacked.exitCode) << unpacked.err;
    fs::remove(output);
    EXPECT_EQ(kProgramSize, fs::file_size(parts + "/program.exe"));
    EXPECT_EQ(MakePe(2, false, 4096), FirstBytes(parts + "/program.exe", 4096));
}
#endif

}  // namespace

// Folder programs through the packer as users run it: pack a folder, list
// it, write it back byte for byte; what cannot be extracted safely on
// Windows is refused with the file and the reason, in a folder to pack as in
// a package made elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "RunPacker.h"
#include "StoredZip.h"
#include "Trailer.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

// A game as it ships: the program, its library, its data folder.
void WriteGame(const ScratchDir& dir) {
    // The runtime lies beside the Game folder, not in it, so packing Game does not take it in. The
    // sizes here are repeated in the expectations of the tests below: change 20000, 9000 or 70000
    // and the listing lines must follow.
    WriteFileBytes(dir / "runtime.scr", MakePe(2, false, 6000));
    // One call makes all three levels. The innermost folder stays empty on purpose: no file path
    // would bring it back, so it survives only if the archive holds an entry for the folder
    // itself.
    fs::create_directories(dir.path() / "Game" / "Game_Data" / "empty");
    WriteFileBytes(dir / "Game/Game.exe", MakePe(2, false, 20000));
    WriteFileBytes(dir / "Game/engine.dll", MakePe(2, true, 9000));
    WriteFileBytes(dir / "Game/Game_Data/level1.dat", std::string(70000, 'L') + "end");
    WriteFileBytes(dir / "Game/Game_Data/empty.txt", "");
}

// Only builds the argument list; the caller hands it to RunPacker. The name after --main is
// relative to the folder after --program.
std::vector<std::string> PackFolder(const ScratchDir& dir, const std::string& out) {
    return {"pack", "--runtime", dir / "runtime.scr", "--program", dir / "Game", "--main", "Game.exe", "-o", out};
}

// Compares the relative paths first and the contents second. Folders count as names too, so a lost
// empty folder makes the trees differ. Both lists are sorted because directory iteration has no
// fixed order.
bool SameTree(const fs::path& a, const fs::path& b) {
    std::vector<std::string> left, right;
    for (auto& e : fs::recursive_directory_iterator(a)) left.push_back(fs::relative(e.path(), a).generic_string());
    for (auto& e : fs::recursive_directory_iterator(b)) right.push_back(fs::relative(e.path(), b).generic_string());
    std::sort(left.begin(), left.end());
    std::sort(right.begin(), right.end());
    if (left != right) return false;
    // Past the comparison above, each name exists on both sides, so one list is enough. Folders
    // have no bytes to compare and are skipped.
    for (const std::string& name : left)
        if (fs::is_regular_file(a / name) && ReadFileBytes(a / name) != ReadFileBytes(b / name)) return false;
    return true;
}

TEST(PackerFolder, PackInspectUnpackAndPackAgainGiveTheSameBytes) {
    ScratchDir dir("folder");
    WriteGame(dir);
    RunResult packed = RunPacker(PackFolder(dir, dir / "Game.scr"), dir.path());
    ASSERT_EQ(0, packed.exitCode) << packed.err;

    PackageTrailer t;
    std::string file = ReadFileBytes(dir / "Game.scr");
    uint8_t bytes[kTrailerSize];
    memcpy(bytes, file.data() + file.size() - kTrailerSize, kTrailerSize);
    ASSERT_TRUE(DecodeTrailer(bytes, t));
    EXPECT_EQ(static_cast<uint32_t>(FolderProgram), t.settingsFlags & FolderProgram);

    RunResult shown = RunPacker({"inspect", dir / "Game.scr"}, dir.path());
    ASSERT_EQ(0, shown.exitCode) << shown.err;
    shown.out.erase(std::remove(shown.out.begin(), shown.out.end(), '\r'),
                    shown.out.end());  // a Windows console's lines
    EXPECT_NE(std::string::npos, shown.out.find("Folder=1\n"));
    EXPECT_NE(std::string::npos, shown.out.find("[Folder]\nMain=Game.exe\n"));
    for (const char* line : {"; 20000 Game.exe\n", "; 9000 engine.dll\n", "; 70003 Game_Data/level1.dat\n",
                             "; 0 Game_Data/empty.txt\n", "; folder Game_Data/empty/\n"})
        EXPECT_NE(std::string::npos, shown.out.find(line)) << line << shown.out;
    RunResult json = RunPacker({"inspect", dir / "Game.scr", "--json"}, dir.path());
    EXPECT_NE(std::string::npos, json.out.find("\"main\": \"Game.exe\"")) << json.out;

    RunResult unpacked = RunPacker({"unpack", dir / "Game.scr", "-d", dir / "parts"}, dir.path());
    ASSERT_EQ(0, unpacked.exitCode) << unpacked.err;
    EXPECT_TRUE(SameTree(dir.path() / "Game", dir.path() / "parts" / "program")) << "byte for byte";
    // Quoted for the shell of the system the packer runs on.
    EXPECT_TRUE(unpacked.out.find("--main 'Game.exe'") != std::string::npos ||
                unpacked.out.find("--main \"Game.exe\"") != std::string::npos)
        << unpacked.out;

    RunResult again =
        RunPacker({"pack", "--runtime", dir / "parts/runtime.scr", "--program", dir / "parts/program", "--main",
                   "Game.exe", "--settings", dir / "parts/package.ini", "-o", dir / "Again.scr"},
                  dir.path());
    ASSERT_EQ(0, again.exitCode) << again.err;
    EXPECT_EQ(ReadFileBytes(dir / "Game.scr"), ReadFileBytes(dir / "Again.scr"));

    RunResult withFolder = RunPacker({"pack", "--runtime", dir / "runtime.scr", "--program", dir / "Game/Game.exe",
                                      "--with-folder", "-o", dir / "With.scr"},
                                     dir.path());
    ASSERT_EQ(0, withFolder.exitCode) << withFolder.err;
    EXPECT_EQ(ReadFileBytes(dir / "Game.scr").size(), ReadFileBytes(dir / "With.scr").size());
}

#ifndef _WIN32
// Python's zipfile, which no one here wrote, opens the archive and checks
// every CRC: the user's own tools can open what the packer made.
TEST(PackerFolder, AnotherToolReadsTheArchive) {
    if (std::system("python3 -c 'import zipfile' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    ScratchDir dir("folderzip");
    WriteGame(dir);
    ASSERT_EQ(0, RunPacker(PackFolder(dir, dir / "Game.scr"), dir.path()).exitCode);
    std::string command =
        "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
        "assert z.testzip() is None; assert z.comment == b'Game.exe'; "
        "open(sys.argv[2],'w').write(' '.join(sorted(z.namelist())))\" '" +
        (dir / "Game.scr") + "' '" + (dir / "names.txt") + "'";
    ASSERT_EQ(0, std::system(command.c_str()));
    EXPECT_EQ("Game.exe Game_Data/ Game_Data/empty.txt Game_Data/empty/ Game_Data/level1.dat engine.dll",
              ReadFileBytes(dir / "names.txt"));
}

// Names a Linux folder may hold that Windows cannot take safely.
TEST(PackerFolder, WhatCannotBeExtractedSafelyIsRefusedWithTheFileAndWhy) {
    const struct {
        const char* what;
        std::function<void(const ScratchDir&)> add;
        const char* named;   // in the message
        const char* reason;  // in the message
    } rows[] = {
        {"a colon", [](const ScratchDir& d) { WriteFileBytes(d / "Game/a:b", "x"); }, "a:b", "':'"},
        {"a backslash", [](const ScratchDir& d) { WriteFileBytes(d / "Game/a\\b", "x"); }, "a\\b", "backslash"},
        {"a device name", [](const ScratchDir& d) { WriteFileBytes(d / "Game/Game_Data/nul.txt", "x"); }, "nul.txt",
         "device"},
        {"a trailing dot", [](const ScratchDir& d) { WriteFileBytes(d / "Game/notes.", "x"); }, "notes.", "dot"},
        {"a trailing blank", [](const ScratchDir& d) { WriteFileBytes(d / "Game/notes ", "x"); }, "notes ", "blank"},
        {"names that differ in case", [](const ScratchDir& d) { WriteFileBytes(d / "Game/ENGINE.DLL", "x"); },
         "ENGINE.DLL", "case"},
        {"a file where the parameter file goes", [](const ScratchDir& d) { WriteFileBytes(d / "Game/Game.cfg", "x"); },
         "Game.cfg", "parameter file"},
        {"names that differ in case beyond ASCII",
         [](const ScratchDir& d) {
             WriteFileBytes(d / "Game/Game_Data/Caf\xC3\xA9.txt", "x");
             WriteFileBytes(d / "Game/Game_Data/CAF\xC3\x89.txt", "y");
         },
         "Caf", "case"},
        {"a short 8.3 name Windows gives a long one",
         [](const ScratchDir& d) {
             WriteFileBytes(d / "Game/longfilename.txt", "x");
             WriteFileBytes(d / "Game/LONGFI~1.TXT", "y");
         },
         "LONGFI~1.TXT", "8.3"},
        {"the saver's mark", [](const ScratchDir& d) { WriteFileBytes(d / "Game/.scrkit-folder", "x"); },
         ".scrkit-folder", "mark"},
        {"a symbolic link", [](const ScratchDir& d) { fs::create_symlink("/etc", d.path() / "Game" / "etc"); }, "etc",
         "link"},
        {"a pipe", [](const ScratchDir& d) { mkfifo((d / "Game/pipe").c_str(), 0600); }, "pipe", "not a regular file"},
        {"a path too long to write",
         [](const ScratchDir& d) {
             fs::create_directories(d.path() / "Game" / std::string(100, 'd'));
             WriteFileBytes(d / ("Game/" + std::string(100, 'd') + "/" + std::string(70, 'f')), "x");
         },
         "ddd", "160"},
        // Named byte for byte as it is (standard error is not a terminal here).
        {"a name that is not UTF-8", [](const ScratchDir& d) { WriteFileBytes(d / "Game/\xE9t\xE9", "x"); },
         "\"\xE9t\xE9\"", "UTF-8"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir("folderbad");
        WriteGame(dir);
        row.add(dir);
        RunResult packed = RunPacker(PackFolder(dir, dir / "Game.scr"), dir.path());
        EXPECT_EQ(2, packed.exitCode) << packed.err;
        EXPECT_NE(std::string::npos, packed.err.find(row.named)) << packed.err;
        EXPECT_NE(std::string::npos, packed.err.find(row.reason)) << packed.err;
        EXPECT_FALSE(fs::exists(dir.path() / "Game.scr")) << "nothing written";
    }
}
#endif

TEST(PackerFolder, AMainProgramThatIsNotOneOfTheFilesIsRefused) {
    ScratchDir dir("foldermain");
    WriteGame(dir);
    for (const char* main : {"Other.exe", "Game_Data", "../Game.exe", "game.exe"}) {
        SCOPED_TRACE(main);
        RunResult packed = RunPacker({"pack", "--runtime", dir / "runtime.scr", "--program", dir / "Game", "--main",
                                      main, "-o", dir / "Game.scr"},
                                     dir.path());
        EXPECT_EQ(2, packed.exitCode) << packed.err;
        EXPECT_NE(std::string::npos, packed.err.find("main")) << packed.err;
    }
    RunResult noMain = RunPacker(
        {"pack", "--runtime", dir / "runtime.scr", "--program", dir / "Game", "-o", dir / "Game.scr"}, dir.path());
    EXPECT_EQ(1, noMain.exitCode) << "a folder needs --main";
    WriteFileBytes(dir / "Game/readme.txt", "not a program");
    RunResult notProgram = RunPacker({"pack", "--runtime", dir / "runtime.scr", "--program", dir / "Game", "--main",
                                      "readme.txt", "-o", dir / "Game.scr"},
                                     dir.path());
    EXPECT_EQ(2, notProgram.exitCode) << "the main program must be a program";
}

// A package made elsewhere whose folder archive lies: inspect says what is
// wrong and which entry, unpack writes nothing of it.
TEST(PackerFolder, AHostileArchiveInAPackageIsRefusedAndNamed) {
    const std::vector<ZipEntry> game = {{"Game.exe", MakePe(2, false, 4096)}, {"data/", ""}, {"data/a.txt", "a"}};
    const struct {
        const char* what;
        std::vector<ZipEntry> extra;
        std::function<void(std::string&, const ZipLayout&)> change;
        const char* named;
    } rows[] = {
        {"a path up and out", {{"../evil.txt", "e"}}, nullptr, "../evil.txt"},
        {"an absolute path", {{"/tmp/evil.txt", "e"}}, nullptr, "/tmp/evil.txt"},
        {"a stream", {{"Game.exe:evil", "e"}}, nullptr, "Game.exe:evil"},
        {"names that differ in case", {{"DATA/A.TXT", "e"}}, nullptr, "A.TXT"},
        {"data past the archive",
         {},
         [](std::string& z, const ZipLayout& l) { Put32(z, l.central[2] + 42, 0x7FFFFF00); },
         "data/a.txt"},
        {"a CRC that lies", {}, [](std::string& z, const ZipLayout& l) { z[l.local[2] + 30 + 10] ^= 1; }, "a.txt"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir("folderhostile");
        WriteGame(dir);
        ASSERT_EQ(0, RunPacker(PackFolder(dir, dir / "Good.scr"), dir.path()).exitCode);
        std::vector<ZipEntry> entries = game;
        entries.insert(entries.end(), row.extra.begin(), row.extra.end());
        ZipLayout layout;
        std::string zip = StoredZip(entries, "Game.exe", &layout);
        if (row.change) row.change(zip, layout);
        // The good package's runtime and trailer around the hostile archive.
        std::string good = ReadFileBytes(dir / "Good.scr");
        PackageTrailer t;
        uint8_t bytes[kTrailerSize];
        memcpy(bytes, good.data() + good.size() - kTrailerSize, kTrailerSize);
        ASSERT_TRUE(DecodeTrailer(bytes, t));
        std::string file = good.substr(0, t.programOffset) + zip;
        t.programEnd = static_cast<uint32_t>(file.size());
        EncodeTrailer(t, bytes);
        file.append(reinterpret_cast<const char*>(bytes), kTrailerSize);
        WriteFileBytes(dir / "Bad.scr", file);

        RunResult shown = RunPacker({"inspect", dir / "Bad.scr"}, dir.path());
        EXPECT_NE(std::string::npos, shown.err.find(row.named)) << shown.err;
        EXPECT_EQ(std::string::npos, shown.out.find("[Folder]")) << "no listing of a damaged archive";
        RunResult unpacked = RunPacker({"unpack", dir / "Bad.scr", "-d", dir / "parts"}, dir.path());
        EXPECT_EQ(2, unpacked.exitCode) << unpacked.err;
        EXPECT_NE(std::string::npos, unpacked.err.find(row.named)) << unpacked.err;
        EXPECT_FALSE(fs::exists(dir.path() / "parts" / "program")) << "nothing of it written";
        EXPECT_FALSE(fs::exists(dir.path() / "evil.txt"));
        EXPECT_FALSE(fs::exists("/tmp/evil.txt"));
    }
}

}  // namespace

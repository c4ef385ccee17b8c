// A folder program's extraction in this process: the folder the package's
// archive is written to, what is held in it, and what another process does
// to a new file in the moment before its hold (through the seam before each
// attempt, where a virus scanner stands on Windows).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ModuleNames.h"
#include "NtFiles.h"
#include "StoredZip.h"
#include "TestDir.h"
#include "TestProcess.h"
#include "Text.h"
#include "Trailer.h"
#include "zkPak.h"

namespace {

std::string TrailerOf(uint32_t programAt, uint32_t programEnd) {
    PackageTrailer t;
    memcpy(t.magic, kTrailerMagic, 4);
    t.settingsFlags = FolderProgram;
    t.pictureOffset = 0;
    t.programOffset = programAt;
    t.programEnd = programEnd;
    str::Copy(t.appName, "Folder");
    uint8_t bytes[kTrailerSize];
    EncodeTrailer(t, bytes);
    return std::string(reinterpret_cast<char*>(bytes), kTrailerSize);
}

std::string TempPathOf(const std::string& name) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    return temp + name;
}

bool HeldAgainstWriters(const std::string& path) {
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (writer == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(writer);
    return false;
}

// A runtime named name in the test folder whose package holds entries.
class FolderExtractTest : public ::testing::Test {
protected:
    TestDir dir{"folderpak"};
    std::string folder;

    void UseRuntime(const std::string& name, const std::vector<ZipEntry>& entries, const std::string& main) {
        std::string runtime(2000, 'r');
        std::string zip = StoredZip(entries, main);
        uint32_t at = static_cast<uint32_t>(runtime.size());
        dir.WriteFile(name + ".scr", runtime + zip + TrailerOf(at, at + static_cast<uint32_t>(zip.size())));
        ASSERT_TRUE(str::Copy(RuntimePath, (dir / (name + ".scr")).c_str()));
        ASSERT_TRUE(str::Copy(DisplayName, name.c_str()));
        folder = TempPathOf(name);
        RemoveTree(folder);
    }
    void TearDown() override {
        if (!folder.empty()) RemoveTree(folder);
    }
};

// Opened without sharing on the first two attempts of each module's hold, then let go.
std::vector<HANDLE> briefly;
void OpenEachBriefly(const char* path, int attempt) {
    if (attempt == 1) {
        HANDLE h = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) briefly.push_back(h);
    }
    if (attempt == 3) {
        for (HANDLE h : briefly) CloseHandle(h);
        briefly.clear();
    }
}

TEST_F(FolderExtractTest, EveryModuleIsHeldAndAHoldMetBySharingForAMomentIsTriedAgain) {
    const std::vector<ZipEntry> entries = {
        {"Game.exe", "MZ main"},       {"lib.dll", "MZ library"},     {"filter.ax", "MZ filter"},
        {"mods/plugin.asi", "MZ mod"}, {"package.bpl", "MZ package"}, {"addon.node", "MZ addon"},
        {"native.PYD", "MZ python"},   {"data.txt", "data"},          {"save.node.txt", "data"},
    };
    UseRuntime("Held Folder", entries, "Game.exe");
    zkPak::beforeHold = OpenEachBriefly;
    zkPak pak;
    int loaded = pak.Load(true);
    zkPak::beforeHold = nullptr;
    for (HANDLE h : briefly) CloseHandle(h);
    briefly.clear();
    ASSERT_EQ(1, loaded) << pak.errorText;
    EXPECT_EQ(folder + "\\Game.exe", pak.programPath);
    EXPECT_TRUE(pak.ProgramStartable());
    for (const ZipEntry& e : entries) {
        SCOPED_TRACE(e.name);
        std::string path = folder + "\\" + e.name;
        for (char& c : path)
            if (c == '/') c = '\\';
        EXPECT_EQ(e.data, ReadWholeFile(path));
        EXPECT_EQ(e.data.rfind("MZ", 0) == 0, HeldAgainstWriters(path)) << "modules held, data writable";
    }
}

// The runtime's own failure names the entry it met, not the main program:
// a name Windows takes for another's (case beyond ASCII, which the file
// system folds as well), and an entry the archive's check refused.
TEST_F(FolderExtractTest, AFailureNamesTheEntryItMet) {
    const std::string cafe = "bin/Caf\xC3\xA9.txt", upper = "bin/CAF\xC3\x89.txt";  // "Café", "CAFÉ"
    const struct {
        const char* what;
        std::vector<ZipEntry> entries;
        std::string named;  // in the code page
    } rows[] = {
        {"two names Windows takes for one", {{"Game.exe", "MZ"}, {cafe, "a"}, {upper, "b"}}, "\\bin\\CAF\xC9.txt"},
        {"the saver's mark", {{"Game.exe", "MZ"}, {".scrkit-folder", "x"}}, "\\.scrkit-folder"},
        {"a name the archive's check refuses", {{"Game.exe", "MZ"}, {"bin/nul.txt", "x"}}, "bin/nul.txt"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        UseRuntime("Failing Folder", row.entries, "Game.exe");
        zkPak pak;
        EXPECT_EQ(0, pak.Load(true));
        std::string text = pak.errorText;
        EXPECT_EQ(0u, text.find("The saver's package is damaged. ")) << text;
        EXPECT_NE(std::string::npos, text.find(row.named + " ")) << text;
        EXPECT_EQ(std::string::npos, text.find("Game.exe")) << "not the main program: " << text;
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(folder.c_str())) << "nothing left";
    }
}

// A folder another process made inside the new folder before the saver made
// it (on Windows another user, where the volume keeps no permissions and the
// temp folder is shared; here in the moment before the main program's
// hold) is never taken for the one the saver would make: nothing is
// written into it, and the failure names the entry.
std::string plantIn;
void PlantAFolder(const char*, int attempt) {
    if (attempt == 1 && !plantIn.empty()) CreateDirectoryA((plantIn + "\\data").c_str(), nullptr);
}

TEST_F(FolderExtractTest, AFolderFoundWhereOneIsToBeMadeIsNotWrittenInto) {
    UseRuntime("Planted Folder", {{"Game.exe", "MZ main"}, {"data/", ""}, {"data/x.txt", "x"}}, "Game.exe");
    plantIn = folder;
    zkPak::beforeHold = PlantAFolder;
    zkPak pak;
    int loaded = pak.Load(true);
    zkPak::beforeHold = nullptr;
    plantIn.clear();
    EXPECT_EQ(0, loaded);
    EXPECT_EQ("The saver's package is damaged. " + folder + "\\data ", std::string(pak.errorText));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((folder + "\\data\\x.txt").c_str())) << "nothing written in";
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(folder.c_str()))
        << "the folder went, with what was put in it";
}

// Between the listing of a folder and the open of an entry it listed, a
// folder is swapped for a link to a folder outside (on Windows another user
// does it with a junction where the temp folder is shared; Wine lists a Unix
// symbolic link as one). The entry opened is not the one listed: it is
// neither entered nor deleted, and nothing outside goes.
std::string swapCommand, swapDone;
void SwapForALink(const wchar_t* name, size_t length) {
    if (std::wstring(name, length) != L"sub" || swapCommand.empty()) return;
    RunUnixCommand(swapCommand, swapDone);
    swapCommand.clear();
}

TEST(FolderDelete, AFolderSwappedForALinkAfterTheListingIsNeitherEnteredNorDeleted) {
    TestDir dir("folderswap");
    const std::string tree = dir / "tree", outside = dir / "outside";
    ASSERT_TRUE(CreateDirectoryA(tree.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((tree + "\\sub").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(outside.c_str(), nullptr));
    dir.WriteFile("tree\\sub\\inner.txt", "inner");
    dir.WriteFile("tree\\plain.txt", "plain");
    dir.WriteFile("outside\\keep.txt", "keep");
    const std::string unixTree = UnixPath(tree), unixOutside = UnixPath(outside);
    ASSERT_FALSE(unixTree.empty() || unixOutside.empty());
    swapDone = dir / "swapped";
    swapCommand = "mv '" + unixTree + "/sub' '" + unixTree + "/moved' && ln -s '" + unixOutside + "' '" + unixTree +
                  "/sub' && touch '" + UnixPath(swapDone) + "'";
    HANDLE folder =
        CreateFileA(tree.c_str(), DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, folder);
    nt::beforeOpen = SwapForALink;
    EXPECT_FALSE(nt::DeleteFolderAt(folder)) << "what it holds now cannot all go";
    nt::beforeOpen = nullptr;
    CloseHandle(folder);
    EXPECT_TRUE(swapCommand.empty()) << "the swap came between the listing and the open";
    EXPECT_EQ("keep", ReadWholeFile(outside + "\\keep.txt")) << "nothing deleted through the link";
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((tree + "\\plain.txt").c_str())) << "the rest went";
    const std::string removed = dir / "unlinked";
    EXPECT_TRUE(RunUnixCommand("rm -f '" + unixTree + "/sub' && touch '" + UnixPath(removed) + "'", removed));
}

}  // namespace

// Directory searches, FileExists and GetLongName on real folders: hidden,
// read-only and directory entries made by the test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Path.h"
#include "TestDir.h"

namespace {

// Googletest builds a new fixture for each test, so every test starts with its own freshly filled
// folder and may add files without disturbing the others.
class PathTest : public ::testing::Test {
protected:
    // The top level holds three files and two folders. SearchSkipsDotEntriesAndHonoursTheFilter
    // counts them, so an entry added here changes its expected 5 and 2.
    void SetUp() override {
        dir.WriteFile("plain.txt", "x");
        SetFileAttributesA(dir.WriteFile("readonly.txt", "x").c_str(), FILE_ATTRIBUTE_READONLY);
        SetFileAttributesA(dir.WriteFile("hiddenarchive.txt", "x").c_str(),
                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
        CreateDirectoryA((dir / "sub").c_str(), nullptr);
        CreateDirectoryA((dir / "onlydirs").c_str(), nullptr);
        // Gives "onlydirs\\*" a real match besides the dot entries that is still no file.
        CreateDirectoryA((dir / "onlydirs\\inner").c_str(), nullptr);
    }
    TestDir dir{"path"};
};

// Wine gives every regular file the archive bit, so attribute sets such as
// "hidden only" cannot be made on disk here: the rule is checked on values.
TEST(SearchFilter, WhichEntriesPass) {
    struct Case {
        const char* name;
        DWORD attributes;
        DWORD filter;
        bool passes;
    };
    // Filter 0 lets everything through but "." and "..". With another filter one shared attribute
    // bit is enough: hidden with archive passes kFileFilter through archive, while hidden alone
    // fails. An entry with no attributes at all counts as a plain file, so it passes kFileFilter
    // but not the directory filter.
    const Case cases[] = {
        {".", FILE_ATTRIBUTE_DIRECTORY, 0, false},
        {"..", FILE_ATTRIBUTE_DIRECTORY, 0, false},
        {"...", FILE_ATTRIBUTE_DIRECTORY, 0, true},
        {"sub", FILE_ATTRIBUTE_DIRECTORY, 0, true},
        {"sub", FILE_ATTRIBUTE_DIRECTORY, kFileFilter, false},
        {"h", FILE_ATTRIBUTE_HIDDEN, kFileFilter, false},
        {"h", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, kFileFilter, true},
        {"f", 0, kFileFilter, true},
        {"f", 0, FILE_ATTRIBUTE_DIRECTORY, false},
        {"f", FILE_ATTRIBUTE_READONLY, kFileFilter, true},
        {"f", FILE_ATTRIBUTE_TEMPORARY, kFileFilter, false},
        {"sub", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_DIRECTORY, true},
    };
    for (const Case& c : cases) {
        // The names repeat in the table, so the trace adds both attribute values to tell the
        // failing row.
        SCOPED_TRACE(testing::Message() << c.name << " attributes " << c.attributes << " filter " << c.filter);
        EXPECT_EQ(c.passes, SearchEntryPasses(c.name, c.attributes, c.filter));
    }
}

TEST_F(PathTest, FileExistsCountsFilesOnly) {
    struct Case {
        std::string pattern;
        bool exists;
    };
    const Case cases[] = {
        {dir / "plain.txt", true},
        {dir / "readonly.txt", true},
        {dir / "hiddenarchive.txt", true},  // hidden, but also archive
        {dir / "*.txt", true},
        {dir / "sub", false},          // a directory
        {dir / "onlydirs\\*", false},  // ".", ".." and a directory
        {dir / ".", false},
        {dir / "..", false},
        {dir / "missing.txt", false},
        {"Z:\\no\\such\\folder\\x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(c.exists, FileExists(c.pattern.c_str()) != 0);
    }
}

TEST_F(PathTest, SearchSkipsDotEntriesAndHonoursTheFilter) {
    // One search object serves both loops; the second starts after SearchClose has reset its
    // handle.
    FileSearch search;
    int count = 0;
    bool sawSub = false;
    for (int found = SearchFirst(search, (dir / "*").c_str(), 0); found; found = SearchNext(search)) {
        EXPECT_STRNE(".", search.entry.cFileName);
        EXPECT_STRNE("..", search.entry.cFileName);
        // Entries may come in any order, so the flag gathers over the whole loop instead of
        // testing a fixed position.
        sawSub |= strcmp(search.entry.cFileName, "sub") == 0;
        ++count;
    }
    SearchClose(search);
    EXPECT_EQ(INVALID_HANDLE_VALUE, search.handle);
    // The inner folder is not counted, since a search does not descend into folders.
    EXPECT_EQ(5, count);  // three files and two folders
    EXPECT_TRUE(sawSub);

    int folders = 0;
    for (int found = SearchFirst(search, (dir / "*").c_str(), FILE_ATTRIBUTE_DIRECTORY); found;
         found = SearchNext(search)) {
        EXPECT_TRUE(search.entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) << search.entry.cFileName;
        ++folders;
    }
    SearchClose(search);
    EXPECT_EQ(2, folders);
}

// A search that found nothing must still be usable: the next step reports no entry, and closing it
// twice does no harm.
TEST_F(PathTest, SearchCloseAfterAFailedSearch) {
    FileSearch search;
    EXPECT_EQ(0, SearchFirst(search, (dir / "nothing*").c_str(), 0));
    EXPECT_EQ(0, SearchNext(search));
    SearchClose(search);
    SearchClose(search);
    EXPECT_EQ(INVALID_HANDLE_VALUE, search.handle);
}

TEST_F(PathTest, GetLongNameGivesTheStoredName) {
    std::string longFile = dir.WriteFile("Ocean Waves Screen.scr", "x");
    char shortPath[MAX_PATH] = "";
    // A short name can be asked for only while the file exists, so the file is written first.
    ASSERT_NE(0u, GetShortPathNameA(longFile.c_str(), shortPath, MAX_PATH));
    // Without a short form that differs from the long one, the check below would pass even if
    // GetLongName merely copied the last part of its input.
    ASSERT_STRNE(longFile.c_str(), shortPath);

    char name[kMaxPath];
    ASSERT_TRUE(GetLongName(shortPath, name));
    EXPECT_STREQ("Ocean Waves Screen.scr", name);

    // With no such file there is no stored name to look up, so the last part of the path comes
    // back in the case it was written.
    ASSERT_TRUE(GetLongName((dir / "Not There.SCR").c_str(), name));
    EXPECT_STREQ("Not There.SCR", name);
    // A directory is no file: its name comes back as written.
    ASSERT_TRUE(GetLongName((dir / "SUB").c_str(), name));
    EXPECT_STREQ("SUB", name);
}

TEST_F(PathTest, GetLongNameOfAnOverlongPathStaysInItsBuffer) {
    // The last part alone has 300 characters, more than the 260 of MAX_PATH, so no file can answer
    // to it.
    std::string longPath = dir.path() + "\\" + std::string(300, 'n');
    // Both members are char arrays, so guard follows name without padding and takes the first byte
    // written past its end.
    struct {
        char name[kMaxPath];
        char guard[16];
    } out;
    // Filling name as well means that the empty string expected below has to be written by the
    // call itself; it cannot be left over from a zeroed buffer.
    memset(&out, 'G', sizeof out);
    EXPECT_FALSE(GetLongName(longPath.c_str(), out.name));
    EXPECT_STREQ("", out.name);
    EXPECT_EQ(std::string(16, 'G'), std::string(out.guard, 16));
    EXPECT_FALSE(FileExists(longPath.c_str()));
}

}  // namespace

// The owners and restorers of UniqueHandle.h, and the owning records cFile
// and FileSearch, against real handles: whatever a scope took is given back
// when it ends, and a failure's GetLastError() survives the clean-up.
#include <gtest/gtest.h>

#include <string>

#include "Path.h"
#include "TestDir.h"
#include "UniqueHandle.h"
#include "cFile.h"

namespace {

constexpr DWORD kCallersError = 0x20001234;  // a code no clean-up call would set

// True when no other handle holds the file or folder: an open that shares
// nothing succeeds only then.
bool OpensExclusively(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

class OwnerTest : public ::testing::Test {
protected:
    TestDir dir{"handles"};
};

TEST_F(OwnerTest, ACFileClosesItsFileWhenItGoesAway) {
    const std::string path = dir.WriteFile("a.bin", "abc");
    {
        cFile file;
        ASSERT_EQ(FILEERR_NONE, file.OpenRead(path.c_str(), GENERIC_READ, FILE_SHARE_READ));
        ASSERT_FALSE(OpensExclusively(path));  // the check sees an open handle
    }
    EXPECT_TRUE(OpensExclusively(path));
}

TEST_F(OwnerTest, OpeningAnOpenCFileClosesTheFileItHeld) {
    struct Case {
        const char* what;
        int (*open)(cFile&, const std::string&);
    };
    const Case cases[] = {
        {"OpenRead", [](cFile& f, const std::string& p) { return f.OpenRead(p.c_str(), GENERIC_READ, 0); }},
        {"OpenWrite", [](cFile& f, const std::string& p) { return f.OpenWrite(p.c_str(), FILE_ATTRIBUTE_NORMAL, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string first = dir.WriteFile("first.bin", "1");
        const std::string second = dir.WriteFile("second.bin", "2");
        cFile file;
        ASSERT_EQ(FILEERR_NONE, c.open(file, first));
        ASSERT_EQ(FILEERR_NONE, c.open(file, second));
        EXPECT_TRUE(OpensExclusively(first));
        EXPECT_FALSE(OpensExclusively(second));
        // A failed open leaves nothing open either.
        EXPECT_EQ(FILEERR_SYSTEM, c.open(file, dir / "no such folder\\x.bin"));
        EXPECT_EQ(INVALID_HANDLE_VALUE, file.handle);
        EXPECT_TRUE(OpensExclusively(second));
    }
}

TEST_F(OwnerTest, AFileSearchClosesItsSearch) {
    const std::string folder = dir / "searched";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    dir.WriteFile("searched\\x.txt", "x");
    const std::string pattern = folder + "\\*";
    {
        FileSearch search;
        ASSERT_EQ(1, SearchFirst(search, pattern.c_str(), 0));
        ASSERT_FALSE(OpensExclusively(folder));  // the search holds the folder open
    }
    EXPECT_TRUE(OpensExclusively(folder)) << "gone out of scope";

    FileSearch search;
    ASSERT_EQ(1, SearchFirst(search, pattern.c_str(), 0));
    ASSERT_EQ(1, SearchFirst(search, (dir / "*").c_str(), 0));
    EXPECT_TRUE(OpensExclusively(folder)) << "searched again";
}

// A memory DC with a bitmap and a palette of its own to swap in.
class RestoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dc);
        ASSERT_TRUE(bitmap);
        ASSERT_TRUE(palette);
    }
    static HPALETTE OnePalette() {
        LOGPALETTE log{0x300, 1, {{10, 20, 30, 0}}};
        return CreatePalette(&log);
    }
    UniqueDC dc{CreateCompatibleDC(nullptr)};
    UniqueGdiObject bitmap{CreateBitmap(4, 4, 1, 1, nullptr)};
    UniqueGdiObject palette{OnePalette()};
};

TEST_F(RestoreTest, SelectedObjectPutsThePreviousBitmapBack) {
    HGDIOBJ before = GetCurrentObject(dc.get(), OBJ_BITMAP);
    ASSERT_NE(before, bitmap.get());
    {
        SelectedObject selected(dc.get(), bitmap.get());
        EXPECT_EQ(bitmap.get(), GetCurrentObject(dc.get(), OBJ_BITMAP));
    }
    EXPECT_EQ(before, GetCurrentObject(dc.get(), OBJ_BITMAP));
}

TEST_F(RestoreTest, SelectedPalettePutsThePreviousPaletteBack) {
    HGDIOBJ before = GetCurrentObject(dc.get(), OBJ_PAL);
    ASSERT_NE(before, palette.get());
    {
        SelectedPalette selected(dc.get(), static_cast<HPALETTE>(palette.get()), FALSE);
        EXPECT_EQ(palette.get(), GetCurrentObject(dc.get(), OBJ_PAL));
    }
    EXPECT_EQ(before, GetCurrentObject(dc.get(), OBJ_PAL));
    {
        SelectedPalette none(dc.get(), nullptr, FALSE);  // no palette: nothing selected, nothing put back
        EXPECT_EQ(before, GetCurrentObject(dc.get(), OBJ_PAL));
    }
    EXPECT_EQ(before, GetCurrentObject(dc.get(), OBJ_PAL));
}

// Each restorer's call fails here (its DC or window is gone before it ends),
// as a clean-up after a failure may: the caller's error must still stand.
TEST(RestoreKeepsError, TheCallersLastErrorSurvivesAFailingRestore) {
    struct Case {
        const char* what;
        void (*run)();
    };
    const Case cases[] = {
        {"SelectedObject",
         [] {
             UniqueGdiObject bitmap(CreateBitmap(4, 4, 1, 1, nullptr));
             HDC dc = CreateCompatibleDC(nullptr);
             SelectedObject selected(dc, bitmap.get());
             DeleteDC(dc);
             SetLastError(kCallersError);
         }},
        {"SelectedPalette",
         [] {
             LOGPALETTE log{0x300, 1, {{10, 20, 30, 0}}};
             UniqueGdiObject palette(CreatePalette(&log));
             HDC dc = CreateCompatibleDC(nullptr);
             SelectedPalette selected(dc, static_cast<HPALETTE>(palette.get()), FALSE);
             DeleteDC(dc);
             SetLastError(kCallersError);
         }},
        {"UniqueHandle",
         [] {
             UniqueKernelHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
             CloseHandle(event.get());  // its own close now fails
             SetLastError(kCallersError);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        c.run();
        EXPECT_EQ(kCallersError, GetLastError());
    }
}

}  // namespace

// zkPak against real runtime files, settings files and the temp folder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "AnsiPath.h"
#include "ForeignNames.h"
#include "KeyNames.h"
#include "ModuleNames.h"
#include "TestDir.h"
#include "CopyCheck.h"
#include "cFile.h"
#include "Text.h"
#include "Trailer.h"
#include "zkPak.h"

namespace {

std::string Pattern(size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + seed + i / 253);
    return bytes;
}

std::string TrailerBytes(const PackageTrailer& t) {
    uint8_t bytes[kTrailerSize];
    EncodeTrailer(t, bytes);
    return std::string(reinterpret_cast<char*>(bytes), kTrailerSize);
}

PackageTrailer PackageOf(uint32_t pictureOffset, uint32_t programOffset, uint32_t programEnd) {
    PackageTrailer t;
    memcpy(t.magic, kTrailerMagic, 4);
    t.settingsFlags = RunPreview | ThreeWaySound;
    t.pictureOffset = pictureOffset;
    t.programOffset = programOffset;
    t.programEnd = programEnd;
    str::Copy(t.appName, "Packed");
    t.interactiveFlags = OnKey;
    t.keys[0] = 27;
    t.executeKey = 116;
    str::Copy(t.executeCommand, "http://example.invalid/");
    return t;
}

std::string TempDatPath(const char* runtimeName) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string path = std::string(temp) + runtimeName;
    return path.substr(0, path.rfind('.')) + ".dat";
}

class PakTest : public ::testing::Test {
protected:
    TestDir dir{"pak"};
    std::string datPath;

    // Points the runtime at name in the test folder and clears what a crashed
    // run may have left in the temp folder.
    void UseRuntime(const std::string& name) {
        std::string path = dir / name;
        ASSERT_TRUE(str::Copy(RuntimePath, path.c_str()));
        datPath = TempDatPath(name.c_str());
        RemoveTree(datPath);
    }
    void TearDown() override {
        if (!datPath.empty()) RemoveTree(datPath);
    }
    bool DatExists() const { return GetFileAttributesA(datPath.c_str()) != INVALID_FILE_ATTRIBUTES; }
};

// Runtime image, picture, program, trailer: the layout the packer writes.
struct Package {
    std::string runtime = Pattern(3000, 1);
    std::string picture = "BM" + Pattern(500, 2);
    std::string program = Pattern(20000, 3);
    std::string Bytes() const {
        uint32_t picturAt = static_cast<uint32_t>(runtime.size());
        uint32_t programAt = picturAt + static_cast<uint32_t>(picture.size());
        return runtime + picture + program +
               TrailerBytes(PackageOf(picturAt, programAt, programAt + static_cast<uint32_t>(program.size())));
    }
};

TEST_F(PakTest, SaverExtractsTheProgramAndTakesSettingsFromTheTrailerOnly) {
    UseRuntime("Pak Extract.scr");
    Package package;
    dir.WriteFile("Pak Extract.scr", package.Bytes());
    // With a package, only the sound choice comes from the settings file.
    dir.WriteFile("Pak Extract.ini",
                  "[Screensaver]\r\nSound=1\r\n[Settings]\r\nForceMaximize=1\r\n"
                  "[Execute]\r\nCommand=other\r\nKey=F1\r\n");
    zkPak pak;
    EXPECT_EQ(1, pak.Load(true));
    EXPECT_EQ(datPath, pak.programPath);
    EXPECT_EQ(1, pak.extracted);
    EXPECT_EQ(package.program, ReadWholeFile(datPath));
    EXPECT_EQ(RunPreview | ThreeWaySound, pak.settingsFlags);
    EXPECT_STREQ("http://example.invalid/", pak.executeCommand);
    EXPECT_EQ(116, pak.executeKey);
    EXPECT_EQ(3000u, pak.pictureOffset);
    EXPECT_EQ(SoundOnce, pak.sound);
    EXPECT_EQ(nullptr, pak.process);
}

TEST_F(PakTest, SettingsDialogReadsThePackageWithoutExtracting) {
    UseRuntime("Pak Dialog.scr");
    dir.WriteFile("Pak Dialog.scr", Package().Bytes());
    zkPak pak;
    EXPECT_EQ(1, pak.Load(false));
    EXPECT_STREQ("", pak.programPath);
    EXPECT_EQ(0, pak.extracted);
    EXPECT_FALSE(DatExists());
    EXPECT_EQ(RunPreview | ThreeWaySound, pak.settingsFlags);
    EXPECT_EQ(27, pak.keys[0]);
}

TEST_F(PakTest, TrailerWithoutProgramUsesTheExeBesideAndItsSettingsFile) {
    UseRuntime("Beside.scr");
    PackageTrailer t = PackageOf(1234, 0, 0);
    dir.WriteFile("Beside.scr", Pattern(2000, 4) + TrailerBytes(t));
    dir.WriteFile("Beside.exe", "MZ");
    dir.WriteFile("Beside.ini",
                  "[Settings]\r\nExternal=1\r\nTwoWaySound=5\r\nRunPreview=0\r\nKeepDisplayOn=1\r\n"
                  "[Timesink]\r\nRequired=1\r\n"
                  "[Interactive]\r\nOnMouse=1\r\nKey1=esc\r\nKey2=F5\r\nKey20=q\r\n"
                  "[Execute]\r\nCommand=notepad.exe\r\nKey=Caps Lock\r\n");
    zkPak pak;
    EXPECT_EQ(1, pak.Load(true));
    EXPECT_EQ(dir / "Beside.exe", pak.programPath);
    EXPECT_EQ(0, pak.extracted);
    EXPECT_FALSE(DatExists());
    EXPECT_EQ(1234u, pak.pictureOffset);
    EXPECT_EQ(External | TwoWaySound | KeepDisplayOn, pak.settingsFlags);
    EXPECT_EQ(static_cast<uint32_t>(Required), pak.timesinkFlags);
    EXPECT_EQ(static_cast<uint32_t>(OnMouse), pak.interactiveFlags);
    EXPECT_STREQ("Beside", pak.appName);
    EXPECT_EQ(27, pak.keys[0]);
    EXPECT_EQ(116, pak.keys[1]);
    EXPECT_EQ(0, pak.keys[2]);
    EXPECT_EQ('Q', pak.keys[19]);
    EXPECT_STREQ("notepad.exe", pak.executeCommand);
    EXPECT_EQ(20, pak.executeKey);
}

TEST_F(PakTest, RuntimeWithoutPackageAndWithoutProgram) {
    const struct {
        const char* runtime;
        int size;
        const char* expectedPath;  // "" or the name of the missing program
    } rows[] = {
        {"SAVER.EXE", 5000, ""},  // would find itself
        {"Saver2.Exe", 100, ""},         {"SAVER.SCR", 5000, "SAVER.exe"},
        {"Short.scr", 491, "Short.exe"},  // too short to hold a trailer
        {"Empty.scr", 0, "Empty.exe"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.runtime);
        UseRuntime(row.runtime);
        dir.WriteFile(row.runtime, Pattern(static_cast<size_t>(row.size), 5));
        std::string ini = std::string(row.runtime).substr(0, std::string(row.runtime).rfind('.')) + ".ini";
        dir.WriteFile(ini, "[Screensaver]\r\nSound=2\r\n[Timesink]\r\nAppName=Not read\r\n");
        zkPak pak;
        EXPECT_EQ(0, pak.Load(true));
        EXPECT_EQ(*row.expectedPath ? dir / row.expectedPath : "", pak.programPath);
        EXPECT_EQ(SoundNever, pak.sound);
        EXPECT_STREQ("", pak.appName);
        EXPECT_FALSE(HasTrailerMagic(pak));
        RemoveTree(dir / ini);
        RemoveTree(dir / row.runtime);
    }
}

TEST_F(PakTest, TrailerCutByOneByteIsNoPackage) {
    UseRuntime("Cut.scr");
    std::string bytes = Package().Bytes();
    dir.WriteFile("Cut.scr", bytes.substr(0, bytes.size() - 1));
    zkPak pak;
    EXPECT_EQ(0, pak.Load(true));
    EXPECT_FALSE(DatExists());
    EXPECT_EQ(0u, pak.programOffset);
}

TEST_F(PakTest, UnreadableRuntimeReadsNothing) {
    UseRuntime("Missing.scr");
    dir.WriteFile("Missing.ini", "[Screensaver]\r\nSound=2\r\n");
    zkPak pak;
    EXPECT_EQ(0, pak.Load(true));
    EXPECT_STREQ("", pak.programPath);
    EXPECT_EQ(SoundAlways, pak.sound);
}

// Offsets that do not lie inside the file are refused before anything is
// written: no partial program is left to be started.
TEST_F(PakTest, OffsetsOutsideTheFileFailTheExtractionBeforeAnythingIsWritten) {
    const uint32_t fileSize = 8192 + 2000 + 100 + kTrailerSize;
    const struct {
        const char* what;
        uint32_t programOffset, programEnd;
    } rows[] = {
        {"end below start", 2000, 1000},
        {"end 100 bytes past the file", 1000, fileSize + 100},
        {"end one byte past the file", 1000, fileSize + 1},
        {"start past the file", 900000, 900100},
        {"start beyond the signed seek", 0x80000000u, 0x80000010u},
        {"empty program", 2000, 2000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        UseRuntime("Hostile.scr");
        std::string bytes =
            Pattern(8192 + 2000 + 100, 8) + TrailerBytes(PackageOf(0, row.programOffset, row.programEnd));
        ASSERT_EQ(fileSize, bytes.size());
        dir.WriteFile("Hostile.scr", bytes);
        zkPak pak;
        EXPECT_EQ(0, pak.Load(true));
        EXPECT_EQ(0, pak.extracted);
        EXPECT_FALSE(DatExists());
        EXPECT_EQ("The saver's package is damaged. " + datPath + " ", pak.errorText);
        EXPECT_FALSE(pak.ProgramStartable()) << "nothing may be started in its place";
    }
    // Up to the file's last byte is inside.
    UseRuntime("Hostile.scr");
    std::string bytes = Pattern(8192 + 2000 + 100, 8) + TrailerBytes(PackageOf(0, 1000, fileSize));
    dir.WriteFile("Hostile.scr", bytes);
    zkPak pak;
    EXPECT_EQ(1, pak.Load(true));
    EXPECT_EQ(bytes.substr(1000), ReadWholeFile(datPath));
    EXPECT_TRUE(pak.ProgramStartable());
}

// A file another process holds (the running copy of a saver of the same
// name, or one held open without sharing write access) is left alone: the
// program goes to the next free name, and each name taken is held so.
TEST_F(PakTest, ATargetInUseIsLeftAloneAndTheNextFreeNameTaken) {
    UseRuntime("Locked.scr");
    Package package;
    dir.WriteFile("Locked.scr", package.Bytes());
    const std::string second = datPath.substr(0, datPath.size() - 4) + "-2.dat";
    const std::string third = datPath.substr(0, datPath.size() - 4) + "-3.dat";
    RemoveTree(second);
    RemoveTree(third);
    HANDLE other = CreateFileA(datPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, other);
    DWORD written = 0;
    WriteFile(other, "first", 5, &written, nullptr);
    {
        zkPak pak;
        EXPECT_EQ(1, pak.Load(true));
        EXPECT_EQ(1, pak.extracted);
        EXPECT_EQ(second, pak.programPath);
        EXPECT_EQ(package.program, ReadWholeFile(second));
        // While this run holds it, the next saver of the name takes the third.
        zkPak next;
        EXPECT_EQ(1, next.Load(true));
        EXPECT_EQ(third, next.programPath);
        SetLastError(0xdeadbeef);
        HANDLE writer = CreateFileA(second.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(INVALID_HANDLE_VALUE, writer) << "the held program can be opened for writing";
        if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
        EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
        EXPECT_FALSE(MoveFileA(second.c_str(), (second + ".moved").c_str())) << "nor renamed";
        EXPECT_FALSE(DeleteFileA(second.c_str())) << "nor deleted";
    }
    // The holds end with their runs.
    EXPECT_TRUE(DeleteFileA(second.c_str()));
    EXPECT_TRUE(DeleteFileA(third.c_str()));
    CloseHandle(other);
    EXPECT_EQ("first", ReadWholeFile(datPath));
}

// What another process does to the new copy in the moment between the end
// of the copy and the hold, through the seam before each attempt to take
// the hold. On Windows a virus scanner opens every new file there for a
// moment, and a second saver of the same name may take the name.
namespace other {
enum Act {
    OpenBriefly,      // opened without sharing for the first two attempts, then let go
    KeepOpen,         // held without sharing until the test ends
    WriteOwnAndHold,  // a second saver: rewrites the file with its program and holds it as a saver does
    Delete,           // deleted
    RewriteAndClose,  // its bytes changed, the file closed again
    KeepEveryName,    // every new name is held without sharing
};
Act act;
std::string first;  // the first name the program is copied to
HANDLE held[8];
int heldCount = 0;

void Hold(const char* path, DWORD access, DWORD share) {
    HANDLE h = CreateFileA(path, access, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE && heldCount < 8) held[heldCount++] = h;
}
void LetGo() {
    while (heldCount > 0) CloseHandle(held[--heldCount]);
}

void BeforeHold(const char* path, int attempt) {
    bool firstName = first == path;
    switch (act) {
    case OpenBriefly:
        if (attempt == 1) Hold(path, GENERIC_READ, 0);
        if (attempt == 3) LetGo();
        break;
    case KeepOpen:
        if (firstName && attempt == 1) Hold(path, GENERIC_READ, 0);
        break;
    case WriteOwnAndHold:
        if (firstName && attempt == 1) {
            HANDLE w = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
            DWORD written = 0;
            WriteFile(w, "the other saver's program", 25, &written, nullptr);
            if (heldCount < 8) held[heldCount++] = w;
        }
        if (firstName && attempt == 3) {
            LetGo();
            Hold(path, GENERIC_READ, FILE_SHARE_READ);
        }
        break;
    case Delete:
        if (attempt == 1) DeleteFileA(path);
        break;
    case RewriteAndClose:
        if (attempt == 1) {
            HANDLE w = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            DWORD written = 0;
            WriteFile(w, "XX", 2, &written, nullptr);
            CloseHandle(w);
        }
        break;
    case KeepEveryName:
        if (attempt == 1) Hold(path, GENERIC_READ, 0);
        break;
    }
}
}  // namespace other

std::string SystemText(DWORD error) {
    char text[256];
    ErrorText(FILEERR_SYSTEM, text, error, sizeof text);
    return text;
}

TEST_F(PakTest, WhatAnotherProcessDoesBeforeTheHoldIsToldApart) {
    UseRuntime("Held.scr");
    Package package;
    dir.WriteFile("Held.scr", package.Bytes());
    auto nth = [&](int n) {
        return n == 1 ? datPath : datPath.substr(0, datPath.size() - 4) + "-" + std::to_string(n) + ".dat";
    };
    const struct {
        other::Act act;
        const char* what;
        int loaded;
        int name;                // of the copy taken, 0: none
        std::string errorText;   // expected when nothing is loaded
        std::string firstHolds;  // the first name afterwards; empty: gone
    } cases[] = {
        {other::OpenBriefly, "a scanner opens the new file for a moment", 1, 1, "", package.program},
        {other::KeepOpen, "a scanner keeps it open", 1, 2, "", package.program},
        {other::WriteOwnAndHold, "a second saver of the name takes it in the gap", 1, 2, "",
         "the other saver's program"},
        {other::Delete, "deleted", 0, 0,
         "The saver's program could not be opened again after it was written. " + SystemText(ERROR_FILE_NOT_FOUND) +
             " " + nth(1) + " ",
         ""},
        {other::RewriteAndClose, "changed and closed again", 0, 0,
         "The saver's program was changed by another process. " + nth(1) + " ", "XX" + package.program.substr(2)},
        {other::KeepEveryName, "every new copy kept open", 0, 0,
         "Another process keeps the saver's program open. " + SystemText(ERROR_SHARING_VIOLATION) + " " + nth(4) + " ",
         package.program},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int n = 1; n <= 5; ++n) RemoveTree(nth(n));
        other::act = c.act;
        other::first = datPath;
        zkPak::beforeHold = other::BeforeHold;
        {
            zkPak pak;
            EXPECT_EQ(c.loaded, pak.Load(true));
            zkPak::beforeHold = nullptr;
            if (c.loaded) {
                EXPECT_EQ(nth(c.name), pak.programPath);
                EXPECT_TRUE(pak.ProgramStartable());
                EXPECT_TRUE(package.program == ReadWholeFile(pak.programPath)) << "its own program";
                HANDLE writer = CreateFileA(pak.programPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
                EXPECT_EQ(INVALID_HANDLE_VALUE, writer) << "held against writers";
                if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
            } else {
                EXPECT_EQ(c.errorText, pak.errorText);
                EXPECT_FALSE(pak.ProgramStartable()) << "nothing may be started in its place";
            }
            other::LetGo();
            if (c.firstHolds.empty())
                EXPECT_FALSE(GetFileAttributesA(datPath.c_str()) != INVALID_FILE_ATTRIBUTES) << "gone";
            else
                EXPECT_TRUE(c.firstHolds == ReadWholeFile(datPath)) << "the first name is left as its holder made it";
        }
    }
    for (int n = 1; n <= 5; ++n) RemoveTree(nth(n));
}

// A program of tens of megabytes is compared in parts, each on a thread of
// its own: a change anywhere, the last byte of the last part included, is
// found.
void ChangeByteNearTheEnd(const char* path, int attempt) {
    if (attempt != 1) return;
    HANDLE w = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    SetFilePointer(w, -1, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(w, "!", 1, &written, nullptr);
    CloseHandle(w);
}

// The work beside the check (the saver makes the program's process there)
// begins only once no other process can write the copy.
bool HeldAgainstWriters(const std::string& path) {
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    bool held = writer == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    return held;
}

TEST_F(PakTest, ALargeProgramIsComparedWholeAfterTheHold) {
    UseRuntime("Large.scr");
    Package package;
    package.program = Pattern((33u << 20) + 12345, 9);  // 33 MiB and a piece: four parts, the last one longer
    dir.WriteFile("Large.scr", package.Bytes());
    {
        zkPak pak;
        ASSERT_EQ(1, pak.Load(false));
        ASSERT_EQ(1, pak.ExtractLoaded());
        pak.BeginCheck();
        EXPECT_TRUE(HeldAgainstWriters(datPath)) << "the work beside begins only once the copy is held";
        EXPECT_EQ(1, pak.FinishCheck());
        EXPECT_TRUE(package.program == ReadWholeFile(datPath));
        EXPECT_TRUE(pak.ProgramStartable());
    }
    RemoveTree(datPath);
    zkPak::beforeHold = ChangeByteNearTheEnd;
    zkPak pak;
    ASSERT_EQ(1, pak.Load(false));
    EXPECT_EQ(1, pak.ExtractLoaded()) << "held; the change is the check's to find";
    zkPak::beforeHold = nullptr;
    pak.BeginCheck();
    EXPECT_EQ(0, pak.FinishCheck()) << "what was made beside a changed copy is to be undone";
    EXPECT_EQ(0, pak.ExtractAgain()) << "changed, and not by a saver that took the name: no copy again";
    EXPECT_EQ("The saver's program was changed by another process. " + datPath + " ", std::string(pak.errorText));
    EXPECT_FALSE(pak.ProgramStartable());
}

// The check itself: a small copy is compared at once on the calling thread
// (threads would cost more than they save), a large one on threads of its
// own while the caller goes on; a change anywhere is found either way.
TEST_F(PakTest, TheCheckComparesASmallCopyAtOnceAndALargeOneBeside) {
    const struct {
        const char* what;
        size_t size;
        bool pending;
        long changeAt;  // from the end; 0: unchanged
        CopyCheck::Result result;
    } cases[] = {
        {"small, the same", 4096, false, 0, CopyCheck::Result::Same},
        {"small, its last byte changed", 4096, false, 1, CopyCheck::Result::Different},
        {"large, the same", (32u << 20) + 1, true, 0, CopyCheck::Result::Same},
        {"large, its last byte changed", (32u << 20) + 1, true, 1, CopyCheck::Result::Different},
        {"large, a byte of its first part changed", (32u << 20) + 1, true, (32l << 20) - 7,
         CopyCheck::Result::Different},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = Pattern(c.size, 3);
        const std::string packagePath = dir.WriteFile("package.bin", "head" + bytes);
        std::string held = bytes;
        if (c.changeAt) held[held.size() - static_cast<size_t>(c.changeAt)] ^= 0x55;
        const std::string heldPath = dir.WriteFile("held.bin", held);
        HANDLE package =
            CreateFileA(packagePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        HANDLE copy = CreateFileA(heldPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, package);
        ASSERT_NE(INVALID_HANDLE_VALUE, copy);
        {
            CopyCheck check;
            check.Begin(package, packagePath.c_str(), 4, copy, heldPath.c_str(), static_cast<DWORD>(c.size));
            EXPECT_TRUE(check.Begun());
            EXPECT_EQ(c.pending, check.Pending());
            EXPECT_EQ(c.result, check.Finish());
            EXPECT_FALSE(check.Begun());
            EXPECT_EQ(CopyCheck::Result::Same, check.Finish()) << "a Finish without a Begin";
        }
        CloseHandle(copy);
        CloseHandle(package);
    }
}

// A temp folder named in Cyrillic, which the ANSI functions give as "?":
// the program goes to it under its short 8.3 form; without short names
// (a volume made without them, on Windows) nothing is written and the
// failure says why. A runtime that cannot name its own file says so too.
TEST_F(PakTest, ATempFolderTheCodePageCannotNameIsUsedThroughItsShortForm) {
    UseRuntime("Script.scr");
    Package package;
    dir.WriteFile("Script.scr", package.Bytes());
    const ForeignFolder temp(dir.path(), L"Дмитрий\\Temp");
    ASSERT_NE("", temp.ansi);
    ScopedWideTempFolder scope(temp.wide);
    char ansiTemp[MAX_PATH] = "";
    GetTempPathA(MAX_PATH, ansiTemp);
    ASSERT_NE(std::string::npos, std::string(ansiTemp).find('?')) << "the ANSI temp path names nothing: " << ansiTemp;
    const std::string expected = temp.ansi + "\\Script.dat";
    {
        zkPak pak;
        EXPECT_EQ(1, pak.Load(true));
        EXPECT_EQ(expected, pak.programPath);
        EXPECT_TRUE(package.program == ReadWholeFile(expected)) << "the program in the Cyrillic folder";
        EXPECT_TRUE(pak.ProgramStartable());
    }
    RemoveTree(expected);

    path::shortPathOf = NoShortNames;
    {
        zkPak pak;
        EXPECT_EQ(0, pak.Load(true));
        EXPECT_EQ(
            "The temporary folder's name holds characters outside this system's code page, and it has no "
            "short name. ",
            std::string(pak.errorText));
        EXPECT_FALSE(pak.ProgramStartable());
        EXPECT_EQ(0, pak.extracted);
    }
    path::shortPathOf = GetShortPathNameW;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(expected.c_str())) << "nothing written";

    RuntimePath[0] = '\0';
    zkPak pak;
    EXPECT_EQ(0, pak.Load(true));
    EXPECT_EQ(
        "The saver cannot name its own file: its path is too long, or holds characters outside this "
        "system's code page and has no short name. ",
        std::string(pak.errorText));
    EXPECT_FALSE(pak.ProgramStartable());
}

TEST_F(PakTest, SiblingPathReplacesTheExtensionOfTheFileNameOnly) {
    const struct {
        const char* runtime;
        const char* extension;
        const char* expected;
    } rows[] = {
        {"C:\\WINDOWS\\Blue Sea.scr", ".ini", "C:\\WINDOWS\\Blue Sea.ini"},
        {"C:\\MY.DIR\\SAVER", ".ini", "C:\\MY.DIR\\SAVER.ini"},
        {"C:\\SAVERS\\NODOT", ".exe", "C:\\SAVERS\\NODOT.exe"},
        {"C:\\a.b\\c.d.scr", ".exe", "C:\\a.b\\c.d.exe"},
    };
    zkPak pak;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.runtime);
        str::Copy(RuntimePath, row.runtime);
        char out[kMaxPath];
        EXPECT_EQ(out, pak.SiblingPath(out, row.extension));
        EXPECT_STREQ(row.expected, out);
    }
    // Without room for the extension the path is left empty, never cut.
    std::string longPath = "C:\\" + std::string(255, 'x');
    str::Copy(RuntimePath, longPath.c_str());
    char out[kMaxPath];
    EXPECT_STREQ("", pak.SiblingPath(out, ".ini"));
}

TEST_F(PakTest, ReadKeyFollowsTheKeyNameRules) {
    std::string ini = dir.WriteFile("keys.ini",
                                    "[K]\r\nk1=esc\r\nk2=ESC\r\nk3=Escape\r\nk4=Caps Lock\r\nk5=CapsLock\r\nk6=f5\r\n"
                                    "k7=7\r\nk8=F13\r\nk9=a\r\nk10=\r\n"
                                    "k11=Escapeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee\r\n");
    const struct {
        const char* key;
        int code;
    } rows[] = {
        {"k1", 27}, {"k2", 27}, {"k3", 27}, {"k4", 20},     {"k5", 67},  {"k6", 116}, {"k7", 55},
        {"k8", 70}, {"k9", 65}, {"k10", 0}, {"missing", 0}, {"k11", 69},  // 40 characters: the first 31 name nothing
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(row.code, zkPak::ReadKey("K", row.key, ini.c_str()));
    }
}

TEST_F(PakTest, SoundChoiceIsTakenAndWrittenUnchanged) {
    UseRuntime("Sound.scr");
    std::string ini = dir / "Sound.ini";
    zkPak pak;
    pak.sound = SoundNever;
    pak.ReadSound();  // no settings file: the value stays
    EXPECT_EQ(SoundNever, pak.sound);

    dir.WriteFile("Sound.ini", "[Screensaver]\r\nSound=7\r\n");
    pak.ReadSound();
    EXPECT_EQ(7, pak.sound);
    dir.WriteFile("Sound.ini", "[Other]\r\nx=1\r\n");
    pak.WriteSound();
    char text[16];
    GetPrivateProfileStringA("Screensaver", "Sound", "", text, sizeof text, ini.c_str());
    EXPECT_STREQ("7", text);
    EXPECT_NE(std::string::npos, ReadWholeFile(ini).find("Sound=7"));
}

TEST_F(PakTest, AppNameDefaultsToTheRuntimesNameAndTextsAreCut) {
    std::string runtime = dir / "Blue Sea.scr";
    zkPak pak;
    pak.ReadSettingsFile(runtime.c_str());
    EXPECT_STREQ("Blue Sea", pak.appName);
    EXPECT_EQ(0u, pak.settingsFlags);

    std::string longName(120, 'n');
    std::string longCommand(400, 'c');
    dir.WriteFile("Blue Sea.ini",
                  "[Timesink]\r\nAppName=" + longName + "\r\n[Execute]\r\nCommand=" + longCommand + "\r\n");
    zkPak other;
    other.ReadSettingsFile(runtime.c_str());
    EXPECT_EQ(longName.substr(0, 79), other.appName);
    EXPECT_EQ(longCommand.substr(0, 299), other.executeCommand);
}

}  // namespace

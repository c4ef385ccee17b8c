// A hostile environment: temp folders that cannot take the program, names
// too long for the paths, files left over or held by others, a saver killed
// mid-run. The saver fails the way it fails when its file cannot be created,
// writes nothing outside the temp folder, and leaves nothing behind.
//
// Wine runs as root here: a read-only attribute or folder does not stop a
// write (only the deletion of a read-only file fails), so a write is made to
// fail with a file another handle holds open without sharing write access.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "HostileSaver.h"
#include "PackagedSaver.h"
#include "TestInput.h"
#include "TestProcess.h"

namespace {

std::string CurrentFolder() {
    char folder[MAX_PATH] = "";
    GetCurrentDirectoryA(MAX_PATH, folder);
    return folder;
}

// Creates every folder of a path made of components.
bool MakeFolders(const std::string& path) {
    for (size_t at = path.find('\\', 3); ; at = path.find('\\', at + 1)) {
        std::string part = path.substr(0, at);
        if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
        if (at == std::string::npos) return true;
    }
}

TEST(HostileEnvironment, ATempFolderThatCannotTakeTheProgramGivesTheFailureTextAndWritesNothingElsewhere) {
    enum Kind { Missing, AFile, TooLong, Held };
    struct Case {
        Kind kind;
        const char* what;
    };
    const Case cases[] = {
        {Missing, "a folder that does not exist"},
        {AFile, "a file where the folder should be"},
        {TooLong, "TMP longer than a path may be"},
        {Held, "the program's file held open by another process without sharing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir dir("tempfolder");
        std::string temp;
        switch (c.kind) {
        case Missing: temp = dir / "no such folder"; break;
        case AFile: temp = dir.WriteFile("not a folder", "x"); break;
        case TooLong: temp = dir / std::string(280, 't'); break;
        case Held: temp = dir / "temp"; CreateDirectoryA(temp.c_str(), nullptr); break;
        }
        const std::string held = temp + "\\Blue Sea.dat";
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (c.kind == Held) {
            holder = CreateFileA(held.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            ASSERT_NE(INVALID_HANDLE_VALUE, holder);
            DWORD written = 0;
            WriteFile(holder, "held", 4, &written, nullptr);
        }
        // The saver runs in a folder of its own, where a relative path would land.
        TestDir work("work");
        const std::string before = CurrentFolder();
        SetCurrentDirectoryA(work.path().c_str());
        SettleCursor(kCursorX, kCursorY);
        {
            ScopedTempFolder folder(temp);
            PackagedSaver saver(dir, "Blue Sea");
            ASSERT_TRUE(saver.Write());
            RunningProcess process(saver.path, saver.CommandLine("/s"));
            EXPECT_TRUE(FailureShown(process.id(), kStartMs)) << "nothing could be started";
            ASSERT_TRUE(HoldsTheKeyboard(process.id(), kStartMs));
            Send(KeyStroke(VK_SPACE));
            EXPECT_TRUE(process.WaitForExit(kPatienceMs));
        }
        SetCurrentDirectoryA(before.c_str());
        EXPECT_FALSE(FileThere(work / "Blue Sea.dat")) << "nothing extracted into the current folder";
        EXPECT_FALSE(FileThere(work / "Blue Sea.cfg"));
        if (c.kind == Held) {
            CloseHandle(holder);
            EXPECT_EQ("held", ReadBytes(held)) << "the other process's file is left as it was";
        }
    }
}

// A display name so long that temp folder + name + ".dat" passes 259
// characters cannot be extracted; one character less still runs.
TEST(HostileEnvironment, ANameThatMakesTheTempPathTooLongFailsLikeAFileThatCannotBeCreated) {
    TestDir dir("longname");
    const std::string temp = dir / std::string(150, 'd') + "\\" + std::string(40, 'e');
    ASSERT_TRUE(MakeFolders(temp));
    struct Case {
        size_t pathLength;  // of the extracted program
        bool runs;
    };
    const Case cases[] = {{259, true}, {260, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pathLength);
        const std::string name(c.pathLength - (temp.size() + 1) - 4, 'n');
        SettleCursor(kCursorX, kCursorY);
        ScopedTempFolder folder(temp);
        PackagedSaver saver(dir, name);
        ASSERT_TRUE(saver.Write());
        ASSERT_EQ(c.pathLength, saver.extracted.size());
        RunningProcess process(saver.path, saver.CommandLine("/s"));
        if (c.runs) {
            ASSERT_TRUE(SaverReady(saver));
            EXPECT_EQ(saver.extracted, saver.LogValue("start ", "exe"));
        } else {
            EXPECT_TRUE(FailureShown(process.id(), kStartMs));
            EXPECT_FALSE(FileThere(saver.log)) << "nothing was started";
            ASSERT_TRUE(HoldsTheKeyboard(process.id(), kStartMs));
        }
        Send(KeyStroke(VK_SPACE));
        EXPECT_TRUE(process.WaitForExit(kPatienceMs));
        EXPECT_FALSE(FileThere(saver.extracted));
    }
}

// A saver in a folder so deep that its own path is close to the limit.
TEST(HostileEnvironment, ASaverInADeepFolderRuns) {
    TestDir dir("deep");
    std::string deep = dir.path();
    while (deep.size() < 230) deep += "\\" + std::string(std::min<size_t>(40, 230 - deep.size()), 'f');
    ASSERT_TRUE(MakeFolders(deep));
    SettleCursor(kCursorX, kCursorY);
    PackagedSaver saver(dir, "Blue Sea");
    saver.path = deep + "\\Blue Sea Deep Down.scr";
    saver.settingsFile = deep + "\\Blue Sea Deep Down.ini";
    saver.extracted.replace(saver.extracted.rfind('\\') + 1, std::string::npos, "Blue Sea Deep Down.dat");
    saver.parameters.replace(saver.parameters.rfind('\\') + 1, std::string::npos, "Blue Sea Deep Down.cfg");
    ASSERT_GE(saver.path.size(), 250u);
    saver.Set("User", "SS_User0", "&Deep=1");
    ASSERT_TRUE(saver.Write());
    RunningProcess process(saver.path, saver.CommandLine("/s"));
    ASSERT_TRUE(SaverReady(saver));
    EXPECT_EQ("SS_Mode=S&SS_Sound=0&SS_RunCount=1&Deep=1", saver.LogValue("cfgtext ", "")) << "settings read beside it";
    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    EXPECT_FALSE(FileThere(saver.extracted));
    EXPECT_FALSE(FileThere(saver.parameters));
}

TEST(HostileEnvironment, AReadOnlyParameterFileLeftOverIsReplacedAndDeleted) {
    TestDir dir("readonlycfg");
    SettleCursor(kCursorX, kCursorY);
    PackagedSaver saver(dir, "Blue Sea");
    ASSERT_TRUE(saver.Write());
    HANDLE file = CreateFileA(saver.parameters.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, "SS_Mode=P&Stale=1", 17, &written, nullptr);
    CloseHandle(file);
    ASSERT_TRUE(SetFileAttributesA(saver.parameters.c_str(), FILE_ATTRIBUTE_READONLY));
    RunningProcess process(saver.path, saver.CommandLine("/s"));
    ASSERT_TRUE(SaverReady(saver));
    EXPECT_EQ("SS_Mode=S&SS_Sound=0&SS_RunCount=1", saver.LogValue("cfgtext ", ""));
    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    // Wine refuses to delete a read-only file: gone means the attribute was cleared.
    EXPECT_FALSE(FileThere(saver.parameters));
}

TEST(HostileEnvironment, TheRunAfterAKilledSaverOverwritesItsLeftovers) {
    TestDir dir("killed");
    SettleCursor(kCursorX, kCursorY);
    PackagedSaver saver(dir, "Blue Sea");
    saver.Set("User", "SS_User0", "&Run=1");
    ASSERT_TRUE(saver.Write());
    HWND program = nullptr;
    {
        RunningProcess process(saver.path, saver.CommandLine("/s"));
        ASSERT_TRUE(SaverReady(saver));
        program = FindVisibleWindow("scrkitProbe");
        HANDLE handle = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process.id());
        ASSERT_TRUE(TerminateProcess(handle, 1));
        EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(handle, kPatienceMs));
        CloseHandle(handle);
    }
    EXPECT_TRUE(FileThere(saver.extracted)) << "a killed saver deletes nothing";
    EXPECT_TRUE(FileThere(saver.parameters));
    ASSERT_TRUE(HandledSoFar(program));  // what the saver posted before its end
    EXPECT_EQ(0, saver.CountLog("close")) << "nor does it close its program";
    saver.EndProbes();  // as logging off would

    // The next run, with another program and other values, replaces both files.
    saver.program += "second run";
    saver.Set("User", "SS_User0", "&Run=2");
    ASSERT_TRUE(saver.Write());
    RunningProcess process(saver.path, saver.CommandLine("/s"));
    ASSERT_TRUE(saver.WaitForLog("window ", kStartMs, 2));
    ASSERT_TRUE(HoldsTheKeyboard(process.id(), kStartMs));
    EXPECT_EQ(saver.program, ReadBytes(saver.extracted));
    EXPECT_EQ("SS_Mode=S&SS_Sound=0&SS_RunCount=1&Run=2", saver.LogValue("cfgtext ", "", 2));
    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    EXPECT_FALSE(FileThere(saver.extracted));
    EXPECT_FALSE(FileThere(saver.parameters));
}

}  // namespace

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

// Only "." and ".." in the folder.
bool FolderEmpty(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return true;
    bool empty = true;
    do {
        std::string name = found.cFileName;
        if (name != "." && name != "..") empty = false;
    } while (empty && FindNextFileA(search, &found));
    FindClose(search);
    return empty;
}

// Creates every folder of a path made of components.
bool MakeFolders(const std::string& path) {
    for (size_t at = path.find('\\', 3);; at = path.find('\\', at + 1)) {
        std::string part = path.substr(0, at);
        if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
        if (at == std::string::npos) return true;
    }
}

TEST(HostileEnvironment, ATempFolderThatCannotTakeTheProgramGivesTheFailureTextAndWritesNothingElsewhere) {
    enum Kind { Missing, AFile, TooLong };
    struct Case {
        Kind kind;
        const char* what;
    };
    const Case cases[] = {
        {Missing, "a folder that does not exist"},
        {AFile, "a file where the folder should be"},
        {TooLong, "TMP longer than a path may be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir dir("tempfolder");
        std::string temp;
        switch (c.kind) {
        case Missing: temp = dir / "no such folder"; break;
        case AFile: temp = dir.WriteFile("not a folder", "x"); break;
        case TooLong: temp = dir / std::string(280, 't'); break;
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
        EXPECT_TRUE(FolderEmpty(work.path())) << "nothing extracted into the current folder";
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
    FullScreenRun run("deep");
    PackagedSaver& saver = run.saver;
    std::string deep = run.dir.path();
    while (deep.size() < 230) deep += "\\" + std::string(std::min<size_t>(40, 230 - deep.size()), 'f');
    ASSERT_TRUE(MakeFolders(deep));
    saver.path = deep + "\\Blue Sea Deep Down.scr";
    saver.settingsFile = deep + "\\Blue Sea Deep Down.ini";
    saver.extracted.replace(saver.extracted.rfind('\\') + 1, std::string::npos, "Blue Sea Deep Down.dat");
    saver.parameters.replace(saver.parameters.rfind('\\') + 1, std::string::npos, "Blue Sea Deep Down.cfg");
    ASSERT_GE(saver.path.size(), 250u);
    saver.Set("User", "SS_User0", "&Deep=1");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(SaverReady(saver));
    EXPECT_EQ("SS_Mode=S&SS_Sound=0&SS_RunCount=1&Deep=1", saver.LogValue("cfgtext ", "")) << "settings read beside it";
    EXPECT_TRUE(run.EndsOnAKey());
}

// Dots in folder names (a user profile such as C:\Users\john.smith, a
// folder MY.DIR) are no extensions: a runtime file without an extension
// reads its own settings file and extracts inside the temp folder, and a
// file beside those folders that shares their first name is never touched.
TEST(HostileEnvironment, DotsInFolderNamesKeepEveryFileInItsOwnFolder) {
    TestDir dir("dotted");
    const std::string temp = dir / "john.smith\\Temp";
    const std::string home = dir / "MY.DIR";
    ASSERT_TRUE(MakeFolders(temp));
    ASSERT_TRUE(MakeFolders(home));
    const std::string bystanders[] = {dir.WriteFile("john.dat", "already there"), dir.WriteFile("john.cfg", "mine"),
                                      dir.WriteFile("MY.ini", "[User]\r\nSS_User0=&Wrong=1\r\n")};
    SettleCursor(kCursorX, kCursorY);
    ScopedTempFolder folder(temp);
    PackagedSaver saver(dir, "Blue Sea");
    saver.path = home + "\\Blue Sea";  // no extension of its own
    saver.settingsFile = home + "\\Blue Sea.ini";
    ASSERT_EQ(temp + "\\Blue Sea.dat", saver.extracted);
    saver.Set("User", "SS_User0", "&Dotted=1");
    ASSERT_TRUE(saver.Write());
    RunningProcess process(saver.path, saver.CommandLine("/s"));
    ASSERT_TRUE(SaverReady(saver));
    EXPECT_EQ(saver.extracted, saver.LogValue("start ", "exe"));
    EXPECT_EQ("SS_Mode=S&SS_Sound=0&SS_RunCount=1&Dotted=1", saver.LogValue("cfgtext ", "")) << "its own settings file";
    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    EXPECT_FALSE(FileThere(saver.extracted));
    EXPECT_FALSE(FileThere(saver.parameters));
    EXPECT_EQ("already there", ReadBytes(bystanders[0]));
    EXPECT_EQ("mine", ReadBytes(bystanders[1]));
    EXPECT_EQ("[User]\r\nSS_User0=&Wrong=1\r\n", ReadBytes(bystanders[2]));
}

TEST(HostileEnvironment, AReadOnlyParameterFileLeftOverIsReplacedAndDeleted) {
    FullScreenRun run("readonlycfg");
    PackagedSaver& saver = run.saver;
    ASSERT_TRUE(saver.Write());
    HANDLE file = CreateFileA(saver.parameters.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, "SS_Mode=P&Stale=1", 17, &written, nullptr);
    CloseHandle(file);
    ASSERT_TRUE(SetFileAttributesA(saver.parameters.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(SaverReady(saver));
    EXPECT_EQ("SS_Mode=S&SS_Sound=0&SS_RunCount=1", saver.LogValue("cfgtext ", ""));
    // Wine refuses to delete a read-only file: gone means the attribute was cleared.
    EXPECT_TRUE(run.EndsOnAKey());
}

TEST(HostileEnvironment, TheRunAfterAKilledSaverOverwritesItsLeftovers) {
    FullScreenRun run("killed", "&Run=1");
    PackagedSaver& saver = run.saver;
    ASSERT_TRUE(saver.Write());
    SettleCursor(kCursorX, kCursorY);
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
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(saver.WaitForLog("window ", kStartMs, 2));
    ASSERT_TRUE(HoldsTheKeyboard(run.process().id(), kStartMs));
    EXPECT_EQ(saver.program, ReadBytes(saver.extracted));
    EXPECT_EQ("SS_Mode=S&SS_Sound=0&SS_RunCount=1&Run=2", saver.LogValue("cfgtext ", "", 2));
    EXPECT_TRUE(run.EndsOnAKey());
}

}  // namespace

// A hosted program that comes as a folder: the real .scr writes it into a
// folder of its own in the temp folder, starts it there by its own name,
// holds its modules, and deletes the folder at the end; a hostile archive
// starts nothing and writes nothing outside that folder.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "FolderSaver.h"
#include "ForeignNames.h"
#include "TestInput.h"
#include "TestProcess.h"

#ifndef SCRKIT_PACKER
#error SCRKIT_PACKER must name the built packer
#endif
#ifndef SCRKIT_SAMPLE_FOLDER
#error SCRKIT_SAMPLE_FOLDER must name the folder form of the sample
#endif

namespace {

[[maybe_unused]] bool OpensForWriting(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// The link test shells out to Unix, which leaves this process's input state
// unfit for the full-screen tests after it: it runs in an executable of its own.
#ifndef SCRKIT_FOLDER_LINK_TESTS

// A stand-in for Display Properties' preview pane, and the command that
// starts a preview in it.
HWND MakePane() {
    return CreateWindowExA(0, "STATIC", "pane", WS_POPUP | WS_VISIBLE, 100, 100, 152, 112, nullptr, nullptr, nullptr,
                           nullptr);
}

std::string PreviewIn(HWND pane) { return "/p " + std::to_string(reinterpret_cast<uintptr_t>(pane)); }

TEST(FolderProgram, RunsFromAFolderOfItsOwnByItsOwnNameAndLeavesNothing) {
    SettleCursor(kCursorX, kCursorY);
    FolderSaver run("folder");
    ASSERT_TRUE(run.Write());
    RunningProcess process(run.saver.path, run.saver.CommandLine("/s"));
    ASSERT_TRUE(SaverReady(run.saver));
    const std::string bin = run.folder + "\\bin";
    EXPECT_EQ(bin + "\\probe.exe", run.saver.LogValue("start ", "exe")) << "started by its own name";
    EXPECT_EQ(bin, run.saver.LogValue("start ", "cwd")) << "in its own folder";
    EXPECT_EQ("SS_Mode=S&SS_Sound=0&SS_RunCount=1&ProbeLog=" + run.saver.log, ReadBytes(bin + "\\probe.cfg"));
    EXPECT_EQ(std::string(5000, 'd'), ReadBytes(bin + "\\helper.dll"));
    EXPECT_EQ("speed=3\n", ReadBytes(bin + "\\data\\settings.txt"));
    EXPECT_FALSE(FileThere(run.saver.extracted)) << "no single program beside it";

    SetLastError(0xdeadbeef);
    EXPECT_FALSE(OpensForWriting(bin + "\\probe.exe")) << "the program is held";
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    EXPECT_FALSE(OpensForWriting(bin + "\\helper.dll")) << "its modules are held";
    EXPECT_TRUE(OpensForWriting(bin + "\\data\\settings.txt")) << "its data stays writable";
    EXPECT_FALSE(MoveFileA(run.folder.c_str(), (run.folder + "-moved").c_str())) << "the folder stays where it is";

    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    EXPECT_TRUE(run.saver.WaitForLog("close", kPatienceMs));
    EXPECT_FALSE(FolderThere(run.folder)) << "the folder is deleted with all in it";
    EXPECT_FALSE(FolderThere(run.folder + "-moved"));
}

// What the program makes read-only in its folder goes with the folder: a file,
// and a folder holding another (Windows refuses to delete either, Wine the
// files). Wine 8 keeps no read-only attribute on a folder (it takes the call
// and drops it): only Windows shows the folder's.
TEST(FolderProgram, WhatTheProgramMadeReadOnlyInItsFolderGoesWithIt) {
    SettleCursor(kCursorX, kCursorY);
    FolderSaver run("folderreadonly");
    run.saver.Set("User", "SS_User0", "&ProbeLog=" + run.saver.log + "&ReadOnlyFiles=1");
    ASSERT_TRUE(run.Write());
    RunningProcess process(run.saver.path, run.saver.CommandLine("/s"));
    ASSERT_TRUE(SaverReady(run.saver));
    const std::string bin = run.folder + "\\bin";
    ASSERT_TRUE(run.saver.WaitForLog("readonly ok=1", kPatienceMs));
    for (const char* name : {"kept.txt", "kept\\inside.txt"}) {
        SCOPED_TRACE(name);
        DWORD attributes = GetFileAttributesA((bin + "\\" + name).c_str());
        ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes);
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
    }
    EXPECT_EQ("inside", ReadBytes(bin + "\\kept\\inside.txt"));

    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    EXPECT_FALSE(FileThere(bin + "\\kept.txt"));
    EXPECT_FALSE(FileThere(bin + "\\kept\\inside.txt"));
    EXPECT_FALSE(FolderThere(bin + "\\kept"));
    EXPECT_FALSE(FolderThere(run.folder)) << "the folder is deleted with all in it";
}

// A read-only file the saver cannot delete even with the attribute cleared
// (held open here without delete sharing) gets it back: a hard link shares
// it with its other names, here one outside the folder.
// A hard link the program made to a read-only file outside its folder: the
// saver does not clear the attribute they share to delete the link, whether
// the link could go (not open) or not (held open without delete sharing).
TEST(FolderProgram, AReadOnlyFileWithANameOutsideKeepsItsAttribute) {
    for (bool holdLink : {false, true}) {
        SCOPED_TRACE(holdLink ? "the link held open" : "the link not open");
        SettleCursor(kCursorX, kCursorY);
        FolderSaver run(holdLink ? "folderhardlinkheld" : "folderhardlink");
        const std::string outside = run.dir.WriteFile("outside.txt", "outside");
        ASSERT_TRUE(SetFileAttributesA(outside.c_str(), FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(run.Write());
        RunningProcess process(run.saver.path, run.saver.CommandLine("/s"));
        ASSERT_TRUE(SaverReady(run.saver));
        const std::string link = run.folder + "\\bin\\link.txt";
        ASSERT_TRUE(CreateHardLinkA(link.c_str(), outside.c_str(), nullptr));
        HANDLE held = holdLink
                          ? CreateFileA(link.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)
                          : nullptr;
        ASSERT_NE(INVALID_HANDLE_VALUE, held);

        Send(KeyStroke(VK_SPACE));
        EXPECT_TRUE(process.WaitForExit(kPatienceMs));
        EXPECT_FALSE(FileThere(run.folder + "\\bin\\probe.exe")) << "the rest of the folder went";
        EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_READONLY),
                  GetFileAttributesA(outside.c_str()) & FILE_ATTRIBUTE_READONLY)
            << "its other name is read-only still";
        EXPECT_EQ("outside", ReadBytes(outside));
        if (held) CloseHandle(held);
        SetFileAttributesA(outside.c_str(), FILE_ATTRIBUTE_NORMAL);  // the test's folders go
        SetFileAttributesA(link.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// Handed over, the program goes on running from its folder after the saver.
TEST(FolderProgram, AHandedOverProgramKeepsItsFolder) {
    SettleCursor(kCursorX, kCursorY);
    FolderSaver run("folderhandover");
    run.saver.trailer.interactiveFlags = OnKey;  // every key hands over
    ASSERT_TRUE(run.Write());
    RunningProcess process(run.saver.path, run.saver.CommandLine("/s"));
    ASSERT_TRUE(SaverReady(run.saver));
    std::vector<DWORD> ids = run.saver.ProbeIds();
    ASSERT_EQ(1u, ids.size());
    HANDLE probe = OpenProcess(SYNCHRONIZE, FALSE, ids[0]);
    ASSERT_NE(nullptr, probe);
    Send(KeyStroke('K'));
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(probe, 0)) << "the program runs on";
    EXPECT_TRUE(FileThere(run.folder + "\\bin\\probe.exe")) << "from its folder";
    EXPECT_TRUE(FileThere(run.folder + "\\bin\\data\\settings.txt"));
    run.saver.EndProbes();
    WaitForSingleObject(probe, kPatienceMs);
    CloseHandle(probe);
}

TEST(FolderProgram, AFolderOfThatNameAlreadyThereIsLeftAloneAndTheNextNameTaken) {
    SettleCursor(kCursorX, kCursorY);
    FolderSaver run("foldertaken");
    ASSERT_TRUE(CreateDirectoryA(run.folder.c_str(), nullptr));
    const std::string theirs = run.folder + "\\probe.exe";
    ASSERT_TRUE(CopyFileTo(ProbeFile(), theirs)) << "another saver's, or a trap";
    run.main = "probe.exe";
    run.entries = {{"probe.exe", ReadBytes(ProbeFile())}};
    ASSERT_TRUE(run.Write());
    RunningProcess process(run.saver.path, run.saver.CommandLine("/s"));
    ASSERT_TRUE(SaverReady(run.saver));
    EXPECT_EQ(run.folder + "-2\\probe.exe", run.saver.LogValue("start ", "exe"));
    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    EXPECT_TRUE(FileThere(theirs)) << "what was there stays";
    EXPECT_FALSE(FolderThere(run.folder + "-2"));
}

// A key ends the saver, and its folder goes with it.
testing::AssertionResult EndsLeavingNothing(RunningProcess& process, const std::string& folder) {
    Send(KeyStroke(VK_SPACE));
    if (!process.WaitForExit(kPatienceMs)) return testing::AssertionFailure() << "a key did not end the saver";
    if (FolderThere(folder)) return testing::AssertionFailure() << folder << " is left behind";
    return testing::AssertionSuccess();
}

// The next start deletes what an earlier run left, runs from the same name
// (no "-2" beside it), and leaves nothing once a key ends it.
void NextStartTakesTheNameAgain(FolderSaver& run) {
    DeleteFileA(run.saver.log.c_str());
    RunningProcess process(run.saver.path, run.saver.CommandLine("/s"));
    ASSERT_TRUE(SaverReady(run.saver));
    EXPECT_EQ(run.folder + "\\bin\\probe.exe", run.saver.LogValue("start ", "exe")) << "the name taken again";
    EXPECT_FALSE(FolderThere(run.folder + "-2"));
    EXPECT_TRUE(EndsLeavingNothing(process, run.folder));
}

// True once the process with that id has ended (or never was).
bool ProcessEnds(DWORD id) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (!process) return true;
    bool ended = WaitForSingleObject(process, kPatienceMs) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

// What a saver writes into the folders it makes, to know them again later.
const char kMarkName[] = ".scrkit-folder";
const char kMark[] = "scrkit folder\r\n";

// A folder as a saver of that name leaves it behind: marked, with a file in it.
bool MakeLeftover(const std::string& folder) {
    if (!CreateDirectoryA(folder.c_str(), nullptr)) return false;
    HANDLE mark = CreateFileA((folder + "\\" + kMarkName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_HIDDEN, nullptr);
    DWORD wrote = 0;
    bool ok = mark != INVALID_HANDLE_VALUE && WriteFile(mark, kMark, sizeof kMark - 1, &wrote, nullptr);
    if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
    return ok && WriteFolder(folder + "\\bin", {{"probe.exe", "an old copy"}});
}

// Killed (as Display Properties ends a preview it no longer shows, or a
// crash), the saver leaves its folder, and the system ends the program with
// it. The next start of the saver deletes that folder and takes its name.
TEST(FolderProgram, TheFolderOfAKilledSaverIsDeletedAtTheNextStart) {
    SettleCursor(kCursorX, kCursorY);
    FolderSaver run("folderkilled");
    ASSERT_TRUE(run.Write());
    {
        RunningProcess process(run.saver.path, run.saver.CommandLine("/s"));
        ASSERT_TRUE(SaverReady(run.saver));
        std::vector<DWORD> ids = run.saver.ProbeIds();
        ASSERT_EQ(1u, ids.size());
        HANDLE saver = OpenProcess(PROCESS_TERMINATE, FALSE, process.id());
        ASSERT_TRUE(saver && TerminateProcess(saver, 1));
        CloseHandle(saver);
        EXPECT_TRUE(process.WaitForExit(kPatienceMs));
        EXPECT_TRUE(ProcessEnds(ids[0])) << "the program ended with the saver";
    }
    ASSERT_TRUE(FileThere(run.folder + "\\bin\\probe.exe")) << "the killed saver left its folder";
    NextStartTakesTheNameAgain(run);
}

// A file another process keeps open (a scanner, a program outside the
// saver's job) stops the folder from going at the end: what is left keeps
// its mark, and once the file is let go the next start deletes it all.
TEST(FolderProgram, AFolderThatCouldNotAllGoIsDeletedAtTheNextStart) {
    SettleCursor(kCursorX, kCursorY);
    FolderSaver run("folderheldfile");
    ASSERT_TRUE(run.Write());
    const std::string data = run.folder + "\\bin\\data\\settings.txt";
    HANDLE held = INVALID_HANDLE_VALUE;
    {
        RunningProcess process(run.saver.path, run.saver.CommandLine("/s"));
        ASSERT_TRUE(SaverReady(run.saver));
        held = CreateFileA(data.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        Send(KeyStroke(VK_SPACE));
        EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    }
    EXPECT_TRUE(FileThere(data)) << "held open, it stays";
    EXPECT_FALSE(FileThere(run.folder + "\\bin\\probe.exe")) << "the rest went";
    CloseHandle(held);
    NextStartTakesTheNameAgain(run);
}

// A program handed over runs from its folder after its saver: the next
// start of the saver leaves that folder alone while it runs, and deletes it
// once it has ended.
TEST(FolderProgram, AHandedOverProgramsFolderStaysWhileItRunsAndGoesAfter) {
    SettleCursor(kCursorX, kCursorY);
    FolderSaver run("folderkept");
    run.saver.trailer.interactiveFlags = OnKey;  // every key hands over
    ASSERT_TRUE(run.Write());
    DWORD handedOver = 0;
    {
        RunningProcess process(run.saver.path, run.saver.CommandLine("/s"));
        ASSERT_TRUE(SaverReady(run.saver));
        handedOver = run.saver.ProbeIds().at(0);
        Send(KeyStroke('K'));
        EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    }
    HANDLE program = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, handedOver);
    ASSERT_NE(nullptr, program);
    run.saver.trailer.interactiveFlags = 0;
    ASSERT_TRUE(run.Write());
    for (const char* when : {"while it runs", "after it ended"}) {
        SCOPED_TRACE(when);
        bool running = WaitForSingleObject(program, 0) == WAIT_TIMEOUT;
        DeleteFileA(run.saver.log.c_str());
        SettleCursor(kCursorX, kCursorY);
        RunningProcess process(run.saver.path, run.saver.CommandLine("/s"));
        ASSERT_TRUE(SaverReady(run.saver));
        EXPECT_EQ(running ? run.folder + "-2\\bin\\probe.exe" : run.folder + "\\bin\\probe.exe",
                  run.saver.LogValue("start ", "exe"));
        if (running) {
            EXPECT_EQ("speed=3\n", ReadBytes(run.folder + "\\bin\\data\\settings.txt"))
                << "the running program's folder is whole";
        }
        EXPECT_TRUE(EndsLeavingNothing(process, run.folder + "-2"));
        TerminateProcess(program, 0);
        WaitForSingleObject(program, kPatienceMs);
    }
    CloseHandle(program);
    EXPECT_FALSE(FolderThere(run.folder));
}

// Ninety-nine leftovers of the name (a hundred runs that handed over or
// were killed): the names never run out. Only what a saver marked as its
// own goes; an unmarked folder and a marked file stay.
TEST(FolderProgram, LeftoversNeverUseUpTheNames) {
    SettleCursor(kCursorX, kCursorY);
    FolderSaver run("foldernames", "RevCap");
    for (int n = 1; n <= 99; ++n) {
        std::string folder = run.folder + (n > 1 ? "-" + std::to_string(n) : "");
        RemoveFolder(folder);
        if (n != 50) {
            ASSERT_TRUE(MakeLeftover(folder)) << folder;
        }
    }
    const std::string unmarked = run.folder + "-50";
    ASSERT_TRUE(WriteFolder(unmarked, {{"mine.txt", "the user's own"}}));
    ASSERT_TRUE(run.Write());
    RunningProcess process(run.saver.path, run.saver.CommandLine("/s"));
    ASSERT_TRUE(SaverReady(run.saver)) << "the program started";
    EXPECT_EQ(run.folder + "\\bin\\probe.exe", run.saver.LogValue("start ", "exe"));
    for (int n = 2; n <= 99; ++n) {
        if (n != 50) {
            EXPECT_FALSE(FolderThere(run.folder + "-" + std::to_string(n))) << n;
        }
    }
    EXPECT_EQ("the user's own", ReadBytes(unmarked + "\\mine.txt")) << "a folder no saver marked stays";
    EXPECT_TRUE(EndsLeavingNothing(process, run.folder));
    RemoveFolder(unmarked);
}

// The folder's permissions are its own: the user and SYSTEM, nothing
// inherited from the temp folder (on Windows a shared C:\Temp lets other
// users write into what is made in it). Wine keeps the entries but not the
// flag that stops inheritance from the temp folder, and gives what is made
// inside its default entries instead of the folder's: only Windows shows the
// flag, and the same two entries on everything inside.
TEST(FolderProgram, OnlyTheUserAndSystemMayEnterTheFolder) {
    SettleCursor(kCursorX, kCursorY);
    FolderSaver run("folderdacl");
    ASSERT_TRUE(run.Write());
    RunningProcess process(run.saver.path, run.saver.CommandLine("/s"));
    ASSERT_TRUE(SaverReady(run.saver));
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD got = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &got));
    CloseHandle(token);
    PSID userSid = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
    BYTE system[SECURITY_MAX_SID_SIZE];
    DWORD systemSize = sizeof system;
    ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize));
    {
        const std::string& path = run.folder;
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
                  GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                        &dacl, nullptr, &descriptor));
        ASSERT_NE(nullptr, dacl);
        std::vector<bool> whose;
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            ACCESS_ALLOWED_ACE* ace = nullptr;
            ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
            EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType);
            EXPECT_EQ(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, ace->Header.AceFlags) << "for all made inside";
            PSID sid = &ace->SidStart;
            EXPECT_TRUE(EqualSid(sid, userSid) || EqualSid(sid, system)) << "an entry for someone else";
            whose.push_back(EqualSid(sid, userSid));
        }
        EXPECT_EQ(2u, whose.size());
        EXPECT_EQ(1, std::count(whose.begin(), whose.end(), true)) << "one for the user, one for SYSTEM";
        LocalFree(descriptor);
    }
    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
}

// A user whose profile folder is named in a script the code page lacks:
// the folder is written wide, and the program started through the short
// form of the temp folder, by its own long name inside.
TEST(FolderProgram, RunsFromATempFolderTheCodePageCannotName) {
    SettleCursor(kCursorX, kCursorY);
    FolderSaver run("foldercyrillic");
    ForeignFolder temp(run.dir.path(), L"Дмитрий\\Temp");
    ASSERT_NE("", temp.ansi);
    ASSERT_TRUE(run.Write());
    ScopedWideTempFolder scope(temp.wide);
    RunningProcess process(run.saver.path, run.saver.CommandLine("/s"));
    ASSERT_TRUE(SaverReady(run.saver)) << "the program started";
    const std::string bin = ShortAnsiOf(temp.wide + L"\\Blue Sea") + "\\bin";
    ASSERT_NE("\\bin", bin);
    EXPECT_EQ(bin + "\\probe.exe", run.saver.LogValue("start ", "exe")) << "the folder's short form, its own name";
    EXPECT_EQ("speed=3\n", ReadBytes(bin + "\\data\\settings.txt"));
    EXPECT_TRUE(EndsLeavingNothing(process, temp.ansi + "\\Blue Sea"));
}

// The system drops the blanks and dots a folder's name ends in when it makes
// it by its ordinary path, and keeps them in a path below it: the folder of a
// saver so named is made, written, started and deleted by the trimmed name.
TEST(FolderProgram, ADisplayNameEndingInABlankOrADotRunsAndLeavesNothing) {
    const struct {
        const char* name;
        const char* folder;
    } cases[] = {{"RevBlank ", "RevBlank"}, {"RevDot.", "RevDot"}, {"Rev. .", "Rev"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettleCursor(kCursorX, kCursorY);
        FolderSaver run("foldertrim", c.name);
        const std::string folder = TempPath(c.folder);
        RemoveFolder(folder);
        ASSERT_TRUE(run.Write());
        RunningProcess process(run.saver.path, run.saver.CommandLine("/s"));
        ASSERT_TRUE(SaverReady(run.saver)) << "the program started";
        EXPECT_EQ(folder + "\\bin\\probe.exe", run.saver.LogValue("start ", "exe"));
        EXPECT_TRUE(EndsLeavingNothing(process, folder));
        RemoveFolder(folder);
    }
}

TEST(FolderProgram, RunsInThePreviewPane) {
    FolderSaver run("folderpreview");
    run.saver.trailer.settingsFlags = FolderProgram | RunPreview;
    ASSERT_TRUE(run.Write());
    HWND pane = MakePane();
    ASSERT_NE(nullptr, pane);
    {
        RunningProcess process(run.saver.path, run.saver.CommandLine(PreviewIn(pane)));
        ASSERT_TRUE(run.saver.WaitForLog("start ", kStartMs));
        EXPECT_EQ(run.folder + "\\bin\\probe.exe", run.saver.LogValue("start ", "exe"));
        EXPECT_EQ("SS_Mode=P&SS_Sound=2&SS_RunCount=1&ProbeLog=" + run.saver.log,
                  ReadBytes(run.folder + "\\bin\\probe.cfg"));
        HWND saverWindow = nullptr;
        ASSERT_TRUE(
            WaitUntil([&] { return (saverWindow = FindWindowExA(pane, nullptr, "CSaverWin", nullptr)); }, kStartMs));
        ASSERT_TRUE(
            WaitUntil([&] { return FindWindowExA(saverWindow, nullptr, "scrkitProbe", nullptr) != nullptr; }, kStartMs))
            << "the program runs inside the pane";
        // Display Properties ends a preview by destroying its pane.
        DestroyWindow(pane);
        EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    }
    EXPECT_FALSE(FolderThere(run.folder)) << "a folder cannot be reused as a single file is: it goes";
}

// A preview that runs no program writes no folder for it: the folder would
// be written while the saver window is made, before it exists.
TEST(FolderProgram, APreviewWithoutTheProgramWritesNoFolder) {
    FolderSaver run("foldericon");
    run.saver.trailer.settingsFlags = FolderProgram;
    ASSERT_TRUE(run.Write());
    HWND pane = MakePane();
    ASSERT_NE(nullptr, pane);
    {
        RunningProcess process(run.saver.path, run.saver.CommandLine(PreviewIn(pane)));
        HWND saverWindow = nullptr;
        ASSERT_TRUE(
            WaitUntil([&] { return (saverWindow = FindWindowExA(pane, nullptr, "CSaverWin", nullptr)); }, kStartMs));
        EXPECT_TRUE(HandledSoFar(saverWindow));
        EXPECT_FALSE(FolderThere(run.folder)) << "the folder was written";
        EXPECT_FALSE(FileThere(run.saver.log)) << "the program ran";
        DestroyWindow(pane);
        EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    }
    EXPECT_FALSE(FolderThere(run.folder));
}

bool ProcessEnds(const std::string& pid) { return ProcessEnds(static_cast<DWORD>(std::stoul(pid))); }

// What the pane's end does not take with it is no program handed over: the
// preview's end still ends all the program runs and deletes its folder.
TEST(FolderProgram, WhatThePaneDoesNotTakeGoesWithThePreview) {
    struct Case {
        const char* what;
        const char* options;
        const char* awaited;  // the probe's line once it is so
    };
    const Case cases[] = {
        {"a program that takes its window out of the pane", "&LeaveParent=1", "left parent"},
        {"a copy the program started from its folder", "&ChildCopy=1", "child pid="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FolderSaver run("folderleave");
        run.saver.trailer.settingsFlags = FolderProgram | RunPreview;
        run.saver.Set("User", "SS_User0", "&ProbeLog=" + run.saver.log + c.options);
        ASSERT_TRUE(run.Write());
        HWND pane = MakePane();
        ASSERT_NE(nullptr, pane);
        {
            RunningProcess process(run.saver.path, run.saver.CommandLine(PreviewIn(pane)));
            ASSERT_TRUE(run.saver.WaitForLog(c.awaited, kStartMs));
            DestroyWindow(pane);
            EXPECT_TRUE(process.WaitForExit(kPatienceMs));
        }
        EXPECT_TRUE(ProcessEnds(run.saver.LogValue("start ", "pid"))) << "the program ended with the saver";
        std::string child = run.saver.LogValue("child ", "pid");
        if (!child.empty()) {
            EXPECT_TRUE(ProcessEnds(child)) << "and so did its copy";
        }
        EXPECT_FALSE(FolderThere(run.folder)) << "its folder went with it";
    }
}

// Each archive is wrong in one way; the saver shows the failure, starts
// nothing and leaves nothing, in its folder or outside.
TEST(FolderProgram, AHostileArchiveStartsNothingAndWritesNothingOutside) {
    // A change to the entries or the main program, then to the archive's bytes.
    using Change = std::function<void(std::vector<ZipEntry>&, std::string & main, std::string & zip, const ZipLayout&)>;
    auto name = [](const std::string& bad) {
        return Change([bad](std::vector<ZipEntry>& e, std::string&, std::string& zip, const ZipLayout&) {
            if (zip.empty()) e.push_back({bad, "evil"});
        });
    };
    const struct {
        const char* what;
        Change change;
    } rows[] = {
        {"a path up and out", name("../evil.txt")},
        {"a path up from a folder", name("bin/../../evil.txt")},
        {"an absolute path", name("/evil.txt")},
        {"a drive letter", name("C:/evil.txt")},
        {"an alternate data stream", name("bin/probe.exe:evil")},
        {"a backslash", name("..\\evil.txt")},
        {"a device name", name("bin/CON")},
        {"a device name with an extension", name("NUL.txt")},
        {"a name ending in a dot", name("evil.")},
        {"a name ending in a blank", name("bin/evil ")},
        {"two names that differ in case", name("BIN/PROBE.EXE")},
        {"a path longer than the saver writes", name(std::string(150, 'x') + "/" + std::string(20, 'y'))},
        {"the main program missing",
         [](std::vector<ZipEntry>&, std::string& main, std::string& zip, const ZipLayout&) {
             if (zip.empty()) main = "bin/other.exe";
         }},
        {"a CRC that does not match",
         [](std::vector<ZipEntry>& e, std::string&, std::string& zip, const ZipLayout& l) {
             if (zip.empty()) return;
             zip[l.local[2] + 30 + e[2].name.size() + 10] ^= 1;  // data changed, CRC kept
         }},
        {"an entry's data past the archive",
         [](std::vector<ZipEntry>&, std::string&, std::string& zip, const ZipLayout& l) {
             if (zip.empty()) return;
             Put32(zip, l.central[3] + 42, 0x7FFFFF00);
         }},
        {"an entry larger than the archive",
         [](std::vector<ZipEntry>&, std::string&, std::string& zip, const ZipLayout& l) {
             if (zip.empty()) return;
             for (size_t at : {l.central[3] + 20, l.central[3] + 24, l.local[3] + 18, l.local[3] + 22})
                 Put32(zip, at, 0x10000000);
         }},
        {"two entries over the same bytes",
         [](std::vector<ZipEntry>&, std::string&, std::string& zip, const ZipLayout& l) {
             if (zip.empty()) return;
             Put32(zip, l.central[3] + 42, static_cast<uint32_t>(l.local[2]));
         }},
        {"a central directory that lies about its place",
         [](std::vector<ZipEntry>&, std::string&, std::string& zip, const ZipLayout& l) {
             if (zip.empty()) return;
             Put32(zip, l.end + 16, static_cast<uint32_t>(l.central[1]));
         }},
        {"a central directory that lies about its count",
         [](std::vector<ZipEntry>&, std::string&, std::string& zip, const ZipLayout& l) {
             if (zip.empty()) return;
             zip[l.end + 8] = zip[l.end + 10] = 3;
         }},
        {"a local header that disagrees",
         [](std::vector<ZipEntry>&, std::string&, std::string& zip, const ZipLayout& l) {
             if (zip.empty()) return;
             zip[l.local[1] + 30] = 'B';  // the name
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SettleCursor(kCursorX, kCursorY);
        FolderSaver run("hostilezip");
        DeleteFileA(TempPath("evil.txt").c_str());
        DeleteFileA(TempPath("evil").c_str());
        std::string zip;
        ZipLayout layout;
        row.change(run.entries, run.main, zip, layout);
        zip = StoredZip(run.entries, run.main, &layout);
        row.change(run.entries, run.main, zip, layout);
        run.saver.program = zip;
        ASSERT_TRUE(run.saver.Write());

        RunningProcess process(run.saver.path, run.saver.CommandLine("/s"));
        HWND saverWindow = OpaqueSaverWindow();
        ASSERT_NE(nullptr, saverWindow) << "the failure is shown";
        EXPECT_FALSE(FileThere(run.saver.log)) << "nothing was started";
        EXPECT_FALSE(FolderThere(run.folder)) << "nothing is left in its folder";
        EXPECT_FALSE(FileThere(TempPath("evil.txt"))) << "nothing was written outside";
        EXPECT_FALSE(FileThere(TempPath("evil")));
        EXPECT_FALSE(FileThere("C:\\evil.txt"));
        ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == saverWindow; }, kStartMs));
        Send(KeyStroke(VK_SPACE));
        EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    }
}

// The Windows packer run on the runtime with the given arguments.
ProcessResult PackOnWindows(const std::string& arguments) {
    std::string packer = WindowsPath(SCRKIT_PACKER);
    return RunProcess(packer, "\"" + packer + "\" pack --runtime \"" + RuntimeFile() + "\" " + arguments, kPatienceMs);
}

TEST(FolderProgram, TheWindowsPackerPacksAFolderThatRunsAsTheSaver) {
    SettleCursor(kCursorX, kCursorY);
    FolderSaver run("folderpacked");
    const std::string source = run.dir / "Game";
    ASSERT_TRUE(CreateDirectoryA(source.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((source + "\\Game_Data").c_str(), nullptr));
    ASSERT_TRUE(CopyFileTo(ProbeFile(), source + "\\Game.exe"));
    run.dir.WriteFile("Game\\Game_Data\\level.dat", "level 1");
    ProcessResult packed =
        PackOnWindows("--program \"" + source + "\\Game.exe\" --with-folder -o \"" + run.saver.path + "\"");
    ASSERT_TRUE(packed.exited) << packed.output;
    ASSERT_EQ(0u, packed.exitCode) << packed.output;

    RunningProcess process(run.saver.path, run.saver.CommandLine("/s"));
    ASSERT_TRUE(SaverReady(run.saver));
    EXPECT_EQ(run.folder + "\\Game.exe", run.saver.LogValue("start ", "exe"));
    EXPECT_EQ("level 1", ReadBytes(run.folder + "\\Game_Data\\level.dat"));
    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    EXPECT_FALSE(FolderThere(run.folder));
}

// The folder form of the sample (Waves.exe, the waves-lights.dll it links,
// data\caption.txt it reads by its own path), packed by the Windows packer,
// in both modes a saver runs in.
TEST(FolderProgram, TheSampleFolderPackedOnWindowsRunsFullScreenAndInPreview) {
    SettleCursor(kCursorX, kCursorY);
    FolderSaver run("foldersample");
    // The 64-bit run packs the sample's 64-bit build, with its 64-bit DLL.
    const char* chosen = getenv("SCRKIT_TEST_SAMPLE_FOLDER");
    const std::string sample = WindowsPath(chosen && *chosen ? chosen : SCRKIT_SAMPLE_FOLDER);
    ProcessResult packed =
        PackOnWindows("--program \"" + sample + "\" --main Waves.exe --run-preview -o \"" + run.saver.path + "\"");
    ASSERT_TRUE(packed.exited) << packed.output;
    ASSERT_EQ(0u, packed.exitCode) << packed.output;
    {
        RunningProcess process(run.saver.path, run.saver.CommandLine("/s"));
        int steady = 0;
        // Its window comes only when it found its library and its data.
        ASSERT_TRUE(WaitUntil(
            [&] {
                HWND saverWindow = FindVisibleWindow("CSaverWin");
                bool ready = saverWindow && FindVisibleWindow("scrkitWaves") && GetForegroundWindow() == saverWindow;
                steady = ready ? steady + 1 : 0;
                return steady >= 10;
            },
            kStartMs));
        EXPECT_EQ(ReadBytes(sample + "\\data\\caption.txt"), ReadBytes(run.folder + "\\data\\caption.txt"));
        EXPECT_TRUE(FileThere(run.folder + "\\Waves.cfg"));
        Send(KeyStroke(VK_SPACE));
        EXPECT_TRUE(process.WaitForExit(kPatienceMs));
        EXPECT_TRUE(WaitUntil([] { return !FindVisibleWindow("scrkitWaves"); }, kPatienceMs));
        EXPECT_FALSE(FolderThere(run.folder)) << "full screen leaves nothing";
    }
    HWND pane = MakePane();
    ASSERT_NE(nullptr, pane);
    {
        RunningProcess process(run.saver.path, run.saver.CommandLine(PreviewIn(pane)));
        HWND saverWindow = nullptr;
        ASSERT_TRUE(WaitUntil(
            [&] {
                saverWindow = FindWindowExA(pane, nullptr, "CSaverWin", nullptr);
                return saverWindow && FindWindowExA(saverWindow, nullptr, "scrkitWaves", nullptr);
            },
            kStartMs))
            << "the sample runs inside the pane";
        DestroyWindow(pane);
        EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    }
    EXPECT_FALSE(FolderThere(run.folder)) << "the preview leaves nothing";
}

#else  // SCRKIT_FOLDER_LINK_TESTS

DWORD AttributesInListing(const std::string& folder, const char* name) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\" + name).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return INVALID_FILE_ATTRIBUTES;
    FindClose(search);
    return entry.dwFileAttributes;
}

// On Windows a program makes a junction or a symbolic link in its folder
// (FSCTL_SET_REPARSE_POINT, CreateSymbolicLinkW), and the folder's listing
// shows it with FILE_ATTRIBUTE_REPARSE_POINT. Wine 8 makes neither, but lists
// a Unix symbolic link just so: one made beside the program while it runs
// faces the saver with what a junction is on Windows. The saver removes the
// links and leaves what they point at.
TEST(FolderProgram, ALinkTheProgramMadeInItsFolderIsRemovedNotFollowed) {
    SettleCursor(kCursorX, kCursorY);
    FolderSaver run("folderlink");
    const std::string outside = run.dir / "outside";
    ASSERT_TRUE(CreateDirectoryA(outside.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((outside + "\\deeper").c_str(), nullptr));
    run.dir.WriteFile("outside\\keep.txt", "keep");
    run.dir.WriteFile("outside\\deeper\\keep too.txt", "keep");
    ASSERT_TRUE(run.Write());
    RunningProcess process(run.saver.path, run.saver.CommandLine("/s"));
    ASSERT_TRUE(SaverReady(run.saver));

    const std::string bin = run.folder + "\\bin", done = run.dir / "linked";
    const std::string target = UnixPath(outside), inside = UnixPath(bin);
    ASSERT_FALSE(target.empty() || inside.empty());
    // A folder link only: Wine lists a Unix link to a file as a plain file,
    // and its DeleteFileW deletes the file it points at (Windows lists a file
    // link as a reparse point, and DeleteFileW removes the link itself).
    ASSERT_TRUE(
        RunUnixCommand("ln -s '" + target + "' '" + inside + "/junction' && touch '" + UnixPath(done) + "'", done));
    DWORD attributes = AttributesInListing(bin, "junction");
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes);
    ASSERT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT) << "the folder's listing shows a link";
    ASSERT_EQ("keep", ReadBytes(bin + "\\junction\\keep.txt")) << "it leads outside";

    ASSERT_TRUE(SaverReady(run.saver)) << "the saver holds the keyboard again after the shell";
    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    EXPECT_EQ("keep", ReadBytes(outside + "\\keep.txt")) << "nothing deleted through the link";
    EXPECT_EQ("keep", ReadBytes(outside + "\\deeper\\keep too.txt"));
    EXPECT_FALSE(FileThere(bin + "\\probe.exe")) << "the rest of the folder went";
    EXPECT_FALSE(FileThere(bin + "\\helper.dll"));
    EXPECT_FALSE(FileThere(bin + "\\data\\settings.txt"));
    // Windows removes a junction with RemoveDirectoryW and the folder goes
    // whole; Wine 8 cannot remove a Unix link by any Win32 call (it refuses
    // as a folder not empty, or access denied), so the link stays here.
    const std::string removed = run.dir / "unlinked";
    EXPECT_TRUE(RunUnixCommand("rm -f '" + inside + "/junction' && touch '" + UnixPath(removed) + "'", removed));
}

#endif  // SCRKIT_FOLDER_LINK_TESTS

}  // namespace

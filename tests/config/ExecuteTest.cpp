// The Execute key of a full-screen saver: the command runs through the
// shell, its records land in the settings file, and a notice keeps the saver
// alive (hidden) until the user dismisses it and confirms.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "DesktopValues.h"
#include "PackagedSaver.h"
#include "TestDir.h"
#include "TestInput.h"
#include "TestProcess.h"

namespace {

constexpr WORD kExecuteKey = 'E';
const char kQuestion[] =
    "Closing this window will close any windows opened by the screensaver. Are you sure you want to proceed?";

// One value of the settings file's bytes; `found` tells a missing key from an empty one.
std::string IniValue(const std::string& file, const std::string& section, const std::string& key, bool* found) {
    std::string text = ReadWholeFile(file);
    *found = false;
    size_t at = text.find("[" + section + "]");
    if (at == std::string::npos) return "";
    size_t end = text.find("\n[", at + 1);
    std::string body = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    size_t line = body.find("\n" + key + "=");
    if (line == std::string::npos) return "";
    *found = true;
    size_t start = line + key.size() + 2, stop = body.find_first_of("\r\n", start);
    return body.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
}

bool SectionThere(const std::string& file, const std::string& section) {
    return ReadWholeFile(file).find("[" + section + "]") != std::string::npos;
}

// The section names of the file (section null) or the keys of a section,
// each followed by '|'.
std::string ProfileList(const std::string& file, const char* section) {
    char list[4096] = "";
    DWORD length = section ? GetPrivateProfileStringA(section, nullptr, "", list, sizeof list, file.c_str())
                           : GetPrivateProfileSectionNamesA(list, sizeof list, file.c_str());
    std::string names;
    for (const char* name = list; name < list + length && *name; name += strlen(name) + 1)
        names += std::string(name) + "|";
    return names;
}

// A top-level dialog of the process titled "Blue Sea" other than `except`.
struct DialogSearch {
    DWORD processId;
    HWND except;
    HWND found;
};
BOOL CALLBACK MatchDialog(HWND window, LPARAM data) {
    auto* s = reinterpret_cast<DialogSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char cls[64] = "", title[64] = "";
    GetClassNameA(window, cls, sizeof cls);
    GetWindowTextA(window, title, sizeof title);
    if (owner == s->processId && window != s->except && IsWindowVisible(window) && std::strcmp(cls, "#32770") == 0 &&
        std::strcmp(title, "Blue Sea") == 0) {
        s->found = window;
        return FALSE;
    }
    return TRUE;
}
HWND FindDialog(DWORD processId, HWND except) {
    DialogSearch search{processId, except, nullptr};
    EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string StaticText(HWND dialog, int id) {
    char text[512] = "";
    GetWindowTextA(GetDlgItem(dialog, id), text, sizeof text);
    return text;
}

class ExecuteTest : public ::testing::Test {
protected:
    void SetUp() override {
        SettleCursor(400, 300);
        // The marker an earlier test ran may still be ending: its file cannot be replaced until then.
        ASSERT_TRUE(WaitUntil([&] { return CopyFileTo(WindowsPath(SCRKIT_MARKER), marker); }, kPatienceMs));
        DeleteFileA(ran.c_str());
    }

    // Starts the saver full screen with that command and waits until it is ready.
    bool Start(const std::string& command) {
        saver.trailer.executeKey = kExecuteKey;
        std::memset(saver.trailer.executeCommand, 0, sizeof saver.trailer.executeCommand);
        std::memcpy(saver.trailer.executeCommand, command.data(), command.size());
        if (!saver.Write()) return false;
        process = std::make_unique<RunningProcess>(saver.path, saver.CommandLine("/s"));
        return process->started() && SaverReady(saver);
    }
    // The same, and presses the Execute key.
    bool StartAndPress(const std::string& command) {
        if (!Start(command)) return false;
        Send(KeyStroke(kExecuteKey));
        return true;
    }

    // Presses OK on the notice and answers the question; the question box.
    HWND DismissNotice(HWND notice, int answer) {
        PostMessageA(GetDlgItem(notice, IDOK), BM_CLICK, 0, 0);
        HWND box = nullptr;
        WaitUntil([&] { return (box = FindDialog(process->id(), notice)) != nullptr; }, kPatienceMs);
        if (!box) return nullptr;
        EXPECT_EQ(kQuestion, StaticText(box, 0xFFFF));
        PostMessageA(GetDlgItem(box, answer), BM_CLICK, 0, 0);
        return box;
    }

    TestDir dir{"execute"};
    std::string marker = dir / "marker.exe";
    std::string ran = marker + ".ran";
    PackagedSaver saver{dir, "Blue Sea"};
    std::unique_ptr<RunningProcess> process;
};

TEST_F(ExecuteTest, TheCommandRunsBehindANoticeThatKeepsTheSaverUntilConfirmed) {
    ASSERT_TRUE(StartAndPress(marker));
    EXPECT_TRUE(WaitUntil([&] { return FileThere(ran); }, kPatienceMs)) << "the marker did not run";

    HWND notice = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (notice = FindProcessWindow(process->id(), "#32770", "Blue Sea")) != nullptr; },
                          kPatienceMs));
    bool found = false;
    // The notice opens before the command runs: wait for its record.
    WaitUntil([&] { return IniValue(saver.settingsFile, "ShellExecute", "Command", &found), found; }, kPatienceMs);
    EXPECT_EQ("1", IniValue(saver.settingsFile, "SystemParametersInfo", "IsRunning", &found));
    EXPECT_EQ(marker, IniValue(saver.settingsFile, "ShellExecute", "Command", &found));
    IniValue(saver.settingsFile, "ShellExecute", "ShellExecute", &found);
    EXPECT_FALSE(found) << "an error was recorded for a command that ran";
    EXPECT_EQ(nullptr, FindVisibleWindow("CSaverWin"));
    EXPECT_EQ(nullptr, FindVisibleWindow("zkSaverBackground"));

    // No keeps the notice and the saver; the notice asks again.
    HWND box = DismissNotice(notice, IDNO);
    ASSERT_NE(nullptr, box);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }, kPatienceMs));
    EXPECT_TRUE(IsWindowVisible(notice));
    ASSERT_NE(nullptr, DismissNotice(notice, IDYES));
    EXPECT_TRUE(process->WaitForExit(kPatienceMs)) << "Yes did not end the saver";
}

// The notice keeps the saver's process alive until the user dismisses it:
// the program is ended before, with all it started, and its files are gone.
TEST_F(ExecuteTest, WhileTheNoticeIsOpenNothingTheProgramStartedRunsAndItsFilesAreGone) {
    saver.Set("User", "SS_User0", "&ChildCopy=1");
    ASSERT_TRUE(Start(marker));
    const DWORD childId = strtoul(saver.LogValue("child ", "pid").c_str(), nullptr, 10);
    ASSERT_NE(0u, childId) << "the program started its copy";
    HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, childId);
    ASSERT_NE(nullptr, child);
    Send(KeyStroke(kExecuteKey));
    ASSERT_TRUE(
        WaitUntil([&] { return FindProcessWindow(process->id(), "#32770", "Blue Sea") != nullptr; }, kPatienceMs));
    // Its record must come within this test, not into the next one's.
    EXPECT_TRUE(WaitUntil([&] { return FileThere(ran); }, kPatienceMs)) << "the marker did not run";

    EXPECT_TRUE(WaitPumping(child, kPatienceMs)) << "the copy runs on behind the notice";
    CloseHandle(child);
    EXPECT_TRUE(saver.ProbesEnd());
    EXPECT_FALSE(FileThere(saver.extracted));
    EXPECT_FALSE(FileThere(saver.parameters));
    EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), process->ExitCode()) << "the notice keeps the saver";
}

// The input watch's hooks report the left Shift as VK_LSHIFT; the package
// names Shift (VK_SHIFT). An Execute key of Shift that goes to the program,
// which holds the keyboard (the seam runtime's thread stalls meanwhile, so
// that it cannot take the keyboard back), still runs the command.
TEST_F(ExecuteTest, AShiftExecuteKeyTheProgramTakesRunsTheCommand) {
    saver.runtime = SeamRuntimeFile();
    saver.trailer.executeKey = VK_SHIFT;
    std::memset(saver.trailer.executeCommand, 0, sizeof saver.trailer.executeCommand);
    std::memcpy(saver.trailer.executeCommand, marker.data(), marker.size());
    ASSERT_TRUE(saver.Write());
    process = std::make_unique<RunningProcess>(saver.path, saver.CommandLine("/s"));
    ASSERT_TRUE(SaverReady(saver));
    HWND saverWindow = FindVisibleWindow("CSaverWin");
    ASSERT_TRUE(ProgramInFrontWhileSaverStalls(saverWindow, FindVisibleWindow("scrkitProbe"), 1500));
    Send(KeyStroke(VK_LSHIFT));
    EXPECT_TRUE(InputCameDuringStall(saverWindow)) << "the key came while the saver's thread stood still";
    EXPECT_TRUE(WaitUntil([&] { return FileThere(ran); }, kPatienceMs)) << "the marker did not run";
    HWND notice = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (notice = FindProcessWindow(process->id(), "#32770", "Blue Sea")) != nullptr; },
                          kPatienceMs));
    ASSERT_NE(nullptr, DismissNotice(notice, IDYES));
    EXPECT_TRUE(process->WaitForExit(kPatienceMs));
}

TEST_F(ExecuteTest, ACommandTheShellCannotRunRecordsItsErrorUntilAGoodCommandRuns) {
    const std::string missing = dir / "no such program.exe";
    ASSERT_TRUE(StartAndPress(missing));
    HWND notice = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (notice = FindProcessWindow(process->id(), "#32770", "Blue Sea")) != nullptr; },
                          kPatienceMs));
    bool found = false;
    WaitUntil([&] { return IniValue(saver.settingsFile, "ShellExecute", "ShellExecute", &found), found; }, kPatienceMs);
    EXPECT_EQ(missing, IniValue(saver.settingsFile, "ShellExecute", "Command", &found));
    EXPECT_FALSE(IniValue(saver.settingsFile, "ShellExecute", "ShellExecute", &found).empty());
    EXPECT_TRUE(found) << "no error text recorded";
    ASSERT_NE(nullptr, DismissNotice(notice, IDYES));
    ASSERT_TRUE(process->WaitForExit(kPatienceMs));

    ASSERT_TRUE(StartAndPress(marker));
    ASSERT_TRUE(WaitUntil([&] { return (notice = FindProcessWindow(process->id(), "#32770", "Blue Sea")) != nullptr; },
                          kPatienceMs));
    ASSERT_TRUE(WaitUntil([&] { return FileThere(ran); }, kPatienceMs)) << "the marker did not run";
    EXPECT_EQ(marker, IniValue(saver.settingsFile, "ShellExecute", "Command", &found));
    IniValue(saver.settingsFile, "ShellExecute", "ShellExecute", &found);
    EXPECT_FALSE(found) << "the old error text stayed";
    ASSERT_NE(nullptr, DismissNotice(notice, IDYES));
    EXPECT_TRUE(process->WaitForExit(kPatienceMs));
}

// A command with line breaks (a trailer made by hand) is recorded on one
// line: it adds no section or key to the settings file that the next run
// would read, and the system's error text is folded the same way.
TEST_F(ExecuteTest, ACommandWithLineBreaksIsRecordedOnOneLine) {
    const std::string missing = dir / "no such program.exe";
    const std::string injected = missing + "\r\n[User]\r\nSS_User0=&Injected=1\r\n[Screensaver]\nSound=2\r";
    ASSERT_LT(injected.size(), sizeof saver.trailer.executeCommand);
    ASSERT_TRUE(StartAndPress(injected));
    HWND notice = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (notice = FindProcessWindow(process->id(), "#32770", "Blue Sea")) != nullptr; },
                          kPatienceMs));
    bool found = false;
    ASSERT_TRUE(WaitUntil([&] { return IniValue(saver.settingsFile, "ShellExecute", "ShellExecute", &found), found; },
                          kPatienceMs))
        << ReadWholeFile(saver.settingsFile);
    EXPECT_EQ(missing + " [User] SS_User0=&Injected=1 [Screensaver] Sound=2",
              IniValue(saver.settingsFile, "ShellExecute", "Command", &found));
    // As the profile functions (and so the next run) read the file: the
    // runtime's two records and nothing else.
    const std::string file = ReadWholeFile(saver.settingsFile);
    EXPECT_EQ(ProfileList(saver.settingsFile, nullptr), "SystemParametersInfo|ShellExecute|") << file;
    EXPECT_EQ(ProfileList(saver.settingsFile, "ShellExecute"), "Command|ShellExecute|") << file;
    char value[64] = "";
    EXPECT_EQ(0u, GetPrivateProfileStringA("User", "SS_User0", "", value, sizeof value, saver.settingsFile.c_str()));
    EXPECT_EQ(-1, static_cast<int>(GetPrivateProfileIntA("Screensaver", "Sound", -1, saver.settingsFile.c_str())));
    ASSERT_NE(nullptr, DismissNotice(notice, IDYES));
    EXPECT_TRUE(process->WaitForExit(kPatienceMs));
}

TEST_F(ExecuteTest, WithoutCommandTheKeyIsAnOrdinaryKey) {
    struct Case {
        const char* what;
        bool withCommand;
        bool password;
    };
    const Case cases[] = {{"empty command", false, false}, {"a password required", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileA(saver.settingsFile.c_str());
        SavedDesktopValue secure("ScreenSaverIsSecure");
        if (c.password) {
            ASSERT_TRUE(WriteDesktopValue("ScreenSaverIsSecure", TextValue("1")));
        }
        ASSERT_TRUE(StartAndPress(c.withCommand ? marker : ""));
        // Without the stand-in password component the gate lets the saver close.
        EXPECT_TRUE(process->WaitForExit(kPatienceMs));
        EXPECT_FALSE(FileThere(ran));
        EXPECT_FALSE(SectionThere(saver.settingsFile, "SystemParametersInfo"));
        EXPECT_FALSE(SectionThere(saver.settingsFile, "ShellExecute"));
    }
}

}  // namespace

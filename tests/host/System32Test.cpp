// A saver in System32 of 64-bit Windows, started as the 64-bit shell starts
// it (Explorer, the Screen Saver dialog, "Force specific screen saver"): by
// its path there, which the 32-bit runtime is shown as SysWOW64. Runs in a
// 64-bit prefix (wine-run64) with the 64-bit shell of the tests
// (SCRKIT_SHELL64). The saver is put into the System32 that 64-bit programs
// see, and nothing of it into SysWOW64.
#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <string>

#include "PackagedSaver.h"
#include "TestInput.h"
#include "TestProcess.h"
#include "resource.h"

#ifndef SCRKIT_SHELL64
#error SCRKIT_SHELL64 must name the 64-bit shell
#endif

namespace {

// While alive, this thread sees System32 as 64-bit programs do.
class NativeSystem32 {
public:
    NativeSystem32() { off_ = Wow64DisableWow64FsRedirection(&previous_) != 0; }
    ~NativeSystem32() {
        if (off_) Wow64RevertWow64FsRedirection(previous_);
    }
    NativeSystem32(const NativeSystem32&) = delete;
    NativeSystem32& operator=(const NativeSystem32&) = delete;
    bool off() const { return off_; }

private:
    void* previous_ = nullptr;
    bool off_ = false;
};

std::string SystemFolder() {
    char path[MAX_PATH];
    UINT length = GetSystemDirectoryA(path, sizeof path);
    return std::string(path, length);
}

// Ends every process of the saver's name: one that failed shows its text until ended.
void EndSavers(const char* exeName) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (lstrcmpiA(entry.szExeFile, exeName) != 0) continue;
        if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID)) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, kPatienceMs);
            CloseHandle(process);
        }
    }
    CloseHandle(snapshot);
}

std::string Handle(HWND window) { return std::to_string(reinterpret_cast<uintptr_t>(window)); }

HWND MakePane() {
    static ATOM atom = [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "scrkitSystem32Pane";
        return RegisterClassA(&windowClass);
    }();
    if (!atom) return nullptr;
    return CreateWindowExA(0, "scrkitSystem32Pane", "", WS_POPUP | WS_VISIBLE, 300, 200, 152, 112, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

std::string StoredValue(const std::string& file, const char* section, const char* key) {
    char value[256] = "";
    GetPrivateProfileStringA(section, key, "(none)", value, sizeof value, file.c_str());
    return value;
}

class System32Saver : public testing::Test {
protected:
    void SetUp() override {
        {
            const NativeSystem32 native;
            ASSERT_TRUE(native.off()) << "not a 64-bit prefix: run through wine-run64";
        }
        RemoveLeftovers();
    }
    void TearDown() override {
        EndSavers("Waves.scr");
        saver.EndProbes();
        RemoveLeftovers();
    }

    // The saver (and its settings file, when it has one) into System32 as
    // 64-bit programs see it.
    testing::AssertionResult Install() {
        if (!saver.Write()) return testing::AssertionFailure() << "cannot write " << saver.path;
        const NativeSystem32 native;
        if (!CopyFileA(saver.path.c_str(), installed.c_str(), FALSE))
            return testing::AssertionFailure() << "cannot copy the saver to " << installed;
        if (FileThere(saver.settingsFile) && !CopyFileA(saver.settingsFile.c_str(), installedSettings.c_str(), FALSE))
            return testing::AssertionFailure() << "cannot copy the settings file to " << installedSettings;
        return testing::AssertionSuccess();
    }

    std::string ShellCommand(const std::string& arguments) const {
        return "\"" + WindowsPath(SCRKIT_SHELL64) + "\" \"" + installed + "\" " + arguments;
    }

    std::string NativeSetting(const char* section, const char* key) const {
        const NativeSystem32 native;
        return StoredValue(installedSettings, section, key);
    }

    // From both views of System32: a run of a runtime that wrote into the wrong one leaves its file there.
    void RemoveLeftovers() const {
        const std::string besides[] = {installed, installedSettings, SystemFolder() + "\\Waves.exe",
                                       SystemFolder() + "\\Waves.cfg"};
        for (const std::string& file : besides) DeleteFileA(file.c_str());
        const NativeSystem32 native;
        for (const std::string& file : besides) DeleteFileA(file.c_str());
    }

    TestDir dir{"system32"};
    PackagedSaver saver{dir, "Waves"};
    const std::string installed = SystemFolder() + "\\Waves.scr";
    const std::string installedSettings = SystemFolder() + "\\Waves.ini";
};

// Its package, and the user values of the settings file beside it, reach
// the program; the program and its parameter file go at the end.
TEST_F(System32Saver, RunsFullScreenWithItsProgramAndTheSettingsBesideIt) {
    saver.Set("User", "SS_User0", "&Text=beside-in-system32");
    ASSERT_TRUE(Install());
    SettleCursor(kCursorX, kCursorY);
    RunningProcess shell(WindowsPath(SCRKIT_SHELL64), ShellCommand("/s"));
    ASSERT_TRUE(shell.started());
    ASSERT_TRUE(saver.WaitForLog("window ", kPatienceMs)) << "the program never ran";
    EXPECT_EQ("64", saver.LogValue("start ", "bits"));
    EXPECT_NE(std::string::npos, saver.LogValue("cfgtext ", "").find("&Text=beside-in-system32"));
    ASSERT_TRUE(SaverReady(saver));
    Send(KeyStroke(VK_SPACE));
    ASSERT_TRUE(shell.WaitForExit(kPatienceMs)) << "a key did not end the saver";
    EXPECT_TRUE(saver.ProbesEnd());
    EXPECT_FALSE(FileThere(saver.extracted));
    EXPECT_FALSE(FileThere(saver.parameters));
}

TEST_F(System32Saver, ShowsItsProgramInThePreviewPane) {
    saver.trailer.settingsFlags = RunPreview;
    ASSERT_TRUE(Install());
    HWND pane = MakePane();
    ASSERT_NE(nullptr, pane);
    RunningProcess shell(WindowsPath(SCRKIT_SHELL64), ShellCommand("/p " + Handle(pane)));
    ASSERT_TRUE(shell.started());
    HWND program = ProbeInPane(pane, kPatienceMs);
    EXPECT_NE(nullptr, program) << "the program's window never came into the pane";
    DestroyWindow(pane);  // as the dialog ends a preview
    EXPECT_TRUE(shell.WaitForExit(kPatienceMs));
    EXPECT_TRUE(saver.ProbesEnd());
}

// The dialog shows the package's sound form, reads the choice stored beside
// the saver and stores the new one there.
TEST_F(System32Saver, ItsSettingsDialogShowsItsPackageAndStoresTheChoiceBesideIt) {
    saver.trailer.settingsFlags = TwoWaySound;
    saver.Set("Screensaver", "Sound", "2");
    ASSERT_TRUE(Install());
    RunningProcess shell(WindowsPath(SCRKIT_SHELL64), ShellCommand("/c"));
    ASSERT_TRUE(shell.started());
    HWND dialog = nullptr;
    // Shown once it has read its package.
    ASSERT_TRUE(
        WaitUntil([&] { return (dialog = FindWindowA("#32770", "Waves")) && IsWindowVisible(dialog); }, kPatienceMs));
    HWND mute = GetDlgItem(dialog, IDC_MUTE_SOUND);
    EXPECT_TRUE(IsWindowVisible(mute)) << "the package's sound form is missing";
    EXPECT_EQ(BST_CHECKED, SendMessageA(mute, BM_GETCHECK, 0, 0));
    SendMessageA(mute, BM_CLICK, 0, 0);
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(shell.WaitForExit(kPatienceMs));
    EXPECT_EQ("0", NativeSetting("Screensaver", "Sound"));
    EXPECT_EQ("(none)", StoredValue(installedSettings, "Screensaver", "Sound")) << "written into SysWOW64";
}

// A runtime without a package runs the program beside it, with its parameter
// file written beside it too, in the System32 that 64-bit programs see.
TEST_F(System32Saver, ARuntimeWithoutAPackageRunsTheProgramBesideItThere) {
    const std::string program = SystemFolder() + "\\Waves.exe", parameters = SystemFolder() + "\\Waves.cfg";
    saver.log = dir / "probe.log";
    saver.Set("User", "SS_User0", "&ProbeLog=" + saver.log);
    {
        const NativeSystem32 native;
        ASSERT_TRUE(CopyFileA(RuntimeFile().c_str(), installed.c_str(), FALSE));
        ASSERT_TRUE(CopyFileA(ProbeFile().c_str(), program.c_str(), FALSE));
        ASSERT_TRUE(CopyFileA(saver.settingsFile.c_str(), installedSettings.c_str(), FALSE));
    }
    SettleCursor(kCursorX, kCursorY);
    RunningProcess shell(WindowsPath(SCRKIT_SHELL64), ShellCommand("/s"));
    ASSERT_TRUE(shell.started());
    EXPECT_TRUE(SaverReady(saver)) << "the program beside it never ran";
    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(shell.WaitForExit(kPatienceMs));
    EXPECT_TRUE(saver.WaitForLog("exit ", kPatienceMs));
    const NativeSystem32 native;
    EXPECT_NE(std::string::npos, ReadBytes(parameters).find("&ProbeLog=")) << "no parameter file beside it";
}

// Only the saver's own file and those beside it are read as the shell named
// them: a temp folder in System32 (a service account's profile lies there)
// keeps the meaning the system gives this process, where the program is
// written, started and deleted.
TEST_F(System32Saver, ATempFolderInSystem32KeepsItsMeaning) {
    const std::string temp = SystemFolder() + "\\scrkit-temp";
    RemoveTree(temp);
    ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));  // in SysWOW64, as this process sees it
    {
        const NativeSystem32 native;
        ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(temp.c_str())) << "not a folder of SysWOW64 alone";
    }
    char previous[MAX_PATH] = "";
    GetEnvironmentVariableA("TEMP", previous, sizeof previous);
    SetEnvironmentVariableA("TEMP", temp.c_str());
    SetEnvironmentVariableA("TMP", temp.c_str());
    PackagedSaver there(dir, "Waves");  // its traces in that temp folder
    SetEnvironmentVariableA("TEMP", previous);
    SetEnvironmentVariableA("TMP", previous);
    ASSERT_TRUE(Install());

    SetEnvironmentVariableA("TEMP", temp.c_str());
    SetEnvironmentVariableA("TMP", temp.c_str());
    SettleCursor(kCursorX, kCursorY);
    RunningProcess shell(WindowsPath(SCRKIT_SHELL64), ShellCommand("/s"));
    SetEnvironmentVariableA("TEMP", previous);
    SetEnvironmentVariableA("TMP", previous);
    ASSERT_TRUE(shell.started());
    ASSERT_TRUE(there.WaitForLog("window ", kPatienceMs)) << "the program was not written and started there";
    ASSERT_TRUE(SaverReady(there));
    Send(KeyStroke(VK_SPACE));
    ASSERT_TRUE(shell.WaitForExit(kPatienceMs));
    EXPECT_TRUE(there.ProbesEnd());
    EXPECT_FALSE(FileThere(there.extracted));
    EXPECT_FALSE(FileThere(there.parameters));
    RemoveTree(temp);
}

}  // namespace

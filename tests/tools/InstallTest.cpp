// scrkit install and uninstall under Wine's registry: the current user's
// screen-saver values, the copy in the per-user programs folder, the change
// broadcast to top-level windows, and everything put back afterwards.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DesktopValues.h"
#include "RunPacker.h"

namespace fs = std::filesystem;

namespace {

const char kOwnKey[] = "Software\\scrkit";
const char* const kNames[] = {"SCRNSAVE.EXE", "ScreenSaveActive", "ScreenSaveTimeOut", "ScreenSaverIsSecure"};

using Desktop = std::vector<std::optional<RegistryValue>>;  // in the order of kNames

Desktop ReadDesktop() {
    Desktop desktop;
    for (const char* name : kNames) desktop.push_back(ReadDesktopValue(name));
    return desktop;
}

void WriteDesktop(const Desktop& desktop) {
    for (size_t i = 0; i < desktop.size(); ++i) ASSERT_TRUE(WriteDesktopValue(kNames[i], desktop[i])) << kNames[i];
}

RegistryValue Sz(const std::string& text, DWORD type = REG_SZ) { return TextValue(text, type); }
std::string TextOf(const std::optional<RegistryValue>& value) {
    return value ? value->data.substr(0, value->data.find('\0')) : "(absent)";
}

// Each value as expected, the name and the value found in a failure.
void ExpectDesktop(const Desktop& expected) {
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(expected[i], ReadDesktopValue(kNames[i])) << kNames[i] << ": " << TextOf(ReadDesktopValue(kNames[i]));
}

bool KeyExists(const char* path) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

void DeleteOwnKeys() {
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\scrkit\\Replaced");
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\scrkit\\Absent");
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\scrkit\\Written");
    RegDeleteKeyA(HKEY_CURRENT_USER, kOwnKey);
}

std::string ShortPathOf(const std::string& path) {
    char shortPath[MAX_PATH];
    DWORD length = GetShortPathNameA(path.c_str(), shortPath, MAX_PATH);
    return length > 0 && length < MAX_PATH ? shortPath : "";
}

// A text value read in UTF-16, as it is stored.
std::wstring ReadWideText(const wchar_t* name) {
    wchar_t data[1024] = {};
    DWORD size = sizeof data - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", name, RRF_RT_REG_SZ, nullptr, data, &size) !=
        ERROR_SUCCESS)
        return L"(absent)";
    return data;
}

std::wstring WideShortPathOf(const std::wstring& path) {
    wchar_t shortPath[MAX_PATH];
    DWORD length = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
    return length > 0 && length < MAX_PATH ? shortPath : L"";
}

// SPI_SETSCREENSAVESECURE, which the headers give only when building for Vista or later.
const UINT kSetScreenSaveSecure = 0x0077;

// A top-level window that counts the WM_SETTINGCHANGE broadcasts for the
// screen saver, as a running program would receive them.
std::atomic<int> settingChanges{0}, timeoutChanges{0}, secureChanges{0};
LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTINGCHANGE && wParam == SPI_SETSCREENSAVEACTIVE) ++settingChanges;
    if (message == WM_SETTINGCHANGE && wParam == SPI_SETSCREENSAVETIMEOUT) ++timeoutChanges;
    if (message == WM_SETTINGCHANGE && wParam == kSetScreenSaveSecure) ++secureChanges;
    return DefWindowProcA(window, message, wParam, lParam);
}

class InstallTest : public ::testing::Test {
protected:
    ScratchDir dir{"install"};
    Desktop before = ReadDesktop();  // the prefix's own values, put back at the end
    std::string folder;
    HWND window = nullptr;

    void SetUp() override {
        DeleteOwnKeys();  // left by a crashed earlier run
        char local[MAX_PATH];
        DWORD length = GetEnvironmentVariableA("LOCALAPPDATA", local, MAX_PATH);
        ASSERT_TRUE(length > 0 && length < MAX_PATH);
        folder = std::string(local) + "\\Programs\\scrkit";
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = CountingProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "InstallTestListener";
        RegisterClassA(&windowClass);
        window = CreateWindowA("InstallTestListener", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                               windowClass.hInstance, nullptr);
        ASSERT_NE(nullptr, window);
    }
    void TearDown() override {
        DestroyWindow(window);
        WriteDesktop(before);
        DeleteOwnKeys();
    }

    std::string MakeSaver(const std::string& name, size_t programSize) {
        std::string runtime = dir / "runtime.scr", program = dir / "Game.exe", saver = dir / name;
        WriteFileBytes(runtime, MakePe(2, false, 6000));
        WriteFileBytes(program, MakePe(2, false, programSize));
        RunResult r = RunPacker({"pack", "--runtime", runtime, "--program", program, "-o", saver}, dir.path());
        EXPECT_EQ(0, r.exitCode) << r.err;
        return saver;
    }

    // Runs the packer while this thread answers the broadcasts it sends.
    RunResult Run(const std::vector<std::string>& args) {
        RunResult result;
        HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        std::thread worker([&] {
            result = RunPacker(args, dir.path());
            SetEvent(done);
        });
        while (MsgWaitForMultipleObjects(1, &done, FALSE, 60000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        }
        worker.join();
        CloseHandle(done);
        return result;
    }
};

TEST_F(InstallTest, InstallSetsTheSaverAndUninstallPutsBackWhatWasThere) {
    struct Start {
        const char* name;
        Desktop desktop;
    };
    const Start starts[] = {
        {"values of an earlier saver",
         {Sz("C:\\windows\\system32\\old.scr", REG_EXPAND_SZ), Sz("0"), Sz("900"), Sz("0")}},
        {"no screen saver ever set", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
    };
    std::string ocean = MakeSaver("Ocean Waves.scr", 20000);
    std::string stars = MakeSaver("Stars.scr", 9000);
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        WriteDesktop(start.desktop);

        int changes = settingChanges;
        RunResult r = Run({"install", ocean, "--timeout", "600", "--secure"});
        ASSERT_EQ(0, r.exitCode) << r.out << r.err;
        std::string copy = folder + "\\Ocean Waves.scr";
        EXPECT_EQ(ReadFileBytes(ocean), ReadFileBytes(copy));
        EXPECT_EQ(Sz(ShortPathOf(copy)), ReadDesktopValue("SCRNSAVE.EXE"));
        EXPECT_NE(std::string::npos, TextOf(ReadDesktopValue("SCRNSAVE.EXE")).find('~'));  // the 8.3 form: no blanks
        EXPECT_EQ(Sz("1"), ReadDesktopValue("ScreenSaveActive"));
        EXPECT_EQ(Sz("600"), ReadDesktopValue("ScreenSaveTimeOut"));
        EXPECT_EQ(Sz("1"), ReadDesktopValue("ScreenSaverIsSecure"));
        EXPECT_GT(settingChanges, changes);

        // Another saver in its place: the first copy goes, the values first replaced are kept.
        r = Run({"install", stars});
        ASSERT_EQ(0, r.exitCode) << r.out << r.err;
        std::string starsCopy = folder + "\\Stars.scr";
        EXPECT_FALSE(fs::exists(copy));
        EXPECT_EQ(Sz(ShortPathOf(starsCopy)), ReadDesktopValue("SCRNSAVE.EXE"));
        EXPECT_EQ(Sz("600"), ReadDesktopValue("ScreenSaveTimeOut"));

        changes = settingChanges;
        r = Run({"uninstall"});
        ASSERT_EQ(0, r.exitCode) << r.out << r.err;
        ExpectDesktop(start.desktop);
        EXPECT_FALSE(fs::exists(starsCopy));
        EXPECT_FALSE(KeyExists(kOwnKey));
        EXPECT_GT(settingChanges, changes);

        r = Run({"uninstall"});  // nothing left to put back
        EXPECT_EQ(0, r.exitCode);
        EXPECT_NE(std::string::npos, r.out.find("nothing to uninstall")) << r.out;
        EXPECT_EQ(start.desktop, ReadDesktop());
    }
}

TEST_F(InstallTest, RefusedInstallChangesNothing) {
    const Desktop start = {Sz("C:\\windows\\system32\\old.scr"), Sz("1"), Sz("300"), Sz("0")};
    WriteDesktop(start);
    WriteFileBytes(dir / "Plain.scr", MakePe(2, false, 6000));
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    const Case cases[] = {
        {{"install", dir / "Plain.scr"}, 4},                    // a runtime without a package
        {{"install", dir / "Missing.scr"}, 3},                  // no such file
        {{"install", dir / "Plain.scr", "--timeout", "0"}, 1},  // no idle time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        RunResult r = Run(c.args);
        EXPECT_EQ(c.exitCode, r.exitCode) << r.out << r.err;
        EXPECT_EQ(start, ReadDesktop());
        EXPECT_FALSE(KeyExists(kOwnKey));
        EXPECT_FALSE(fs::exists(folder + "\\Plain.scr"));
    }
}

}  // namespace

namespace {

// Running programs take the saver's values from the system, not from the
// registry: each value is set through SystemParametersInfo, which tells every
// top-level window. (Wine keeps no ScreenSaverIsSecure of its own, so the
// packer writes it and tells the windows itself; on Windows Vista and later
// the system does both, and a running program's SPI_GETSCREENSAVESECURE and
// SPI_GETSCREENSAVETIMEOUT return the new values, which Wine caches per process.)
TEST_F(InstallTest, RunningProgramsAreToldOfEveryValueInstallAndUninstallSet) {
    WriteDesktop({Sz("C:\\windows\\system32\\old.scr"), Sz("1"), Sz("900"), Sz("0")});
    std::string saver = MakeSaver("Ocean Waves.scr", 9000);
    const std::vector<std::string> steps[] = {{"install", saver, "--timeout", "600", "--secure"}, {"uninstall"}};
    for (const std::vector<std::string>& step : steps) {
        SCOPED_TRACE(step[0]);
        int active = settingChanges, timeout = timeoutChanges, secure = secureChanges;
        RunResult r = Run(step);
        ASSERT_EQ(0, r.exitCode) << r.out << r.err;
        EXPECT_GT(settingChanges, active);
        EXPECT_GT(timeoutChanges, timeout);
        EXPECT_GT(secureChanges, secure);
    }
    EXPECT_EQ(Sz("900"), ReadDesktopValue("ScreenSaveTimeOut"));
    EXPECT_EQ(Sz("0"), ReadDesktopValue("ScreenSaverIsSecure"));
}

// Uninstall puts back only what is still as install wrote it: what the user
// chose in the Screen Saver dialog since then stays.
TEST_F(InstallTest, UninstallLeavesWhatTheUserChoseSinceInstall) {
    const Desktop start = {Sz("C:\\windows\\system32\\old.scr", REG_EXPAND_SZ), Sz("1"), Sz("900"), Sz("0")};
    const std::string copy = folder + "\\Ocean Waves.scr";
    struct Case {
        const char* name;
        Desktop chosen;  // the user's values after install; nullopt in a Value's place: unchanged
        Desktop expected;
    };
    const std::optional<RegistryValue> same;
    const Case cases[] = {
        {"nothing changed", {same, same, same, same}, start},
        {"another saver picked",
         {Sz("C:\\windows\\system32\\mine.scr"), same, same, same},
         {Sz("C:\\windows\\system32\\mine.scr"), start[1], start[2], start[3]}},
        {"saver turned off and another timeout",
         {same, Sz("0"), Sz("120"), same},
         {start[0], Sz("0"), Sz("120"), start[3]}},
    };
    std::string saver = MakeSaver("Ocean Waves.scr", 9000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteDesktop(start);
        ASSERT_EQ(0, Run({"install", saver, "--timeout", "600", "--secure"}).exitCode);
        for (size_t i = 0; i < c.chosen.size(); ++i) {
            if (c.chosen[i]) {
                ASSERT_TRUE(WriteDesktopValue(kNames[i], c.chosen[i]));
            }
        }
        RunResult r = Run({"uninstall"});
        ASSERT_EQ(0, r.exitCode) << r.out << r.err;
        ExpectDesktop(c.expected);
        EXPECT_FALSE(fs::exists(copy));
        EXPECT_FALSE(KeyExists(kOwnKey));
    }

    // The password requirement removed, and the installed copy chosen again
    // by its long name: both stay, and so does the copy.
    WriteDesktop(start);
    ASSERT_EQ(0, Run({"install", saver, "--secure"}).exitCode);
    ASSERT_TRUE(WriteDesktopValue("SCRNSAVE.EXE", Sz(copy)));
    ASSERT_TRUE(WriteDesktopValue("ScreenSaverIsSecure", std::nullopt));
    RunResult r = Run({"uninstall"});
    ASSERT_EQ(0, r.exitCode) << r.out << r.err;
    EXPECT_EQ(Sz(copy), ReadDesktopValue("SCRNSAVE.EXE"));
    EXPECT_EQ(start[1], ReadDesktopValue("ScreenSaveActive"));
    EXPECT_EQ(std::nullopt, ReadDesktopValue("ScreenSaverIsSecure"));
    EXPECT_TRUE(fs::exists(copy));
    std::error_code ignored;
    fs::remove(copy, ignored);
}

// A second install replaces the saver and the values it is given, but what
// the first one replaced stays the record of what uninstall puts back.
TEST_F(InstallTest, ASecondInstallKeepsWhatTheFirstReplaced) {
    const Desktop start = {Sz("C:\\windows\\system32\\old.scr"), Sz("0"), Sz("900"), Sz("0")};
    WriteDesktop(start);
    std::string ocean = MakeSaver("Ocean Waves.scr", 9000), stars = MakeSaver("Stars.scr", 7000);
    ASSERT_EQ(0, Run({"install", ocean, "--timeout", "600"}).exitCode);
    ASSERT_EQ(0, Run({"install", stars, "--timeout", "120", "--secure"}).exitCode);
    EXPECT_EQ(Sz(ShortPathOf(folder + "\\Stars.scr")), ReadDesktopValue("SCRNSAVE.EXE"));
    EXPECT_EQ(Sz("120"), ReadDesktopValue("ScreenSaveTimeOut"));
    EXPECT_EQ(Sz("1"), ReadDesktopValue("ScreenSaverIsSecure"));
    RunResult r = Run({"uninstall"});
    ASSERT_EQ(0, r.exitCode) << r.out << r.err;
    EXPECT_EQ(start, ReadDesktop());
    EXPECT_FALSE(fs::exists(folder + "\\Stars.scr"));
}

// A saver whose name the code page cannot hold is copied and set under its own name.
TEST_F(InstallTest, ASaverOfAnyNameIsInstalledAndUninstalled) {
    const std::string name = "\u0414\u043c\u0438\u0442\u0440\u0438\u0439 M\u00fcller.scr";
    std::string saver = MakeSaver(name, 9000);
    RunResult r = Run({"install", saver});
    ASSERT_EQ(0, r.exitCode) << r.out << r.err;
    fs::path copy = fs::path(folder) / Utf8Path(name);
    EXPECT_EQ(ReadFileBytes(Utf8Path(saver)), ReadFileBytes(copy));
    EXPECT_EQ(WideShortPathOf(copy.wstring()), ReadWideText(L"SCRNSAVE.EXE"));
    r = Run({"uninstall"});
    ASSERT_EQ(0, r.exitCode) << r.out << r.err;
    EXPECT_FALSE(fs::exists(copy));
}

}  // namespace

// The password policy from the real registry and the password gate with a
// stand-in PASSWORD.CPL placed in the Wine prefix's system folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DesktopValues.h"
#include "TestSaver.h"

namespace {

// Checks the policy reader and the saver's close handling against the real registry and a
// component file copied into place. PasswordPolicy saves two values of the desktop key and puts
// them back at the end; PasswordGate builds on it and sets them so that a password is required.
// The gate tests and the component talk through SCRKIT_PWD_ environment variables: a test sets an
// answer, sends WM_CLOSE, then reads back what the component noted. Registry values must be
// written before the window is created, and the answer before the close is sent.
HINSTANCE Instance() { return GetModuleHandleA(nullptr); }

// A value to write: absent (nothing), or given bytes of a type.
using Value = std::optional<RegistryValue>;
const Value kAbsent;
Value Sz(const char* text) { return TextValue(text); }
Value Dword(DWORD n) { return RegistryValue{REG_DWORD, std::string(reinterpret_cast<const char*>(&n), 4)}; }

std::string Env(const char* name) {
    char text[64] = "";
    return GetEnvironmentVariableA(name, text, sizeof text) ? text : "";
}

// The separator is dropped too: "C:\a\b.exe" gives "C:\a". A path without a separator comes back
// whole.
std::string Directory(const std::string& path) { return path.substr(0, path.find_last_of("\\/")); }

std::string SystemFolderFile(const char* name) {
    char dir[MAX_PATH];
    GetSystemDirectoryA(dir, sizeof dir);
    return std::string(dir) + "\\" + name;
}

std::string BesideTheProgram(const char* name) {
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    return Directory(exe) + "\\" + name;
}

class PasswordPolicy : public testing::Test {
protected:
    SavedDesktopValue secure_{"ScreenSaverIsSecure"};
    SavedDesktopValue usePassword_{"ScreenSaveUsePassword"};
};

TEST_F(PasswordPolicy, RegistryTable) {
    struct Row {
        const char* what;
        Value secure, use;
        int required;
    };
    const std::string longText(40, '1');
    const Row rows[] = {
        {"both missing", kAbsent, kAbsent, 0},
        {"\"0\" and 0", Sz("0"), Dword(0), 0},
        {"\"0\" and missing", Sz("0"), kAbsent, 0},
        {"missing and 0", kAbsent, Dword(0), 0},
        {"\"1\" and 0", Sz("1"), Dword(0), 1},
        {"empty text and 0", Sz(""), Dword(0), 1},
        {"\"00\" and 0", Sz("00"), Dword(0), 1},
        {"\"0 \" and 0", Sz("0 "), Dword(0), 1},
        {"\"0\" and 1", Sz("0"), Dword(1), 1},
        {"missing and 1", kAbsent, Dword(1), 1},
        {"\"1\" and 1", Sz("1"), Dword(1), 1},
        {"binary '0' and 0", RegistryValue{REG_BINARY, std::string("0\0", 2)}, Dword(0), 0},
        {"text too long for 32 bytes reads as \"0\"", Sz(longText.c_str()), Dword(0), 0},
        {"text too long, 1", Sz(longText.c_str()), Dword(1), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(WriteDesktopValue("ScreenSaverIsSecure", row.secure));
        ASSERT_TRUE(WriteDesktopValue("ScreenSaveUsePassword", row.use));
        EXPECT_EQ(ReadPasswordPolicy(), row.required);
    }
}

// A full-screen saver window (no Run) whose policy OnCreate read from the registry.
class PasswordGate : public PasswordPolicy {
protected:
    void SetUp() override {
        DeleteFileA(SystemFolderFile("PASSWORD.CPL").c_str());  // left by a crashed run
        DeleteFileA(BesideTheProgram("PASSWORD.CPL").c_str());
        for (const char* name :
             {"SCRKIT_PWD_ANSWER", "SCRKIT_PWD_REENTER", "SCRKIT_PWD_LOADED", "SCRKIT_PWD_CALLS", "SCRKIT_PWD_OWNER"})
            SetEnvironmentVariableA(name, nullptr);
        ASSERT_TRUE(WriteDesktopValue("ScreenSaverIsSecure", Sz("0")));
        ASSERT_TRUE(WriteDesktopValue("ScreenSaveUsePassword", Dword(1)));
    }
    void TearDown() override {
        if (saver.hwnd) DestroyWindow(saver.hwnd);
        AfterSaver();
        DeleteFileA(SystemFolderFile("PASSWORD.CPL").c_str());
        DeleteFileA(BesideTheProgram("PASSWORD.CPL").c_str());
    }
    void MakeWindow() {
        saver.mode = ModeFullScreen;
        ASSERT_NE(saver.CreateSaverWindow(Instance(), SW_SHOWNA, nullptr), nullptr);
        saver.StopTimer();
        ASSERT_EQ(saver.passwordRequired, 1);
    }
    TestSaver saver;
};

TEST_F(PasswordGate, AnswerDecidesTheClose) {
    ASSERT_TRUE(CopyFileA(TEST_PASSWORD_CPL, SystemFolderFile("PASSWORD.CPL").c_str(), FALSE));
    // The cursor is placed before the window exists, so that no late mouse move reaches the saver.
    // The refusal must later measure this same point.
    SettleCursor(321, 234);
    MakeWindow();
    HWND window = saver.hwnd;
    saver.StartTimer(-1);

    // Refused: the window, the timer and closing stay; the cursor is measured afresh.
    SetEnvironmentVariableA("SCRKIT_PWD_ANSWER", "0");
    saver.startCursor = {0, 0};  // as if created elsewhere
    // SendMessage returns only after the close has been handled, so the results can be checked
    // without a message loop.
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(Env("SCRKIT_PWD_CALLS"), "1");
    char owner[16];
    // The component notes its owner as hex digits without a prefix, so the handle is formatted the
    // same way for the comparison.
    snprintf(owner, sizeof owner, "%lx", reinterpret_cast<unsigned long>(window));
    EXPECT_EQ(Env("SCRKIT_PWD_OWNER"), owner);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(saver.hwnd, window);
    EXPECT_EQ(saver.closing, 0);
    EXPECT_EQ(saver.timerId, kSaverTimerId);
    EXPECT_EQ(saver.dialogActive, 0);
    EXPECT_EQ(saver.endSavers, 0);
    EXPECT_EQ(saver.startCursor.x, 321);
    EXPECT_EQ(saver.startCursor.y, 234);
    // A move of 8 from the refusal point does not ask again; the distance to the creation point no longer counts.
    TakeClose(window);
    // 329 - 321 and 242 - 234 are both 8, while from 0, 0 the distances would be 329 and 242. The
    // queue was emptied just before, so a WM_CLOSE found now could only come from this move.
    SendMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(329, 242));
    EXPECT_FALSE(TakeClose(window));

    // Confirmed: the saver closes.
    SetEnvironmentVariableA("SCRKIT_PWD_ANSWER", "1");
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(Env("SCRKIT_PWD_CALLS"), "2");
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(saver.hwnd, nullptr);
    EXPECT_EQ(saver.endSavers, 1);
    EXPECT_EQ(saver.verifyResults, (std::vector<int>{0, 1}));
    EXPECT_EQ(GetModuleHandleA("PASSWORD.CPL"), nullptr);  // freed after each use
}

TEST_F(PasswordGate, SecondCloseWhileTheQuestionIsUpIsRefused) {
    ASSERT_TRUE(CopyFileA(TEST_PASSWORD_CPL, SystemFolderFile("PASSWORD.CPL").c_str(), FALSE));
    MakeWindow();
    HWND window = saver.hwnd;
    SetEnvironmentVariableA("SCRKIT_PWD_REENTER", "1");
    SetEnvironmentVariableA("SCRKIT_PWD_ANSWER", "0");
    SendMessageA(window, WM_CLOSE, 0, 0);
    // The inner close was refused at once (no second question) and the key press posted nothing.
    EXPECT_EQ(Env("SCRKIT_PWD_CALLS"), "1");
    // The component sends a second WM_CLOSE from inside the first, and both pass through OnClose.
    // The inner result is recorded first, because each is stored when its VerifyPassword returns.
    EXPECT_EQ(saver.closes, 2);
    EXPECT_EQ(saver.verifyResults, (std::vector<int>{0, 0}));
    EXPECT_FALSE(TakeClose(window));
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(saver.dialogActive, 0);
}

TEST_F(PasswordGate, MissingComponentAllowsTheClose) {
    // SetUp removed both possible copies and none is put back, so there is no component to ask and
    // verification yields 1.
    MakeWindow();
    HWND window = saver.hwnd;
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(saver.verifyResults, (std::vector<int>{1}));
}

TEST_F(PasswordGate, CopyBesideTheProgramIsNeverLoaded) {
    const std::string planted = BesideTheProgram("PASSWORD.CPL");
    ASSERT_TRUE(CopyFileA(TEST_PASSWORD_CPL, planted.c_str(), FALSE));
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    // The current directory is also part of a search by bare name, so the planted copy is offered
    // there as well as in the program's folder.
    SetCurrentDirectoryA(Directory(planted).c_str());
    // Had the copy been loaded and asked, this answer would have kept the window open.
    SetEnvironmentVariableA("SCRKIT_PWD_ANSWER", "0");
    MakeWindow();
    HWND window = saver.hwnd;
    SendMessageA(window, WM_CLOSE, 0, 0);
    // This must be checked before the bare load below, which sets the mark.
    EXPECT_EQ(Env("SCRKIT_PWD_LOADED"), "");
    EXPECT_EQ(Env("SCRKIT_PWD_CALLS"), "");
    EXPECT_FALSE(IsWindow(window));  // as if the component were missing

    // The planted copy is where a load by bare name would find it.
    HMODULE bare = LoadLibraryA("PASSWORD.CPL");
    EXPECT_NE(bare, nullptr);
    EXPECT_EQ(Env("SCRKIT_PWD_LOADED"), "1");
    if (bare) FreeLibrary(bare);
    // The current directory is shared by the whole process, so later tests need it back.
    SetCurrentDirectoryA(cwd);
}

TEST(SystemLibrary, NeverFromBesideTheProgram) {
    // A name the system folder lacks, planted beside the program: a bare load finds it, ours does not.
    const std::string planted = BesideTheProgram("scrkit_planted.dll");
    ASSERT_TRUE(CopyFileA(TEST_PASSWORD_CPL, planted.c_str(), FALSE));
    // Tried before the bare load has brought a module of that name into the process. The bare load
    // then shows that the file itself is loadable, so this failure comes from where it lies.
    EXPECT_FALSE(LoadSystemLibrary("scrkit_planted.dll"));
    HMODULE bare = LoadLibraryA("scrkit_planted.dll");
    EXPECT_NE(bare, nullptr);
    if (bare) FreeLibrary(bare);
    // A system component loads.
    EXPECT_TRUE(LoadSystemLibrary("MPR.DLL"));
    // No fixture cleans up here, and the file can be deleted only once the library is freed.
    DeleteFileA(planted.c_str());
}

}  // namespace

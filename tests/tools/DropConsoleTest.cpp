// A program dropped onto scrkit.exe in Explorer: Windows makes a console for
// the packer alone, which closes when it ends, so an error waits for a key.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "RunPacker.h"
#include "TestProcess.h"

namespace {

std::wstring Wide(const std::string& text) { return Utf8Path(text).wstring(); }

class DroppedPacker {
public:
    // Starts the packer on one path (UTF-8, or none), in a console of its own
    // or in none; what it prints goes to a file, or to the console screen given.
    DroppedPacker(const std::string& path, DWORD consoleFlag, const ScratchDir& dir, HANDLE screen = nullptr)
        : DroppedPacker(path.empty() ? std::vector<std::string>{} : std::vector<std::string>{path}, consoleFlag, dir,
                        screen) {}
    // Starts it on several paths, as Explorer does for files dropped together.
    DroppedPacker(const std::vector<std::string>& paths, DWORD consoleFlag, const ScratchDir& dir,
                  HANDLE screen = nullptr)
        : errPath_(dir / "drop.err") {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE err = CreateFileW(Wide(errPath_).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_SHOWMINNOACTIVE;
        startup.hStdOutput = screen ? screen : err;
        startup.hStdError = screen ? screen : err;
        std::wstring line = L"\"" + Wide(PackerPath()) + L"\"";
        for (const std::string& path : paths) line += L" \"" + Wide(path) + L"\"";
        started_ = CreateProcessW(Wide(PackerPath()).c_str(), &line[0], nullptr, nullptr, TRUE, consoleFlag, nullptr,
                                  nullptr, &startup, &process_);
        CloseHandle(err);
    }
    ~DroppedPacker() {
        if (!started_) return;
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 99);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    bool started() const { return started_; }
    DWORD id() const { return process_.dwProcessId; }
    std::string Printed() const { return ReadFileBytes(errPath_); }
    bool Ended(DWORD timeoutMs) const { return WaitForSingleObject(process_.hProcess, timeoutMs) == WAIT_OBJECT_0; }
    DWORD ExitCode() const {
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }
    // Waits until the packer has printed text (it may be slow to start on a busy machine).
    bool WaitForText(const std::string& text) const {
        for (int i = 0; i < 600; ++i) {
            if (Printed().find(text) != std::string::npos) return true;
            if (Ended(100)) return Printed().find(text) != std::string::npos;
        }
        return false;
    }
    // Presses a key in the packer's console, as the user would.
    bool PressKey() const {
        FreeConsole();
        if (!AttachConsole(process_.dwProcessId)) return false;
        HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        INPUT_RECORD keys[2]{};
        for (int i = 0; i < 2; ++i) {
            keys[i].EventType = KEY_EVENT;
            keys[i].Event.KeyEvent.bKeyDown = i == 0;
            keys[i].Event.KeyEvent.wRepeatCount = 1;
            keys[i].Event.KeyEvent.wVirtualKeyCode = VK_SPACE;
            keys[i].Event.KeyEvent.uChar.AsciiChar = ' ';
        }
        DWORD written = 0;
        bool ok = input != INVALID_HANDLE_VALUE && WriteConsoleInputA(input, keys, 2, &written) && written == 2;
        if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
        FreeConsole();
        return ok;
    }

private:
    std::string errPath_;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

// Whatever goes wrong, in a console of its own the reason stays on the screen
// until the user presses a key: an error, or several files dropped at once.
// (No file at all, opened by a double click, opens the maker window: below.)
TEST(DropConsoleTest, InAConsoleOfItsOwnTheReasonStaysUntilAKey) {
    ScratchDir dir("drop-console");
    WriteFileBytes(dir / "One.exe", MakePe(2, false, 6000));
    WriteFileBytes(dir / "Two.exe", MakePe(2, false, 6000));
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        const char* text;  // in what the packer printed
        DWORD exitCode;
    };
    const Case cases[] = {
        {"a file that is not there", {dir / "Missing.exe"}, "Missing.exe", 3},
        {"several files at once", {dir / "One.exe", dir / "Two.exe"}, "2 files were dropped at once", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DroppedPacker packer(c.paths, CREATE_NEW_CONSOLE, dir);
        ASSERT_TRUE(packer.started());
        ASSERT_TRUE(packer.WaitForText("Press a key")) << packer.Printed();
        EXPECT_NE(std::string::npos, packer.Printed().find(c.text)) << packer.Printed();
        EXPECT_FALSE(packer.Ended(0));  // the message is still on the screen
        ASSERT_TRUE(packer.PressKey());
        ASSERT_TRUE(packer.Ended(60000));
        EXPECT_EQ(c.exitCode, packer.ExitCode());
        WIN32_FIND_DATAW found;
        HANDLE saver = FindFirstFileW(Wide(dir / "*.scr").c_str(), &found);
        EXPECT_EQ(INVALID_HANDLE_VALUE, saver) << "nothing was packed";
        if (saver != INVALID_HANDLE_VALUE) FindClose(saver);
    }
}

// The characters on a console screen up to its cursor, as the user reads them.
std::wstring ScreenText(HANDLE screen) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen, &info)) return L"";
    std::wstring text(static_cast<size_t>(info.dwSize.X) * (info.dwCursorPosition.Y + 1), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen, &text[0], static_cast<DWORD>(text.size()), {0, 0}, &read);
    text.resize(read);
    return text;
}

// Names outside the console's code page show as they are: the packer writes
// to a console in UTF-16 (to a file in UTF-8, as the other tests read it).
// The console is shared with this test, as with a command prompt the user
// typed in: the packer ends without waiting and the screen stays to be read.
TEST(DropConsoleTest, ADroppedNameOfAnyLanguageShowsOnTheConsoleAsItIs) {
    ScratchDir dir("drop-console");
    const std::string name = "\u0414\u043c\u0438\u0442\u0440\u0438\u0439 M\u00fcller.exe";  // Cyrillic and German
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, screen);
    {
        DroppedPacker packer(dir / name, 0, dir, screen);
        ASSERT_TRUE(packer.started());
        ASSERT_TRUE(packer.Ended(60000));
        EXPECT_EQ(3u, packer.ExitCode());
    }
    std::wstring text = ScreenText(screen);
    EXPECT_NE(std::wstring::npos, text.find(L"cannot read " + Wide(dir / name) + L": "))
        << std::filesystem::path(text).u8string();
    CloseHandle(screen);
    FreeConsole();
}

// Opened by a double click: the maker window instead of the help, without
// the console (its tests drive the window itself); it ends when closed.
TEST(DropConsoleTest, NoArgumentsInAConsoleOfItsOwnOpenTheMakerWindow) {
    ScratchDir dir("drop-console");
    DroppedPacker packer("", CREATE_NEW_CONSOLE, dir);
    ASSERT_TRUE(packer.started());
    HWND window = nullptr;
    for (DWORD start = GetTickCount(); !window && GetTickCount() - start < kPatienceMs && !packer.Ended(20);)
        window = FindProcessWindow(packer.id(), "#32770", "scrkit: make a screen saver");
    ASSERT_NE(nullptr, window) << packer.Printed();
    EXPECT_EQ(std::string::npos, packer.Printed().find("Usage")) << packer.Printed();
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(packer.Ended(kPatienceMs));
    EXPECT_EQ(0u, packer.ExitCode());
}

TEST(DropConsoleTest, NoWaitWithoutAnErrorOrWithoutAConsoleOfItsOwn) {
    ScratchDir dir("drop-console");
    WriteFileBytes(dir / "Runtime.exe", MakePe(2, false, 6000));
    struct Case {
        const char* name;
        std::string path;
        DWORD consoleFlag;
        DWORD exitCode;
    };
    // A console shared with this test, as with a command prompt the user typed in.
    AllocConsole();
    const Case cases[] = {
        {"error in a shared console", dir / "Missing.exe", 0, 3},
        {"error, no console (started by a script)", dir / "Missing.exe", DETACHED_PROCESS, 3},
        {"packed in a console of its own", dir / "Runtime.exe", CREATE_NEW_CONSOLE, 0},
        {"no arguments at a command prompt: the usage error, no window", "", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DroppedPacker packer(c.path, c.consoleFlag, dir);
        ASSERT_TRUE(packer.started());
        ASSERT_TRUE(packer.Ended(60000)) << packer.Printed();
        EXPECT_EQ(c.exitCode, packer.ExitCode()) << packer.Printed();
        EXPECT_EQ(std::string::npos, packer.Printed().find("Press a key"));
    }
    FreeConsole();
}

}  // namespace

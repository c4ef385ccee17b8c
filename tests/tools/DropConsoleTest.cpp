// A program dropped onto scrkit.exe in Explorer: Windows makes a console for
// the packer alone, which closes when it ends, so an error waits for a key.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "RunPacker.h"

namespace {

class DroppedPacker {
public:
    // Starts the packer on one path (or none), in a console of its own or in none.
    DroppedPacker(const std::string& path, DWORD consoleFlag, const ScratchDir& dir)
        : DroppedPacker(path.empty() ? std::vector<std::string>{} : std::vector<std::string>{path}, consoleFlag, dir) {}
    // Starts it on several paths, as Explorer does for files dropped together.
    DroppedPacker(const std::vector<std::string>& paths, DWORD consoleFlag, const ScratchDir& dir)
        : errPath_(dir / "drop.err") {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE err = CreateFileA(errPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_SHOWMINNOACTIVE;
        startup.hStdOutput = err;
        startup.hStdError = err;
        std::string line = "\"" + PackerPath() + "\"";
        for (const std::string& path : paths) line += " \"" + path + "\"";
        started_ = CreateProcessA(PackerPath().c_str(), &line[0], nullptr, nullptr, TRUE, consoleFlag, nullptr,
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
        HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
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

TEST(DropConsoleTest, AnErrorInAConsoleOfItsOwnWaitsForAKey) {
    ScratchDir dir("drop-console");
    DroppedPacker packer(dir / "Missing.exe", CREATE_NEW_CONSOLE, dir);
    ASSERT_TRUE(packer.started());
    ASSERT_TRUE(packer.WaitForText("Press a key")) << packer.Printed();
    EXPECT_NE(std::string::npos, packer.Printed().find("Missing.exe")) << packer.Printed();
    EXPECT_FALSE(packer.Ended(0));  // the message is still on the screen
    ASSERT_TRUE(packer.PressKey());
    ASSERT_TRUE(packer.Ended(60000));
    EXPECT_EQ(3u, packer.ExitCode());
}

// Several files dropped at once: the reason stays on the screen as for one.
TEST(DropConsoleTest, SeveralFilesInAConsoleOfTheirOwnAreExplainedUntilAKey) {
    ScratchDir dir("drop-console");
    WriteFileBytes(dir / "One.exe", MakePe(2, false, 6000));
    WriteFileBytes(dir / "Two.exe", MakePe(2, false, 6000));
    DroppedPacker packer(std::vector<std::string>{dir / "One.exe", dir / "Two.exe"}, CREATE_NEW_CONSOLE, dir);
    ASSERT_TRUE(packer.started());
    ASSERT_TRUE(packer.WaitForText("Press a key")) << packer.Printed();
    EXPECT_NE(std::string::npos, packer.Printed().find("2 files were dropped at once")) << packer.Printed();
    EXPECT_FALSE(packer.Ended(0));
    ASSERT_TRUE(packer.PressKey());
    ASSERT_TRUE(packer.Ended(60000));
    EXPECT_EQ(1u, packer.ExitCode());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((dir / "One.scr").c_str()));
}

// Opened by a double click: the help stays on the screen too.
TEST(DropConsoleTest, NoArgumentsInAConsoleOfItsOwnShowTheHelpUntilAKey) {
    ScratchDir dir("drop-console");
    DroppedPacker packer("", CREATE_NEW_CONSOLE, dir);
    ASSERT_TRUE(packer.started());
    ASSERT_TRUE(packer.WaitForText("Press a key")) << packer.Printed();
    EXPECT_NE(std::string::npos, packer.Printed().find("Drop a program onto scrkit.exe")) << packer.Printed();
    EXPECT_FALSE(packer.Ended(0));
    ASSERT_TRUE(packer.PressKey());
    ASSERT_TRUE(packer.Ended(60000));
    EXPECT_EQ(1u, packer.ExitCode());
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

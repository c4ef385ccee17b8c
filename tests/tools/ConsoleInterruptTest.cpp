// Ctrl-C in the packer's console while it writes an output:
// the console control handler removes the temporary file, and the earlier
// output stays as it was.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "RunPacker.h"

namespace {

constexpr DWORD kPatienceMs = 60000;  // a safety net for a busy machine, not a measure

// This test shares the packer's console while it sends the event. A handler
// of its own, not SetConsoleCtrlHandler(nullptr, TRUE): that flag would pass
// to the packers started after it, which would then ignore Ctrl-C.
BOOL WINAPI IgnoreEvent(DWORD) { return TRUE; }

// folder in UTF-8.
bool HasTempFile(const std::string& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((Utf8Path(folder) / ".scrkit-*").wstring().c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

// The tests' copy of the packer (scrkit-held) in a console of its own: it
// waits for its standard input (a pipe this test keeps open) once its
// temporary file exists.
class HeldPacker {
public:
    HeldPacker(const std::vector<std::string>& args, const std::string& logPath) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE read = nullptr;
        if (!CreatePipe(&read, &input_, &inherit, 0)) return;
        SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
        HANDLE log = CreateFileW(Utf8Path(logPath).wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherit, CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_SHOWMINNOACTIVE;
        startup.hStdInput = read;
        startup.hStdOutput = log;
        startup.hStdError = log;
        // Wide, as the packer reads its command line: any name arrives whole.
        std::wstring packer = Utf8Path(BuiltPath(SCRKIT_HELD_PACKER)).wstring();
        std::wstring line = L"\"" + packer + L"\"";
        for (const std::string& arg : args) line += L" \"" + Utf8Path(arg).wstring() + L"\"";
        started_ = CreateProcessW(packer.c_str(), &line[0], nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr,
                                  nullptr, &startup, &process_) != 0;
        CloseHandle(read);
        CloseHandle(log);
    }
    ~HeldPacker() {
        if (input_) CloseHandle(input_);
        if (!started_) return;
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 99);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    bool started() const { return started_; }
    bool Ended(DWORD timeoutMs) const { return WaitForSingleObject(process_.hProcess, timeoutMs) == WAIT_OBJECT_0; }
    // Sends Ctrl-C to every process of the packer's console, as the console
    // does when the user presses the keys; this test ignores it.
    bool PressCtrlC() const {
        FreeConsole();
        if (!AttachConsole(process_.dwProcessId)) return false;
        bool sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
        FreeConsole();
        return sent;
    }

private:
    HANDLE input_ = nullptr;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

bool WaitForTempFile(const std::string& dir, const HeldPacker& packer) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < kPatienceMs;) {
        if (HasTempFile(dir)) return true;
        if (packer.Ended(10)) return HasTempFile(dir);
    }
    return false;
}

// The handler treats Ctrl-Break and the closing of the console window as
// Ctrl-C; Wine 8 sends neither (it refuses to generate Ctrl-Break and ends
// the processes of a closed console without the event), so only Ctrl-C is
// seen here. Real Windows ends the packer with STATUS_CONTROL_C_EXIT, Wine
// with 0: the exit code is not what this test looks at.
TEST(ConsoleInterruptTest, CtrlCLeavesNoTemporaryFile) {
    ScratchDir dir("console-interrupt");
    ScratchDir logs("console-interrupt-logs");
    WritePackInputs(dir);
    // The table of temporary files holds each name whole, in any language.
    const std::string anyName = dir / "\u0414\u043c\u0438\u0442\u0440\u0438\u0439";  // Cyrillic
    CreateDirectoryW(Utf8Path(anyName).wstring().c_str(), nullptr);
    const struct {
        const char* what;
        bool unpack;
        std::string folder;
    } rows[] = {{"pack", false, dir.path().u8string()},
                {"unpack", true, ""},
                {"pack into a folder of any name", false, anyName}};
    std::string saver = dir / "Saver.scr";
    ASSERT_EQ(0, RunPacker({"pack", "--runtime", dir / "runtime.scr", "--program", dir / "Game.exe", "-o", saver},
                           logs.path())
                     .exitCode);
    ScratchDir parts("console-interrupt-parts");
    SetConsoleCtrlHandler(IgnoreEvent, TRUE);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string folder = row.unpack ? parts.path().u8string() : row.folder;
        std::string out = row.unpack ? parts / "runtime.scr" : (Utf8Path(folder) / "Out.scr").u8string();
        WriteFileBytes(Utf8Path(out), "an earlier output");
        std::vector<std::string> args = {
            "pack", "--runtime", dir / "runtime.scr", "--program", dir / "Game.exe", "--picture", dir / "art.bmp",
            "-o",   out};
        if (row.unpack) args = {"unpack", saver, "-d", parts.path().u8string()};
        HeldPacker packer(args, logs / "held.log");
        ASSERT_TRUE(packer.started());
        ASSERT_TRUE(WaitForTempFile(folder, packer)) << ReadFileBytes(Utf8Path(logs / "held.log"));
        ASSERT_TRUE(packer.PressCtrlC());
        ASSERT_TRUE(packer.Ended(kPatienceMs));
        EXPECT_FALSE(HasTempFile(folder));
        EXPECT_EQ("an earlier output", ReadFileBytes(Utf8Path(out)));
    }
    SetConsoleCtrlHandler(IgnoreEvent, FALSE);
}

}  // namespace

#pragma once
// Running our programs as separate processes, the way Windows starts them,
// and looking for the windows they open.
#include <windows.h>

#include <string>

// How long a test waits for what is bound to happen (a window, a file, an
// exit): a safety net against a hang only, so generous that a busy machine
// makes a test slower, never failing it.
constexpr DWORD kPatienceMs = 60000;

// A path of the build machine as Wine's Z: drive shows it.
std::string WindowsPath(const char* hostPath);
// Path of the built runtime (scrkit.scr) in Windows form.
std::string RuntimeFile();

// Copies a file; false when it could not.
bool CopyFileTo(const std::string& from, const std::string& to);

struct ProcessResult {
    bool started = false;
    bool exited = false;  // within the time given
    DWORD exitCode = 0;
    std::string output;  // what it wrote to its standard output
};

// Starts "program" arguments with the given command line (the program name
// comes first, as Windows passes it), waits up to timeoutMs and collects stdout.
ProcessResult RunProcess(const std::string& program, const std::string& commandLine, DWORD timeoutMs);

// Waits for the handle while serving this thread's messages: a window of
// another process that our windows own sends them messages and waits.
bool WaitPumping(HANDLE handle, DWORD timeoutMs);

// The Unix path Wine maps a Windows path to; empty when there is none.
std::string UnixPath(const std::string& path);

// Runs a Unix shell command (sh -c) that creates `doneFile` (a Windows path)
// as its last step, and waits until that file exists: Wine cannot wait for a
// Unix process. False when the shell could not be started or the file did
// not appear in time.
bool RunUnixCommand(const std::string& command, const std::string& doneFile);

// A process left running for the test to look at; ended when it goes away.
class RunningProcess {
public:
    // inheritHandles: the process gets this process's inheritable handles.
    RunningProcess(const std::string& program, const std::string& commandLine, bool inheritHandles = false);
    // Started by its wide path and command line, as Explorer starts a saver.
    RunningProcess(const std::wstring& program, const std::wstring& commandLine);
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    bool started() const { return info_.hProcess != nullptr; }
    DWORD id() const { return info_.dwProcessId; }
    // True when the process ended within timeoutMs.
    bool WaitForExit(DWORD timeoutMs);
    DWORD ExitCode() const;
    // A visible top-level window of this process with the class (and title,
    // when given), waiting up to timeoutMs for it to appear.
    HWND WaitForWindow(const char* className, const char* title, DWORD timeoutMs) const;

private:
    PROCESS_INFORMATION info_{};
};

// The visible top-level window of the process with that class and title, or null.
HWND FindProcessWindow(DWORD processId, const char* className, const char* title);

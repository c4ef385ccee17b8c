// The Execute command: run through the shell, with the notice that keeps the
// saver alive while what it opened is in use.
#include "zkSaver.h"

#include <shellapi.h>

#include <new>

#include "ModuleNames.h"
#include "SystemProc.h"
#include "Notice.h"
#include "OwnFiles.h"
#include "Text.h"
#include "cFile.h"
#include "resource.h"

void zkSaver::OpenNotice() {
    char settingsFile[kMaxPath];
    pak.SiblingPath(settingsFile, ".ini");
    BOOL running = FALSE;  // a system that does not know the query counts as not running
    SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0);
    own::WriteText("SystemParametersInfo", "IsRunning", running ? "1" : "0", settingsFile);
    if (!running) return;

    monitors.EndAll();  // the other monitors' instances would stay above what the command opens
    if (!handOver) {
        pak.StopProgram();
        monitors.DeleteCopies(pak);
    }
    BOOL scratch = FALSE;
    SystemParametersInfoA(SPI_SCREENSAVERRUNNING, FALSE, &scratch, 0);
    ShowWindow(hwnd, SW_HIDE);
    DestroyWindow(background.hwnd);
    background.hwnd = nullptr;

    noticeDialog = new (std::nothrow) zkCloseSaverDlg(hwnd);
    if (!noticeDialog) return;
    dialogActive = TRUE;
    inputWatch.Stop();  // input does nothing from now on: the user works in what the command opened
    // The run loop gives the notice no dialog keys: it answers the mouse and
    // its close box, not Enter, Escape or Tab.
    CDLG::CreateModeless(noticeDialog, reinterpret_cast<HINSTANCE>(GetWindowLongA(hwnd, GWL_HINSTANCE)),
                         MAKEINTRESOURCEA(IDD_NOTICE), nullptr);
}

// A record with a line break would add lines of its own to the settings
// file (a section, a key the next run reads): each is written as one line.
static void WriteRecord(const char* key, const char* text, const char* settingsFile) {
    char line[512];
    str::CopyOneLine(line, sizeof line, text);
    own::WriteText("ShellExecute", key, line, settingsFile);
}

// The shell is loaded only for the command: loaded with the runtime, shell32
// and the libraries it brings would add close to 1 MiB to every saver's
// working set. It then stays loaded: the shell may leave work of its own
// running. A failure keeps the system's error for the record.
static HINSTANCE ShellExecuteCommand(const char* command) {
    HMODULE shell = LoadSystemLibrary("shell32.dll").release();
    if (!shell) return nullptr;
    auto run = ProcIn<decltype(&ShellExecuteA)>(shell, "ShellExecuteA");
    if (!run) return nullptr;
    return run(nullptr, nullptr, command, nullptr, nullptr, SW_SHOW);
}

void zkSaver::RunCommand(const char* command) {
    char settingsFile[kMaxPath];
    pak.SiblingPath(settingsFile, ".ini");
    own::WriteText("ShellExecute", nullptr, nullptr, settingsFile);
    WriteRecord("Command", command, settingsFile);
    // The window the command opens keeps the foreground after we end.
    if (!handOver) previousForeground = nullptr;
    HINSTANCE result = ShellExecuteCommand(command);
    if (reinterpret_cast<INT_PTR>(result) <= 32) {
        char reason[512];
        SystemMessage(GetLastError(), reason, sizeof reason);
        WriteRecord("ShellExecute", reason, settingsFile);
    }
}

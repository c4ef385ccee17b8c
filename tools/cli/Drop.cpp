#include "Drop.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "Console.h"
#include "Packer.h"
#include "Texts.h"
#include "Unicode.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

// The error_code overload does not throw: a path that is missing or can't be examined counts as no
// folder.
bool IsFolder(const std::string& path) {
    std::error_code error;
    return fs::is_directory(utf8::ToPath(path), error);
}

// The folder without separators at its end, as Explorer may pass it.
std::string WithoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
}

}  // namespace

std::string ProgramAtTop(const std::string& folder) {
    std::vector<std::string> programs;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(utf8::ToPath(folder), error)) {
        std::string extension = utf8::FromPath(entry.path().extension());
        for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (extension == ".exe" && entry.is_regular_file(error))
            programs.push_back(utf8::FromPath(entry.path().filename()));
    }
    if (error) throw PackError(ExitIo, "cannot read " + folder + ": " + error.message());
    std::sort(programs.begin(), programs.end());
    if (programs.size() == 1) return programs.front();
    if (programs.empty())
        throw PackError(ExitInvalid, folder +
                                         " holds no program (.exe) at its top; drop the program itself, or run "
                                         "scrkit pack --program FOLDER --main PATH\\TO\\Program.exe -o Saver.scr");
    std::string names;
    for (const std::string& name : programs) names += (names.empty() ? "" : ", ") + ShownText(name);
    throw PackError(ExitInvalid, folder + " holds " + std::to_string(programs.size()) + " programs at its top (" +
                                     names +
                                     "); say which one starts: scrkit pack --program FOLDER --main NAME.exe "
                                     "-o Saver.scr");
}

std::string DroppedOutput(const std::string& program) {
    // A folder's saver lies beside it; "Foo.v2" stays "Foo.v2.scr".
    if (IsFolder(program)) return WithoutTrailingSeparators(program) + ".scr";
    // Only the last extension is replaced: "Foo.v2.exe" gives "Foo.v2.scr" in the same folder.
    fs::path output = utf8::ToPath(program);
    output.replace_extension(".scr");
    return utf8::FromPath(output);
}

int PackDropped(const std::string& program) {
    PackOptions options;
    options.program = IsFolder(program) ? WithoutTrailingSeparators(program) : program;
    options.output = DroppedOutput(program);
    try {
        if (IsFolder(program)) options.main = ProgramAtTop(options.program);
        // A saver dropped by mistake would otherwise be packed into itself.
        std::error_code error;
        // An output that does not exist yet makes equivalent return false with error set, so only
        // an existing file that is the program itself is refused here.
        if (fs::equivalent(utf8::ToPath(options.program), utf8::ToPath(options.output), error))
            throw PackError(ExitInvalid, program + " is a screen saver already; drop a program (.exe) to pack it");
        std::vector<std::string> warnings;
        uint64_t size = Pack(options, warnings);
        for (const std::string& warning : warnings) PrintErr(ForTerminal("scrkit: warning: " + warning + "\n", 2));
        PrintOut(ForTerminal("wrote " + options.output + " (" + std::to_string(size) + " bytes)\n", 1));
#ifdef _WIN32
        PrintOut("Right-click it and choose Install to make it your screen saver.\n");
#endif
        return ExitOk;
    } catch (const PackError& e) {
        PrintErr(ForTerminal(std::string("scrkit: ") + e.what() + "\n", 2));
        return e.exitCode;
    } catch (const std::exception& e) {
        PrintErr(ForTerminal(std::string("scrkit: ") + e.what() + "\n", 2));
        return ExitIo;
    }
}

int RefuseSeveralDropped(int count) {
    PrintErr("scrkit: " + std::to_string(count) +
             " files were dropped at once; a screen saver is made from one program: drop that one alone\n");
    return ExitUsage;
}

#ifdef _WIN32

bool OwnsConsole() {
    DWORD processes[2];
    // With more processes than the array holds, the call returns the number needed (3 for three),
    // and on failure 0; so two entries are enough to tell 1 from the rest.
    return GetConsoleProcessList(processes, 2) == 1;
}

void WaitForKey() {
    PrintErr("Press a key to close this window.\n");
    // The console itself, not standard input: that may be redirected.
    HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) return;
    // Keys typed before the prompt must not count as the answer to it.
    FlushConsoleInputBuffer(input);
    for (;;) {
        INPUT_RECORD record;
        DWORD read = 0;
        if (!ReadConsoleInputA(input, &record, 1, &read) || read == 0) break;
        // Key releases, mouse and window events are read and dropped; only a key going down ends
        // the wait.
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
    }
    CloseHandle(input);
}

#else

// A terminal outlives the packer: nothing to keep open.
bool OwnsConsole() { return false; }
void WaitForKey() {}

#endif

#include "RunPacker.h"

#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Stores the low 16 bits of v, low byte first. The string must already reach at + 1, as nothing
// here grows it.
void Put16(std::string& b, size_t at, uint32_t v) {
    b[at] = static_cast<char>(v);
    b[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& b, size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

#ifdef _WIN32
std::wstring Wide(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    // UTF-16 never needs more units than UTF-8 has bytes, so text.size() is room enough, and the
    // result is then cut to the units written.
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                                     static_cast<int>(wide.size()));
    wide.resize(static_cast<size_t>(length));
    return wide;
}

// The build hands the packer's path in Unix form; Wine maps / to drive Z:.
std::string WindowsPath(std::string path) {
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}
#endif

}  // namespace

std::string BuiltPath(const std::string& path) {
#ifdef _WIN32
    return WindowsPath(path);
#else
    return path;
#endif
}

std::string PackerPath() { return BuiltPath(SCRKIT_PACKER); }

#ifndef _WIN32
pid_t StartPackerProcess(const std::string& packer, const std::vector<std::string>& args,
                         const std::function<void()>& inChild) {
    pid_t child = fork();
    if (child != 0) return child;
    inChild();
    std::string program = packer;
    std::vector<std::string> copies = args;
    std::vector<char*> argv = {program.data()};
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(packer.c_str(), argv.data());
    _exit(127);
}
#endif

RunResult RunPacker(const std::vector<std::string>& args, const fs::path& scratch) {
    return RunPackerAt(PackerPath(), args, scratch);
}

RunResult RunPackerAt(const std::string& packer, const std::vector<std::string>& args, const fs::path& scratch) {
    RunResult result;
    // Names of their own for each run: a console host that Wine starts for the
    // packer may hold the last run's files open a moment after it has ended.
    static int runs = 0;
    ++runs;
    fs::path outPath = scratch / ("packer-" + std::to_string(runs) + ".out");
    fs::path errPath = scratch / ("packer-" + std::to_string(runs) + ".err");
#ifdef _WIN32
    // Wide, as Explorer and a Unicode console start programs: any name arrives whole.
    std::wstring commandLine = L"\"" + Wide(packer) + L"\"";
    for (const std::string& arg : args) commandLine += L" \"" + Wide(arg) + L"\"";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out =
        CreateFileW(outPath.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err =
        CreateFileW(errPath.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    if (CreateProcessW(Wide(packer).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        result.exitCode = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(out);
    CloseHandle(err);
#else
    pid_t child = StartPackerProcess(packer, args, [&] {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
    });
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
#endif
    result.out = ReadFileBytes(outPath);
    result.err = ReadFileBytes(errPath);
    std::error_code ignored;
    fs::remove(outPath, ignored);
    fs::remove(errPath, ignored);
    return result;
}

std::string MakePe(int subsystem, bool dll, size_t size) {
    std::string b(size, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    const size_t pe = 0x80;
    Put32(b, 0x3C, pe);
    b.replace(pe, 4, std::string("PE\0\0", 4));
    Put16(b, pe + 4, 0x14C);                         // i386
    Put16(b, pe + 20, 224);                          // optional header size
    Put16(b, pe + 22, 0x0102 | (dll ? 0x2000 : 0));  // executable, 32-bit
    Put16(b, pe + 24, 0x10B);                        // PE32
    Put16(b, pe + 24 + 68, static_cast<uint32_t>(subsystem));
    for (size_t i = 0x200; i < size; ++i) b[i] = static_cast<char>(i * 13 + subsystem);
    return b;
}

std::string MakeBmp() {
    // Four pixels of 3 bytes make 12, already a multiple of 4, so rows need no padding and the
    // file is 54 + 36 = 90 bytes.
    const int width = 4, height = 3, stride = 12;
    std::string b(14 + 40 + stride * height, '\0');
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    Put32(b, 10, 54);
    Put32(b, 14, 40);
    Put32(b, 18, width);
    Put32(b, 22, height);
    Put16(b, 26, 1);
    Put16(b, 28, 24);
    for (size_t i = 54; i < b.size(); ++i) b[i] = static_cast<char>(i * 5);
    return b;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFileBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ScratchDir::ScratchDir(const std::string& tag) {
    path_ = fs::temp_directory_path() / ("scrkit-" + tag + "-" +
                                         std::to_string(
#ifdef _WIN32
                                             GetCurrentProcessId()
#else
                                             getpid()
#endif
                                                 ));
    std::error_code ignored;
    fs::remove_all(path_, ignored);  // left by a crashed earlier run
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    // A destructor must not throw, so a folder that cannot be removed is left behind silently.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void WritePackInputs(const ScratchDir& dir) {
    WriteFileBytes(dir / "runtime.scr", MakePe(2, false, 6000));
    WriteFileBytes(dir / "Game.exe", MakePe(2, false, 20000));
    WriteFileBytes(dir / "art.bmp", MakeBmp());
}

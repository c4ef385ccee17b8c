#pragma once
// Runs the built packer as a separate process and collects what it printed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/types.h>
#endif

struct RunResult {
    int exitCode = -1;
    std::string out, err;
};

// Arguments and paths are UTF-8 (on Windows the packer gets them in UTF-16).
RunResult RunPacker(const std::vector<std::string>& args, const std::filesystem::path& scratch);
// The same for a copy of the packer elsewhere (packer in this system's path form).
RunResult RunPackerAt(const std::string& packer, const std::vector<std::string>& args,
                      const std::filesystem::path& scratch);
// The built packer's path in this system's form.
std::string PackerPath();
// A program's path as the build names it (SCRKIT_HELD_PACKER, ...) in this system's form.
std::string BuiltPath(const std::string& path);

#ifndef _WIN32
// Starts packer with args in a child process of its own; inChild runs there
// before the packer does (its standard handles, its limits). The child's
// process id, or -1.
pid_t StartPackerProcess(const std::string& packer, const std::vector<std::string>& args,
                         const std::function<void()>& inChild);
#endif

// A minimal PE image for the given subsystem (2 GUI, 3 console), padded to size.
std::string MakePe(int subsystem, bool dll = false, size_t size = 4096);
// The size of a saver that pack makes of parts of these sizes in all: zeros
// after the program end it, trailer included, on a multiple of 8.
inline uint64_t PackedSize(uint64_t parts) { return (parts + 492 + 7) / 8 * 8; }
// A 4 x 3 24-bit BMP file.
std::string MakeBmp();
// A UTF-8 name as a path (std::filesystem::path takes a std::string on Windows in the code page).
inline std::filesystem::path Utf8Path(const std::string& name) { return std::filesystem::u8path(name); }
std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// A folder of its own for one test, removed again afterwards.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // name and the result in UTF-8.
    std::string operator/(const std::string& name) const { return (path_ / std::filesystem::u8path(name)).u8string(); }

private:
    std::filesystem::path path_;
};

// A packer's usual inputs in the folder: runtime.scr, Game.exe and art.bmp.
void WritePackInputs(const ScratchDir& dir);

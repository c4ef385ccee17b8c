#pragma once
// What the packer asks of the files it is given before it reads or replaces
// them: inputs are regular files it can open, outputs are regular files (or
// new names), and no output is one of the inputs.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The system's text for an error code (errno; on Windows GetLastError),
// never empty.
std::string SystemReason(int code);
// The last error's code of the system the packer runs on.
int LastSystemError();

// A file as the system knows it, whatever names lead to it: device and inode
// (on Windows the volume serial number and the file index).
struct FileIdentity {
    uint64_t volume = 0, index = 0;
    bool operator==(const FileIdentity& other) const { return volume == other.volume && index == other.index; }
};

// The identity of the file at path; with followLink that of a symbolic
// link's target, else of the link itself. Empty when there is no such file.
std::optional<FileIdentity> IdentityOf(const std::string& path, bool followLink);

// A regular file opened for reading. A folder, a FIFO, a device or a file
// that cannot be opened is refused with ExitIo and the system's reason.
class InputFile {
public:
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    uint64_t size() const { return size_; }
    const std::string& path() const { return path_; }
    // Reads up to length bytes at offset; fewer only at the end of the file.
    size_t Read(uint64_t offset, char* data, size_t length);
#ifndef _WIN32
    int descriptor() const { return fd_; }
#endif

private:
    void CloseFile();

    std::string path_;
    uint64_t size_ = 0;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// Refuses, with ExitIo, a target that pack or unpack must not replace: a
// folder, a FIFO, a device or socket (and on Windows a read-only file). A
// regular file is replaced, and so is a symbolic link (the link itself,
// never the file it points to); a name not taken yet is fine.
void CheckReplaceable(const std::string& target);

// An input of a command, named for messages: {"the program", "Game.exe"}.
struct NamedInput {
    std::string role, path;
};
// Refuses, with ExitInvalid and one line naming both and ending in advice,
// an output that is the same file as one of the inputs under any name (the
// same path, a hard link, a symbolic link given as the input).
void RefuseOutputOverInputs(const std::string& output, const std::vector<NamedInput>& inputs,
                            const std::string& advice);

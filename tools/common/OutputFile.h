#pragma once
// Files the packer writes and reads in blocks, so that no part of a package
// is ever held whole in memory.
#include <cstdint>
#include <functional>
#include <string>

#include "FileChecks.h"

// A file written beside its target under a name of its own and renamed over
// the target once complete. The temporary file is created exclusively and
// never through a symbolic link: whatever already has that name (a file of
// another pack running at the same time, a link planted by someone else) is
// left alone and another name is tried. A failure never leaves a broken file
// in the target's place, nor a temporary file behind, and neither does an
// interruption (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT; on Windows the console's
// Ctrl-C, Ctrl-Break and close). Only a regular file (or a link, itself) is
// replaced: the constructor refuses any other target (CheckReplaceable).
class OutputFile {
public:
    // The temporary file's name for each attempt; the default draws random names.
    using TempName = std::function<std::string(int attempt)>;

    explicit OutputFile(const std::string& target, const TempName& tempName = {});
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const char* data, size_t size);
    void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }
    // Copies length bytes at offset of path: in the kernel where it can
    // (copy_file_range on Linux), else block by block.
    void CopyFrom(const std::string& path, uint64_t offset, uint64_t length);
    // Closes the file and renames it over the target.
    void Commit();

    const std::string& tempPath() const { return temp_; }

private:
    void Close();
#ifndef _WIN32
    // Copies what the kernel will; returns how many bytes that was.
    uint64_t CopyInKernel(InputFile& in, uint64_t offset, uint64_t length);
#endif

    std::string target_, temp_;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
    bool open_ = false;
    int slot_ = -1;  // its place in the table an interruption empties
};

// Reads length bytes at offset of path, block by block, calling take for each;
// a file shorter than that (it changed since its size was taken) is an error.
void ReadBlocks(const std::string& path, uint64_t offset, uint64_t length,
                const std::function<void(const char* data, size_t size)>& take);

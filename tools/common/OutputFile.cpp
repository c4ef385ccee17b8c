#include "OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "PackError.h"
#include "Unicode.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr size_t kBlockSize = 1 << 20;
constexpr int kNameAttempts = 100;
#ifdef _WIN32
constexpr int kRenameAttempts = 100;
constexpr unsigned kRenameWaitMs = 50;
#endif

[[noreturn]] void IoFailure(const std::string& message) { throw PackError(ExitIo, message); }

// Unique enough that packs running at once rarely meet; the exclusive
// creation makes a meeting harmless.
std::string RandomTempName(int) {
    static uint64_t counter = 0;
    uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    seed ^= ++counter << 48;
#ifdef _WIN32
    seed ^= static_cast<uint64_t>(GetCurrentProcessId()) << 32;
#else
    seed ^= static_cast<uint64_t>(getpid()) << 32;
#endif
    try {
        std::random_device device;
        seed ^= static_cast<uint64_t>(device()) << 16 ^ device();
    } catch (const std::exception&) {
        // No random source: the clock, process and counter still differ between packs.
    }
    std::mt19937_64 mix(seed);
    char name[40];
    snprintf(name, sizeof name, ".scrkit-%016llx.tmp", static_cast<unsigned long long>(mix()));
    return name;
}

std::string SystemError(int code) { return std::error_code(code, std::system_category()).message(); }

}  // namespace

OutputFile::OutputFile(const std::string& target, const TempName& tempName) : target_(target) {
    fs::path folder = utf8::ToPath(target).parent_path();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        fs::path temp = folder / (tempName ? tempName(attempt) : RandomTempName(attempt));
#ifdef _WIN32
        // CREATE_NEW fails on any existing name, a link included.
        HANDLE handle = CreateFileW(temp.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            IoFailure("cannot write " + target + ": " + SystemError(static_cast<int>(error)));
        }
        handle_ = handle;
#else
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            IoFailure("cannot write " + target + ": " + SystemError(errno));
        }
        fd_ = fd;
#endif
        temp_ = utf8::FromPath(temp);
        open_ = true;
        return;
    }
    IoFailure("cannot write " + target + ": no free temporary name in its folder");
}

OutputFile::~OutputFile() {
    if (temp_.empty()) return;
    Close();
    std::error_code ignored;
    fs::remove(utf8::ToPath(temp_), ignored);
}

void OutputFile::Close() {
    if (!open_) return;
    open_ = false;
#ifdef _WIN32
    CloseHandle(static_cast<HANDLE>(handle_));
#else
    close(fd_);
#endif
}

void OutputFile::Write(const char* data, size_t size) {
    while (size > 0) {
#ifdef _WIN32
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, kBlockSize)), written = 0;
        if (!WriteFile(static_cast<HANDLE>(handle_), data, chunk, &written, nullptr) || written == 0)
            IoFailure("cannot write " + target_ + ": " + SystemError(static_cast<int>(GetLastError())));
#else
        ssize_t written = write(fd_, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) IoFailure("cannot write " + target_ + ": " + SystemError(written < 0 ? errno : ENOSPC));
#endif
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void OutputFile::CopyFrom(const std::string& path, uint64_t offset, uint64_t length) {
    ReadBlocks(path, offset, length, [this](const char* data, size_t size) { Write(data, size); });
}

void OutputFile::Commit() {
#ifdef _WIN32
    bool closed = CloseHandle(static_cast<HANDLE>(handle_)) != 0;
#else
    bool closed = close(fd_) == 0;
#endif
    open_ = false;
    if (!closed) IoFailure("cannot write " + target_);
#ifdef _WIN32
    // While another pack renames over the same target, Windows refuses the
    // replacement for a moment (access denied, sharing violation): try again.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(utf8::ToWide(temp_).c_str(), utf8::ToWide(target_).c_str(),
                        MOVEFILE_REPLACE_EXISTING))
            break;
        DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == kRenameAttempts)
            IoFailure("cannot write " + target_ + ": " + SystemError(static_cast<int>(error)));
        Sleep(kRenameWaitMs);
    }
#else
    std::error_code error;
    fs::rename(utf8::ToPath(temp_), utf8::ToPath(target_), error);
    if (error) IoFailure("cannot write " + target_ + ": " + error.message());
#endif
    temp_.clear();
}

void ReadBlocks(const std::string& path, uint64_t offset, uint64_t length,
                const std::function<void(const char* data, size_t size)>& take) {
    std::ifstream in(utf8::ToPath(path), std::ios::binary);
    if (!in) IoFailure("cannot open " + path);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<char> block(static_cast<size_t>(std::min<uint64_t>(length, kBlockSize)));
    while (length > 0) {
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(length, block.size()));
        if (!in.read(block.data(), static_cast<std::streamsize>(chunk)))
            IoFailure("cannot read " + path + ": it ended early (was it changed meanwhile?)");
        take(block.data(), chunk);
        length -= chunk;
    }
}

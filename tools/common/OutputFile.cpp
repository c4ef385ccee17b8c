#include "OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "FileChecks.h"
#include "PackError.h"
#include "Unicode.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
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

// Temporary files of outputs not yet complete: an interruption (Ctrl-C,
// SIGTERM, SIGHUP, SIGQUIT; on Windows also Ctrl-Break and closing the
// console) removes them. The signal handler, or on Windows the console
// control handler's thread, reads this table; it is changed only while
// interruptions are held off, and its paths are made beforehand, so the
// handler itself only deletes files.
#ifdef _WIN32
using PathChar = wchar_t;
#else
using PathChar = char;
#endif
constexpr int kTempSlots = 8;
PathChar* volatile gTempPaths[kTempSlots];

#ifdef _WIN32
CRITICAL_SECTION gTempLock;

// Runs on a thread of its own while the packer's thread goes on. It keeps
// the lock to the end, so that no output is completed after the interruption.
BOOL WINAPI RemoveTempFilesOnInterruption(DWORD) {
    EnterCriticalSection(&gTempLock);
    // Each file is open with FILE_SHARE_DELETE: it goes when the process ends.
    for (PathChar* path : gTempPaths)
        if (path) DeleteFileW(path);
    return FALSE;  // the next handler, the system's, ends the process
}

bool InstallInterruptionHandler() {
    InitializeCriticalSection(&gTempLock);
    return SetConsoleCtrlHandler(RemoveTempFilesOnInterruption, TRUE) != 0;
}

class HeldInterruptions {
public:
    HeldInterruptions() { EnterCriticalSection(&gTempLock); }
    ~HeldInterruptions() { LeaveCriticalSection(&gTempLock); }
    HeldInterruptions(const HeldInterruptions&) = delete;
    HeldInterruptions& operator=(const HeldInterruptions&) = delete;
};
#else
const int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t InterruptionSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kInterruptions) sigaddset(&set, signal);
    return set;
}

// Only async-signal-safe calls: unlink and raise.
extern "C" void RemoveTempFilesOnInterruption(int signal) {
    for (PathChar* path : gTempPaths)
        if (path) unlink(path);
    // SA_RESETHAND gave the signal its default action back: raised again, it
    // ends the packer as the sender meant once this handler returns.
    raise(signal);
}

bool InstallInterruptionHandler() {
    for (int signal : kInterruptions) {
        struct sigaction old {};
        // A signal the packer was started to ignore (nohup) stays ignored.
        if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = RemoveTempFilesOnInterruption;
        action.sa_mask = InterruptionSet();
        action.sa_flags = SA_RESETHAND;
        sigaction(signal, &action, nullptr);
    }
    return true;
}

class HeldInterruptions {
public:
    HeldInterruptions() {
        sigset_t set = InterruptionSet();
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~HeldInterruptions() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    HeldInterruptions(const HeldInterruptions&) = delete;
    HeldInterruptions& operator=(const HeldInterruptions&) = delete;

private:
    sigset_t old_;
};
#endif

void EnsureInterruptionHandler() {
    static const bool installed = InstallInterruptionHandler();
    (void)installed;
}

// The slot now holding path, or -1 when all are taken. Interruptions are held.
int RememberTemp(std::unique_ptr<PathChar[]>& path) {
    for (int slot = 0; slot < kTempSlots; ++slot) {
        if (gTempPaths[slot]) continue;
        gTempPaths[slot] = path.release();
        return slot;
    }
    return -1;
}

// Interruptions are held.
void ForgetTemp(int slot) {
    if (slot < 0) return;
    PathChar* path = gTempPaths[slot];
    gTempPaths[slot] = nullptr;
    delete[] path;
}

std::unique_ptr<PathChar[]> PreparedPath(const fs::path& path) {
    const auto& text = path.native();
    std::unique_ptr<PathChar[]> copy(new PathChar[text.size() + 1]);
    std::copy(text.begin(), text.end(), copy.get());
    copy[text.size()] = 0;
    return copy;
}

#ifdef SCRKIT_PACKER_SEAMS
// The tests' copy of the packer only (scrkit-held): an output waits, once its
// temporary file exists, until standard input gives a byte or ends, so that a
// test interrupts the packer at a known point.
void HoldForTests() {
    char byte;
#ifdef _WIN32
    DWORD read = 0;
    ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &read, nullptr);
#else
    while (read(0, &byte, 1) < 0 && errno == EINTR) {}
#endif
}
#endif

}  // namespace

OutputFile::OutputFile(const std::string& target, const TempName& tempName) : target_(target) {
    CheckReplaceable(target);
    EnsureInterruptionHandler();
    fs::path folder = utf8::ToPath(target).parent_path();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        fs::path temp = folder / (tempName ? tempName(attempt) : RandomTempName(attempt));
        std::unique_ptr<PathChar[]> prepared = PreparedPath(temp);
        // Held off from before the file exists until it is in the table.
        HeldInterruptions held;
#ifdef _WIN32
        // CREATE_NEW fails on any existing name, a link included. Sharing
        // deletion lets the console control handler delete it while it is open.
        HANDLE handle = CreateFileW(temp.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            IoFailure("cannot write " + target + ": " + SystemReason(static_cast<int>(error)));
        }
        handle_ = handle;
#else
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            IoFailure("cannot write " + target + ": " + SystemReason(errno));
        }
        fd_ = fd;
#endif
        temp_ = utf8::FromPath(temp);
        open_ = true;
        slot_ = RememberTemp(prepared);
        if (slot_ < 0) {
            Close();
            std::error_code ignored;
            fs::remove(temp, ignored);
            temp_.clear();
            IoFailure("cannot write " + target + ": too many outputs at once");
        }
        break;
    }
    if (temp_.empty()) IoFailure("cannot write " + target + ": no free temporary name in its folder");
#ifdef SCRKIT_PACKER_SEAMS
    HoldForTests();
#endif
}

OutputFile::~OutputFile() {
    if (temp_.empty()) return;
    HeldInterruptions held;
    Close();
    std::error_code ignored;
    fs::remove(utf8::ToPath(temp_), ignored);
    ForgetTemp(slot_);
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
            IoFailure("cannot write " + target_ + ": " + SystemReason(static_cast<int>(GetLastError())));
#else
        ssize_t written = write(fd_, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) IoFailure("cannot write " + target_ + ": " + SystemReason(written < 0 ? errno : ENOSPC));
#endif
        data += written;
        size -= static_cast<size_t>(written);
    }
}

#ifndef _WIN32
uint64_t OutputFile::CopyInKernel(InputFile& in, uint64_t offset, uint64_t length) {
    // The largest count a call takes without the kernel cutting it to fit 32 bits.
    constexpr uint64_t kMaxCall = 1u << 30;
    off_t from = static_cast<off_t>(offset);
    uint64_t done = 0;
    // The range's blocks allocated at once: the copy then goes about a fifth
    // faster on ext4 than into blocks allocated as it writes. Only a hint.
    const off_t at = lseek(fd_, 0, SEEK_CUR);
    if (length >= kBlockSize && at >= 0) fallocate(fd_, FALLOC_FL_KEEP_SIZE, at, static_cast<off_t>(length));
    while (done < length) {
        ssize_t copied = copy_file_range(in.descriptor(), &from, fd_, nullptr,
                                         static_cast<size_t>(std::min(length - done, kMaxCall)), 0);
        if (copied < 0 && errno == EINTR) continue;
        if (copied > 0) {
            done += static_cast<uint64_t>(copied);
            continue;
        }
        if (copied == 0) IoFailure("cannot read " + in.path() + ": it ended early (was it changed meanwhile?)");
        // A kernel or file system that does not copy these files (an older
        // kernel across file systems, a seccomp filter, a FUSE or network
        // mount): the rest goes through user space.
        if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL || errno == EPERM) break;
        IoFailure("cannot write " + target_ + ": " + SystemReason(errno));
    }
    return done;
}
#endif

void OutputFile::CopyFrom(const std::string& path, uint64_t offset, uint64_t length) {
#ifndef _WIN32
    // Windows offers no in-kernel copy of a range into a file already open:
    // CopyFileEx copies whole files into a name it creates itself.
    InputFile in(path);
    const uint64_t copied = CopyInKernel(in, offset, length);
    offset += copied;
    length -= copied;
    if (length == 0) return;
#endif
    ReadBlocks(path, offset, length, [this](const char* data, size_t size) { Write(data, size); });
}

void OutputFile::Commit() {
#ifdef _WIN32
    bool closed = CloseHandle(static_cast<HANDLE>(handle_)) != 0;
#else
    bool closed = close(fd_) == 0;
#endif
    int closeError = LastSystemError();
    open_ = false;
    if (!closed) IoFailure("cannot write " + target_ + ": " + SystemReason(closeError));
    // An interruption now either finds the temporary file or the complete output.
    HeldInterruptions held;
#ifdef _WIN32
    // While another pack renames over the same target, Windows refuses the
    // replacement for a moment (access denied, sharing violation): try again.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(utf8::ToWide(temp_).c_str(), utf8::ToWide(target_).c_str(), MOVEFILE_REPLACE_EXISTING)) break;
        DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == kRenameAttempts)
            IoFailure("cannot write " + target_ + ": " + SystemReason(static_cast<int>(error)));
        Sleep(kRenameWaitMs);
    }
#else
    if (rename(temp_.c_str(), target_.c_str()) != 0) IoFailure("cannot write " + target_ + ": " + SystemReason(errno));
#endif
    ForgetTemp(slot_);
    slot_ = -1;
    temp_.clear();
}

void ReadBlocks(const std::string& path, uint64_t offset, uint64_t length,
                const std::function<void(const char* data, size_t size)>& take) {
    InputFile in(path);
    std::vector<char> block(static_cast<size_t>(std::min<uint64_t>(length, kBlockSize)));
    while (length > 0) {
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(length, block.size()));
        if (in.Read(offset, block.data(), chunk) != chunk)
            IoFailure("cannot read " + path + ": it ended early (was it changed meanwhile?)");
        take(block.data(), chunk);
        offset += chunk;
        length -= chunk;
    }
}

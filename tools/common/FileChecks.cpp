#include "FileChecks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "PackError.h"
#include "Unicode.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

[[noreturn]] void IoFailure(const std::string& message) { throw PackError(ExitIo, message); }

// The C runtime's words for a folder where a file was wanted, the same on both systems.
std::string FolderReason() { return std::make_error_code(std::errc::is_a_directory).message(); }

#ifdef _WIN32
// Opened for its attributes only: no access to its data, every sharing allowed.
HANDLE OpenForAttributes(const std::string& path, bool followLink) {
    // Backup semantics are needed to open a folder at all; the reparse-point flag opens a link
    // itself instead of its target.
    return CreateFileW(utf8::ToWide(path).c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

// An invalid name counts as missing too, so CheckReplaceable lets it pass and creating the file
// reports it.
bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
}
#else
// What a file that is neither regular nor a folder is, for messages.
const char* KindName(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}
#endif

}  // namespace

// Call it right after the failing call, as a later system call may overwrite the code.
int LastSystemError() {
#ifdef _WIN32
    return static_cast<int>(GetLastError());
#else
    return errno;
#endif
}

std::string SystemReason(int code) {
#ifdef _WIN32
    // Wide, as every text inside is UTF-8: the system's words may be in any language.
    wchar_t words[512] = L"";
    // Inserts are ignored because no arguments are passed for them. For a code without a text the
    // buffer stays empty, and the number is shown instead.
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(code), 0,
                   words, sizeof words / sizeof words[0], nullptr);
    std::string text = utf8::FromWide(words);
#else
    std::string text = std::error_code(code, std::system_category()).message();
#endif
    // The reason is set inside longer messages: "Access is denied.\r\n" becomes "Access is
    // denied".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "system error " + std::to_string(code) : text;
}

// Volume and file number together identify a file, so two spellings of a path or two hard links
// compare equal. Nothing is returned when the path is missing or can't be examined.
std::optional<FileIdentity> IdentityOf(const std::string& path, bool followLink) {
#ifdef _WIN32
    HANDLE handle = OpenForAttributes(path, followLink);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!known) return std::nullopt;
    // Joins the two halves of the index: high 1 and low 5 give 0x100000005. The cast must come
    // before the shift, which would not fit in 32 bits.
    return FileIdentity{info.dwVolumeSerialNumber,
                        static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
#else
    struct stat status;
    if ((followLink ? stat(path.c_str(), &status) : lstat(path.c_str(), &status)) != 0) return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
#endif
}

// Once the constructor returns, the file is open, is a regular one and has its size in size_.
// refuse never returns, so each check may rely on those before it.
InputFile::InputFile(const std::string& path) : path_(path) {
    // A constructor that throws runs no destructor: close what is open first.
    auto refuse = [this](const std::string& why) {
        CloseFile();
        IoFailure("cannot read " + path_ + ": " + why);
    };
#ifdef _WIN32
    std::wstring name = utf8::ToWide(path);
    // Opening a folder for its data fails with "access denied": say what it is instead.
    DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) refuse(FolderReason());
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) refuse(SystemReason(LastSystemError()));
    // Stored before the next checks, so that refuse can close it.
    handle_ = handle;
    if (GetFileType(handle) != FILE_TYPE_DISK) refuse("it is a device or a pipe, not a file");
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size)) refuse(SystemReason(LastSystemError()));
    size_ = static_cast<uint64_t>(size.QuadPart);
#else
    // Without O_NONBLOCK opening a FIFO would wait for a writer.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // The reason is worked out before refuse runs, so closing the file can't change errno first.
    if (fd < 0) refuse(SystemReason(errno));
    fd_ = fd;
    struct stat status;
    if (fstat(fd, &status) != 0) refuse(SystemReason(errno));
    if (S_ISDIR(status.st_mode)) refuse(FolderReason());
    if (!S_ISREG(status.st_mode)) refuse(std::string("it is ") + KindName(status.st_mode) + ", not a regular file");
    size_ = static_cast<uint64_t>(status.st_size);
#endif
}

InputFile::~InputFile() { CloseFile(); }

// Resetting the member makes a second call harmless. On the paths that fail before the file is
// open it runs too, and must find the member at its unopened value.
void InputFile::CloseFile() {
#ifdef _WIN32
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
#else
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
#endif
}

// Reads at an absolute offset and repeats short reads until length bytes are there or the file
// ends. A result below length therefore means end of file; errors throw.
size_t InputFile::Read(uint64_t offset, char* data, size_t length) {
    size_t done = 0;
    while (done < length) {
#ifdef _WIN32
        OVERLAPPED at{};
        // The 64-bit position is split in two: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        // ReadFile takes a 32-bit count, so a large request goes in pieces of at most 1 GiB.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 30)), read = 0;
        if (!ReadFile(static_cast<HANDLE>(handle_), data + done, chunk, &read, &at)) {
            DWORD error = GetLastError();
            // With an explicit offset, reading at the end of the file fails with this code instead
            // of returning 0 bytes.
            if (error == ERROR_HANDLE_EOF) break;
            IoFailure("cannot read " + path_ + ": " + SystemReason(static_cast<int>(error)));
        }
#else
        ssize_t read = pread(fd_, data + done, length - done, static_cast<off_t>(offset + done));
        // A signal interrupted the call before it read anything: try again at the same offset.
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) IoFailure("cannot read " + path_ + ": " + SystemReason(errno));
#endif
        if (read == 0) break;
        done += static_cast<size_t>(read);
    }
    return done;
}

void CheckReplaceable(const std::string& target) {
#ifdef _WIN32
    HANDLE handle = OpenForAttributes(target, false);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (IsMissing(error)) return;  // a new name (or a missing folder, which creating the file reports)
        IoFailure("cannot write " + target + ": " + SystemReason(static_cast<int>(error)));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    bool disk = GetFileType(handle) == FILE_TYPE_DISK;
    bool known = disk && GetFileInformationByHandle(handle, &info);
    DWORD error = GetLastError();
    CloseHandle(handle);
    if (!disk) IoFailure("cannot write " + target + ": it is a device, not a file; only a file there is replaced");
    if (!known) IoFailure("cannot write " + target + ": " + SystemReason(static_cast<int>(error)));
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        IoFailure("cannot write " + target + ": " + FolderReason() + "; only a file there is replaced");
    // Windows refuses to replace a read-only file; a link is replaced whatever it points to.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        IoFailure("cannot write " + target + ": it is read-only");
#else
    struct stat status;
    if (lstat(target.c_str(), &status) != 0) {
        if (errno == ENOENT) return;  // a new name (or a missing folder, which creating the file reports)
        IoFailure("cannot write " + target + ": " + SystemReason(errno));
    }
    if (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) return;
    if (S_ISDIR(status.st_mode))
        IoFailure("cannot write " + target + ": " + FolderReason() + "; only a file there is replaced");
    IoFailure("cannot write " + target + ": it is " + KindName(status.st_mode) +
              "; only a regular file there is replaced");
#endif
}

void RefuseOutputOverInputs(const std::string& output, const std::vector<NamedInput>& inputs,
                            const std::string& advice) {
    // The output's own entry is what gets replaced: a link there, not its target.
    std::optional<FileIdentity> replaced = IdentityOf(output, false);
    // Needed for the comparison below as well: two empty optionals are equal, so a missing input
    // would match a missing output.
    if (!replaced) return;
    for (const NamedInput& input : inputs) {
        // An empty path is an input that was not given.
        if (input.path.empty()) continue;
        // The first test catches an input that leads to the output file, directly or through a
        // link. The second catches an output that is the very link named as input: its own
        // identity differs from its target's, yet replacing it would take the input away.
        if (IdentityOf(input.path, true) == replaced || IdentityOf(input.path, false) == replaced)
            throw PackError(ExitInvalid, "cannot write " + output + ": it is the same file as " + input.role + ", " +
                                             input.path + "; writing it would destroy that input: " + advice);
    }
}

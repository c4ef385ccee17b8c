#pragma once
// A file handle that remembers the outcome of its last operation. Callers test
// the code (or the byte count an operation returns); nothing throws.
#include <windows.h>

#include <cstdint>

enum : int {
    FILEERR_NONE = 0,
    FILEERR_EOF = 17,       // a read returned no bytes, or a copy read short
    FILEERR_NOT_OPEN = 19,  // a seek on a file that is not open
    FILEERR_MEMORY = 23,    // no copy buffer, or a copy of 0 bytes
    FILEERR_SYSTEM = 99,    // a system call failed: see systemError
};

class cError {
public:
    int code = FILEERR_NONE;
    DWORD systemError = 0;  // GetLastError() taken when code became FILEERR_SYSTEM

    virtual int SetError(int newCode);
    virtual int GetError() const;
    virtual DWORD GetSystemError() const;
    virtual bool IsSystemError() const;
    virtual int CopyError(const cError& other);
    virtual bool GetErrorText(char* buffer, int size) const;
    virtual int ShowError(HWND owner, const char* prefix, const char* suffix) const;
};

// Lives on its caller's stack. Close reports a failed close; a file still
// open when the object goes away is closed then, so no path can leak it.
class cFile : public cError {
public:
    HANDLE handle = INVALID_HANDLE_VALUE;

    cFile() = default;
    ~cFile() { Close(); }
    cFile(const cFile&) = delete;
    cFile& operator=(const cFile&) = delete;

    // Both opens close a file that is still open first.
    int OpenRead(const char* path, DWORD access, DWORD share);
    int OpenWrite(const char* path, DWORD attributes, DWORD share);
    int Close();
    DWORD Read(void* buffer, DWORD count);
    DWORD Write(const void* buffer, DWORD count);
    DWORD Seek(LONG distance, DWORD origin);
    // Copies count bytes from this file's position to destination's, in
    // blocks of 8192 unless the caller asks for larger ones.
    int CopyTo(cFile& destination, DWORD count, DWORD blockSize = 8192);
};

constexpr DWORD kCopyBlock = 8192;

// Moves a file's position to at, 64 bits wide; false with the system's error.
bool SeekFile(HANDLE file, uint64_t at);
// Reads exactly count bytes; a short read means the file ends there (ERROR_HANDLE_EOF).
bool ReadFileExactly(HANDLE file, void* buffer, DWORD count);

// The text for a cError code; true when a text was found.
bool ErrorText(int code, char* buffer, DWORD systemError, int size);
// The system's text for an error number, line breaks kept; its length, 0 when none.
DWORD SystemMessage(DWORD systemError, char* buffer, DWORD size);

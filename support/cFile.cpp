#include "cFile.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Text.h"
#include "UniqueHandle.h"

int cError::SetError(int newCode) {
    code = newCode;
    // GetLastError is read here, so a caller must arrive before another system call can change the
    // number. Other codes store 0, which drops a stale number.
    systemError = newCode == FILEERR_SYSTEM ? GetLastError() : 0;
    return code;
}

int cError::GetError() const { return code; }
DWORD cError::GetSystemError() const { return systemError; }
bool cError::IsSystemError() const { return code == FILEERR_SYSTEM; }

// Copies the stored number instead of going through SetError, which would take the thread's
// current last error in its place.
int cError::CopyError(const cError& other) {
    code = other.code;
    systemError = other.systemError;
    return code;
}

bool cError::GetErrorText(char* buffer, int size) const { return ErrorText(code, buffer, systemError, size); }

int cError::ShowError(HWND owner, const char* prefix, const char* suffix) const {
    char error[512];
    ErrorText(code, error, systemError, sizeof error);
    char text[1024] = "";
    // Null or empty parts are skipped and the others joined by one blank: prefix "Copy" with a
    // null suffix gives "Copy", a blank and the error text.
    for (const char* part : {prefix, static_cast<const char*>(error), suffix}) {
        if (!part || !*part) continue;
        if (text[0]) str::Append(text, " ");
        str::Append(text, part);
    }
    return MessageBoxA(owner, text, "Error", MB_OK | MB_ICONWARNING);
}

int cFile::OpenRead(const char* path, DWORD access, DWORD share) {
    Close();
    handle = CreateFileA(path, access, share, nullptr, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS | FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    return SetError(handle == INVALID_HANDLE_VALUE ? FILEERR_SYSTEM : FILEERR_NONE);
}

int cFile::OpenWrite(const char* path, DWORD attributes, DWORD share) {
    Close();
    handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_ALWAYS, attributes, nullptr);
    return SetError(handle == INVALID_HANDLE_VALUE ? FILEERR_SYSTEM : FILEERR_NONE);
}

int cFile::Close() {
    if (handle != INVALID_HANDLE_VALUE) {
        if (!CloseHandle(handle)) SetError(FILEERR_SYSTEM);
        handle = INVALID_HANDLE_VALUE;
    }
    return code;
}

DWORD cFile::Read(void* buffer, DWORD count) {
    DWORD done = 0;
    if (!ReadFile(handle, buffer, count, &done, nullptr)) {
        SetError(FILEERR_SYSTEM);
        return 0;
    }
    // A short read that still got bytes counts as success. Zero bytes set the end code, even when
    // zero bytes were asked for.
    SetError(done == 0 ? FILEERR_EOF : FILEERR_NONE);
    return done;
}

DWORD cFile::Write(const void* buffer, DWORD count) {
    DWORD done = 0;
    if (!WriteFile(handle, buffer, count, &done, nullptr)) {
        SetError(FILEERR_SYSTEM);
        return 0;
    }
    SetError(FILEERR_NONE);
    return done;
}

DWORD cFile::Seek(LONG distance, DWORD origin) {
    if (handle == INVALID_HANDLE_VALUE) {
        SetError(FILEERR_NOT_OPEN);
        return INVALID_SET_FILE_POINTER;
    }
    // With no high part, INVALID_SET_FILE_POINTER is the failure result.
    DWORD position = SetFilePointer(handle, distance, nullptr, origin);
    SetError(position == INVALID_SET_FILE_POINTER ? FILEERR_SYSTEM : FILEERR_NONE);
    return position;
}

int cFile::CopyTo(cFile& destination, DWORD count, DWORD blockSize) {
    DWORD block = count < blockSize ? count : blockSize;
    UniqueHeapBlock buffer(block ? HeapAlloc(GetProcessHeap(), 0, block) : nullptr);
    if (!buffer) return SetError(FILEERR_MEMORY);
    // Clears what an earlier operation left, since the loop runs only while the code is
    // FILEERR_NONE.
    SetError(FILEERR_NONE);
    while (code == FILEERR_NONE && count > 0) {
        // Copying 20000 bytes in blocks of 8192 takes turns of 8192, 8192 and 3616.
        DWORD n = count < block ? count : block;
        DWORD got = Read(buffer.get(), n);
        count -= n;
        if (got == n) {
            if (destination.Write(buffer.get(), n) < n) {
                // A short write that the system still called a success (a full
                // disk) must not pass for a complete copy.
                if (destination.code == FILEERR_NONE) {
                    SetLastError(ERROR_DISK_FULL);
                    destination.SetError(FILEERR_SYSTEM);
                }
                CopyError(destination);
            }
        } else if (got > 0) {
            // Read reports a partial block as success, so the end code is set here to stop the
            // loop; those bytes are not written. After zero bytes Read has already set the code.
            SetError(FILEERR_EOF);
        }
    }
    return code;
}

bool ErrorText(int code, char* buffer, DWORD systemError, int size) {
    if (size <= 0) return false;
    if (code != FILEERR_NONE)
        str::Format(buffer, static_cast<size_t>(size), "<unknown error: %d>", code);
    else
        buffer[0] = '\0';
    if (code == FILEERR_SYSTEM) {
        // The width mask folds the system's text into one line.
        return FormatMessageA(
                   FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr,
                   systemError, 0, buffer, static_cast<DWORD>(size), nullptr) != 0;
    }
    if (code == FILEERR_NONE) return false;
    // LoadStringA empties its buffer when the string is missing: load into a
    // scratch buffer so the number text stays.
    char loaded[512];
    if (LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(code), loaded, sizeof loaded) <= 0) return false;
    str::Copy(buffer, static_cast<size_t>(size), loaded);
    return true;
}

DWORD SystemMessage(DWORD systemError, char* buffer, DWORD size) {
    if (size == 0) return 0;
    buffer[0] = '\0';
    // Without IGNORE_INSERTS a text with %1 would read arguments we do not pass.
    return FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, systemError, 0, buffer,
                          size, nullptr);
}

bool SeekFile(HANDLE file, uint64_t at) {
    LONG high = static_cast<LONG>(at >> 32);
    SetLastError(NO_ERROR);
    // With a high part, INVALID_SET_FILE_POINTER is also a valid low part.
    return SetFilePointer(file, static_cast<LONG>(at), &high, FILE_BEGIN) != INVALID_SET_FILE_POINTER ||
           GetLastError() == NO_ERROR;
}

bool ReadFileExactly(HANDLE file, void* buffer, DWORD count) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, count, &got, nullptr)) return false;
    if (got != count) SetLastError(ERROR_HANDLE_EOF);
    return got == count;
}

#include "TestDir.h"

#include <cstdio>

TestDir::TestDir(const char* tag) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    char name[MAX_PATH];
    // GetTempPathA ends its result with a backslash, so none is added. Tag and process id make the
    // name, so two objects alive at once in one process need different tags.
    snprintf(name, sizeof name, "%sscrkit-%s-%lu", temp, tag, GetCurrentProcessId());
    path_ = name;
    RemoveTree(path_);  // left over by a crashed earlier run
    CreateDirectoryA(path_.c_str(), nullptr);
}

TestDir::~TestDir() { RemoveTree(path_); }

std::string TestDir::WriteFile(const std::string& name, const std::string& bytes) const {
    std::string full = *this / name;
    WriteWholeFile(full, bytes);
    return full;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok =
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    return ok;
}

void RemoveTree(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // A read-only attribute would make the delete below fail.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL | (attributes & FILE_ATTRIBUTE_DIRECTORY));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileA(path.c_str());
        return;
    }
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((path + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = entry.cFileName;
            if (name != "." && name != "..") RemoveTree(path + "\\" + name);
        } while (FindNextFileA(find, &entry));
        FindClose(find);
    }
    // Succeeds only on an empty folder, hence after its entries are gone and the search is closed.
    RemoveDirectoryA(path.c_str());
}

std::string ReadWholeFile(const std::string& path) {
    std::string bytes;
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char block[4096];
    DWORD got = 0;
    while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
    CloseHandle(file);
    return bytes;
}

#include "ForeignNames.h"

#include <vector>

namespace {

std::wstring Variable(const wchar_t* name, bool& present) {
    wchar_t value[1024];
    DWORD length = GetEnvironmentVariableW(name, value, 1024);
    present = length > 0 && length < 1024;
    return present ? value : L"";
}

}  // namespace

// The first call counts the characters with the terminator, the second fills the buffer. If the
// count fails with 0, the single zero element gives an empty string.
std::wstring WideOf(const std::string& ansi) {
    int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
    std::vector<wchar_t> wide(n > 0 ? n : 1);
    MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide.data(), n);
    return wide.data();
}

std::string LossyAnsiOf(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::vector<char> ansi(n > 0 ? n : 1);
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, ansi.data(), n, nullptr, nullptr);
    return ansi.data();
}

std::string ShortAnsiOf(const std::wstring& path) {
    wchar_t shortPath[MAX_PATH];
    DWORD length = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return "";
    std::string ansi = LossyAnsiOf(shortPath);
    // A file name cannot contain "?", so one here marks a character lost in the conversion.
    return ansi.find('?') == std::string::npos ? ansi : "";
}

static void RemoveWideTree(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(path.c_str());
        return;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") RemoveWideTree(path + L"\\" + name);
        } while (FindNextFileW(search, &found));
        // The search holds the folder open, so it is closed before the folder itself is removed.
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

ForeignFolder::ForeignFolder(const std::string& parent, const std::wstring& relative) {
    std::wstring path = WideOf(parent);
    // CreateDirectoryW makes one level per call, so the path grows name by name: L"a\\b" makes
    // parent\a, which becomes top_, then parent\a\b.
    for (size_t at = 0; at <= relative.size();) {
        size_t end = relative.find(L'\\', at);
        if (end == std::wstring::npos) end = relative.size();
        path += L"\\" + relative.substr(at, end - at);
        if (top_.empty()) top_ = path;
        CreateDirectoryW(path.c_str(), nullptr);
        at = end + 1;
    }
    wide = path;
    ansi = ShortAnsiOf(path);
}

ForeignFolder::~ForeignFolder() { RemoveWideTree(top_); }

// Variable sets the two flags while tmp_ and temp_ are initialised; an initialiser on the flags,
// declared later, would overwrite them.
ScopedWideTempFolder::ScopedWideTempFolder(const std::wstring& folder)
    : tmp_(Variable(L"TMP", hadTmp_)), temp_(Variable(L"TEMP", hadTemp_)) {
    SetEnvironmentVariableW(L"TMP", folder.c_str());
    SetEnvironmentVariableW(L"TEMP", folder.c_str());
}

ScopedWideTempFolder::~ScopedWideTempFolder() {
    // A null value deletes the variable, which restores one that was not set before.
    SetEnvironmentVariableW(L"TMP", hadTmp_ ? tmp_.c_str() : nullptr);
    SetEnvironmentVariableW(L"TEMP", hadTemp_ ? temp_.c_str() : nullptr);
}

DWORD WINAPI NoShortNames(LPCWSTR path, LPWSTR out, DWORD size) {
    DWORD length = lstrlenW(path);
    if (length >= size) return length + 1;
    lstrcpyW(out, path);
    return length;
}

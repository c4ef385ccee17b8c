#include "Install.h"

#include <windows.h>

#include <shlobj.h>

#include <filesystem>
#include <vector>

#include "Packer.h"

namespace fs = std::filesystem;

namespace {

const char kDesktop[] = "Control Panel\\Desktop";
// What install replaced: the old values under Replaced, the names that had
// none under Absent, and the installed copy's path as Installed.
const char kOwnKey[] = "Software\\scrkit";
const char kReplaced[] = "Software\\scrkit\\Replaced";
const char kAbsent[] = "Software\\scrkit\\Absent";
const char kInstalled[] = "Installed";
const char* const kSaverValues[] = {"SCRNSAVE.EXE", "ScreenSaveActive", "ScreenSaveTimeOut", "ScreenSaverIsSecure"};

[[noreturn]] void RegistryFailure(const std::string& what, LONG code) {
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(code), 0,
                   text, sizeof text, nullptr);
    std::string message = text;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    throw PackError(ExitIo, "cannot " + what + ": " + (message.empty() ? "error " + std::to_string(code) : message));
}

class Key {
public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    // Opens, or with create makes, HKEY_CURRENT_USER\path; false when it is not there.
    bool Open(const char* path, bool create) {
        LONG code = create ? RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                             &key_, nullptr)
                           : RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ | KEY_WRITE, &key_);
        if (code == ERROR_FILE_NOT_FOUND && !create) return false;
        if (code != ERROR_SUCCESS) RegistryFailure(std::string("open HKEY_CURRENT_USER\\") + path, code);
        return true;
    }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

struct Value {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

bool ReadValue(HKEY key, const char* name, Value& value) {
    DWORD size = 0;
    LONG code = RegQueryValueExA(key, name, nullptr, &value.type, nullptr, &size);
    if (code == ERROR_FILE_NOT_FOUND) return false;
    value.data.resize(size);
    if (code == ERROR_SUCCESS && size)
        code = RegQueryValueExA(key, name, nullptr, &value.type, value.data.data(), &size);
    if (code != ERROR_SUCCESS) RegistryFailure(std::string("read the value ") + name, code);
    value.data.resize(size);
    return true;
}

void WriteValue(HKEY key, const char* name, const Value& value) {
    LONG code = RegSetValueExA(key, name, 0, value.type, value.data.empty() ? nullptr : value.data.data(),
                               static_cast<DWORD>(value.data.size()));
    if (code != ERROR_SUCCESS) RegistryFailure(std::string("write the value ") + name, code);
}

Value Text(const std::string& text) {
    Value value;
    value.type = REG_SZ;
    value.data.assign(text.begin(), text.end());
    value.data.push_back(0);
    return value;
}

std::string TextOf(const Value& value) {
    std::string text(value.data.begin(), value.data.end());
    return text.substr(0, text.find('\0'));
}

void DeleteValue(HKEY key, const char* name) {
    LONG code = RegDeleteValueA(key, name);
    if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND)
        RegistryFailure(std::string("delete the value ") + name, code);
}

// The first install keeps what the user had; a later one must not keep its own values instead.
void KeepOnce(HKEY desktop, HKEY replaced, HKEY absent, const char* name) {
    Value old;
    if (ReadValue(replaced, name, old) || ReadValue(absent, name, old)) return;
    if (ReadValue(desktop, name, old))
        WriteValue(replaced, name, old);
    else {
        Value one;
        one.type = REG_DWORD;
        one.data = {1, 0, 0, 0};
        WriteValue(absent, name, one);
    }
}

std::string LocalAppData() {
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("LOCALAPPDATA", path, MAX_PATH);
    if (length > 0 && length < MAX_PATH) return path;
    if (SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK) return path;
    throw PackError(ExitIo, "cannot find the folder for per-user programs (LOCALAPPDATA)");
}

std::string FullPath(const std::string& path) {
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) throw PackError(ExitInvalid, path + ": the path is too long");
    return full;
}

// The system's own dialog stores the 8.3 form, which needs no quotes.
std::string ShortPath(const std::string& path) {
    char shortPath[MAX_PATH];
    DWORD length = GetShortPathNameA(path.c_str(), shortPath, MAX_PATH);
    return length > 0 && length < MAX_PATH ? shortPath : path;
}

bool SamePath(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

void DeleteCopy(const std::string& path, std::string& report) {
    if (path.empty() || GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    if (DeleteFileA(path.c_str())) {
        RemoveDirectoryA(fs::path(path).parent_path().string().c_str());  // only when empty
        report += "; deleted " + path;
    } else {
        report += "; could not delete " + path + " (in use?)";
    }
}

// The change is broadcast only together with a profile update, which writes
// ScreenSaveActive itself: callers write that value again afterwards.
void TellTheSystem(bool active) {
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, active ? TRUE : FALSE, nullptr,
                          SPIF_UPDATEINIFILE | SPIF_SENDWININICHANGE);
}

}  // namespace

std::string Install(const InstallOptions& o) {
    PackageInfo info = ReadPackage(o.saver);  // a runtime without a package shows nothing
    if (!info.layout.problems.empty())
        throw PackError(ExitInvalid, o.saver + ": damaged package: " + info.layout.problems.front());

    std::string source = FullPath(o.saver);
    std::string folder = LocalAppData() + "\\Programs\\scrkit";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw PackError(ExitIo, "cannot create " + folder + ": " + error.message());
    std::string copy = folder + "\\" + fs::path(source).filename().string();
    if (!SamePath(source, copy) && !CopyFileA(source.c_str(), copy.c_str(), FALSE))
        throw PackError(ExitIo, "cannot copy " + o.saver + " to " + copy + " (error " +
                                    std::to_string(GetLastError()) + ")");

    Key desktop, own, replaced, absent;
    desktop.Open(kDesktop, true);
    own.Open(kOwnKey, true);
    replaced.Open(kReplaced, true);
    absent.Open(kAbsent, true);
    Value previous;
    std::string report = "installed " + copy + " as the screen saver";
    if (ReadValue(own.get(), kInstalled, previous) && !SamePath(TextOf(previous), copy))
        DeleteCopy(TextOf(previous), report);

    std::vector<std::pair<const char*, std::string>> values = {{"SCRNSAVE.EXE", ShortPath(copy)},
                                                               {"ScreenSaveActive", "1"}};
    if (o.timeout) values.emplace_back("ScreenSaveTimeOut", std::to_string(*o.timeout));
    if (o.secure) values.emplace_back("ScreenSaverIsSecure", "1");
    for (const auto& [name, text] : values) KeepOnce(desktop.get(), replaced.get(), absent.get(), name);
    WriteValue(own.get(), kInstalled, Text(copy));
    TellTheSystem(true);
    for (const auto& [name, text] : values) WriteValue(desktop.get(), name, Text(text));
    return report;
}

std::string Uninstall() {
    Key own;
    Value installed;
    if (!own.Open(kOwnKey, false) || !ReadValue(own.get(), kInstalled, installed))
        return "nothing to uninstall: no screen saver was installed with scrkit install";

    Key desktop, replaced, absent;
    desktop.Open(kDesktop, true);
    bool haveReplaced = replaced.Open(kReplaced, false), haveAbsent = absent.Open(kAbsent, false);
    Value active;
    bool wasActive = haveReplaced && ReadValue(replaced.get(), "ScreenSaveActive", active) && TextOf(active) == "1";
    TellTheSystem(wasActive);
    for (const char* name : kSaverValues) {
        Value old;
        if (haveReplaced && ReadValue(replaced.get(), name, old))
            WriteValue(desktop.get(), name, old);
        else if (haveAbsent && ReadValue(absent.get(), name, old))
            DeleteValue(desktop.get(), name);
    }

    std::string report = "restored the screen saver settings";
    DeleteCopy(TextOf(installed), report);
    RegDeleteKeyA(HKEY_CURRENT_USER, kReplaced);
    RegDeleteKeyA(HKEY_CURRENT_USER, kAbsent);
    DeleteValue(own.get(), kInstalled);
    RegDeleteKeyA(HKEY_CURRENT_USER, kOwnKey);  // only when nothing else of ours is left in it
    return report;
}

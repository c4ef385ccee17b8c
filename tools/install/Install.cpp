#include "Install.h"

#include <windows.h>

#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "Packer.h"
#include "Unicode.h"

namespace fs = std::filesystem;

namespace {

const wchar_t kDesktop[] = L"Control Panel\\Desktop";
// What install replaced: the old values under Replaced, the names that had
// none under Absent, the values it wrote under Written (so that uninstall
// tells them from the user's later choices), and the installed copy's path
// as Installed.
const wchar_t kOwnKey[] = L"Software\\scrkit";
const wchar_t kReplaced[] = L"Software\\scrkit\\Replaced";
const wchar_t kAbsent[] = L"Software\\scrkit\\Absent";
const wchar_t kWritten[] = L"Software\\scrkit\\Written";
const wchar_t kInstalled[] = L"Installed";
const wchar_t kSaver[] = L"SCRNSAVE.EXE";
const wchar_t kActive[] = L"ScreenSaveActive";
const wchar_t kTimeout[] = L"ScreenSaveTimeOut";
const wchar_t kSecure[] = L"ScreenSaverIsSecure";
const wchar_t* const kSaverValues[] = {kSaver, kActive, kTimeout, kSecure};

std::string SystemMessage(DWORD code) {
    wchar_t text[256] = L"";
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                   sizeof text / sizeof text[0], nullptr);
    std::string message = utf8::FromWide(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

[[noreturn]] void RegistryFailure(const std::string& what, LONG code) {
    throw PackError(ExitIo, "cannot " + what + ": " + SystemMessage(static_cast<DWORD>(code)));
}

std::string Name(const wchar_t* name) { return utf8::FromWide(name); }

class Key {
public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    // Opens, or with create makes, HKEY_CURRENT_USER\path; false when it is not there.
    bool Open(const wchar_t* path, bool create) {
        LONG code = create ? RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                             &key_, nullptr)
                           : RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ | KEY_WRITE, &key_);
        if (code == ERROR_FILE_NOT_FOUND && !create) return false;
        if (code != ERROR_SUCCESS) RegistryFailure("open HKEY_CURRENT_USER\\" + Name(path), code);
        return true;
    }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// A registry value as it is stored: texts in UTF-16, so that a name outside
// the code page comes back whole.
struct Value {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

bool ReadValue(HKEY key, const wchar_t* name, Value& value) {
    DWORD size = 0;
    LONG code = RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size);
    if (code == ERROR_FILE_NOT_FOUND) return false;
    value.data.resize(size);
    if (code == ERROR_SUCCESS && size)
        code = RegQueryValueExW(key, name, nullptr, &value.type, value.data.data(), &size);
    if (code != ERROR_SUCCESS) RegistryFailure("read the value " + Name(name), code);
    value.data.resize(size);
    return true;
}

void WriteValue(HKEY key, const wchar_t* name, const Value& value) {
    LONG code = RegSetValueExW(key, name, 0, value.type, value.data.empty() ? nullptr : value.data.data(),
                               static_cast<DWORD>(value.data.size()));
    if (code != ERROR_SUCCESS) RegistryFailure("write the value " + Name(name), code);
}

Value Text(const std::string& text) {
    std::wstring wide = utf8::ToWide(text);
    Value value;
    value.type = REG_SZ;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(wide.c_str());
    value.data.assign(bytes, bytes + (wide.size() + 1) * sizeof(wchar_t));
    return value;
}

// The value as text: a number as its digits, as the system reads either form.
std::string TextOf(const Value& value) {
    if (value.type == REG_DWORD && value.data.size() == 4) {
        DWORD number;
        memcpy(&number, value.data.data(), 4);
        return std::to_string(number);
    }
    std::wstring wide(value.data.size() / sizeof(wchar_t), L'\0');
    memcpy(&wide[0], value.data.data(), wide.size() * sizeof(wchar_t));
    return utf8::FromWide(wide.substr(0, wide.find(L'\0')));
}

void DeleteValue(HKEY key, const wchar_t* name) {
    LONG code = RegDeleteValueW(key, name);
    if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND) RegistryFailure("delete the value " + Name(name), code);
}

// The first install keeps what the user had; a later one must not keep its own values instead.
void KeepOnce(HKEY desktop, HKEY replaced, HKEY absent, const wchar_t* name) {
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

// A path the system gives into a buffer it sizes: asked again with the
// length it said, as a long path may need more than MAX_PATH.
template <typename Call>
std::wstring SizedPath(const Call& call) {
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD length = call(&path[0], static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) return path.substr(0, length);
        path.resize(length + 1);
    }
    return {};
}

std::string LocalAppData() {
    std::wstring path =
        SizedPath([](wchar_t* buffer, DWORD size) { return GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, size); });
    if (!path.empty()) return utf8::FromWide(path);
    wchar_t folder[MAX_PATH];
    if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) == S_OK)
        return utf8::FromWide(folder);
    throw PackError(ExitIo, "cannot find the folder for per-user programs (LOCALAPPDATA)");
}

std::string FullPath(const std::string& path) {
    std::wstring wide = utf8::ToWide(path);
    std::wstring full =
        SizedPath([&](wchar_t* buffer, DWORD size) { return GetFullPathNameW(wide.c_str(), size, buffer, nullptr); });
    if (full.empty()) throw PackError(ExitInvalid, path + ": not a path the system takes");
    return utf8::FromWide(full);
}

// The system's own dialog stores the 8.3 form, which needs no quotes.
std::string ShortPath(const std::string& path) {
    std::wstring wide = utf8::ToWide(path);
    std::wstring shortPath =
        SizedPath([&](wchar_t* buffer, DWORD size) { return GetShortPathNameW(wide.c_str(), buffer, size); });
    return shortPath.empty() ? path : utf8::FromWide(shortPath);
}

std::string LongPath(const std::string& path) {
    std::wstring wide = utf8::ToWide(path);
    std::wstring longPath =
        SizedPath([&](wchar_t* buffer, DWORD size) { return GetLongPathNameW(wide.c_str(), buffer, size); });
    return longPath.empty() ? path : utf8::FromWide(longPath);
}

bool SamePath(const std::string& a, const std::string& b) {
    return lstrcmpiW(utf8::ToWide(a).c_str(), utf8::ToWide(b).c_str()) == 0;
}

void DeleteCopy(const std::string& path, std::string& report) {
    std::wstring wide = utf8::ToWide(path);
    if (path.empty() || GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    if (DeleteFileW(wide.c_str())) {
        RemoveDirectoryW(utf8::ToPath(path).parent_path().wstring().c_str());  // only when empty
        report += "; deleted " + path;
    } else {
        report += "; could not delete " + path + " (in use?)";
    }
}

// A value to set under Control Panel\Desktop; none deletes it.
struct Setting {
    const wchar_t* name;
    std::optional<Value> value;
};

bool IsOne(const std::optional<Value>& value) { return value && TextOf(*value) == "1"; }

// SPI_SETSCREENSAVESECURE, which the headers give only when building for Vista or later.
constexpr UINT kSetScreenSaveSecure = 0x0077;

// The values the system keeps in memory besides the registry, and how each is set.
struct SystemValue {
    const wchar_t* name;
    UINT action;
};
const SystemValue kSystemValues[] = {
    {kActive, SPI_SETSCREENSAVEACTIVE}, {kTimeout, SPI_SETSCREENSAVETIMEOUT}, {kSecure, kSetScreenSaveSecure}};

// Running programs take the screen saver's values from the system, which
// reads the registry only at sign-in: each value it keeps is set through
// SystemParametersInfo, which stores it and tells every top-level window.
// Returns the actions the system did not take.
std::vector<UINT> TellTheSystem(const std::vector<Setting>& settings) {
    std::vector<UINT> untold;
    for (const Setting& setting : settings) {
        for (const SystemValue& system : kSystemValues) {
            if (system.name != setting.name) continue;
            UINT parameter = IsOne(setting.value);
            if (system.action == SPI_SETSCREENSAVETIMEOUT) {
                // No value left means the system's default from the next
                // sign-in; no call sets that default now.
                if (!setting.value) continue;
                parameter = static_cast<UINT>(std::strtoul(TextOf(*setting.value).c_str(), nullptr, 10));
            }
            if (!SystemParametersInfoW(system.action, parameter, nullptr, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE))
                untold.push_back(system.action);
        }
    }
    return untold;
}

// The system stores each value in its own form (a number as text where the
// user had a DWORD): the exact values are written after it. A value it does
// not keep itself (Windows before Vista, and Wine, have no
// SPI_SETSCREENSAVESECURE) is only written, and programs are told of it as
// the system would tell them.
void SetDesktop(HKEY desktop, const std::vector<Setting>& settings) {
    std::vector<UINT> untold = TellTheSystem(settings);
    for (const Setting& setting : settings) {
        if (setting.value)
            WriteValue(desktop, setting.name, *setting.value);
        else
            DeleteValue(desktop, setting.name);
    }
    for (UINT action : untold) {
        DWORD_PTR ignored;
        SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, action, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    }
}

}  // namespace

std::string Install(const InstallOptions& o) {
    PackageInfo info = ReadPackage(o.saver);  // a runtime without a package shows nothing
    if (!info.layout.problems.empty())
        throw PackError(ExitInvalid, o.saver + ": damaged package: " + info.layout.problems.front());

    std::string source = FullPath(o.saver);
    std::string folder = LocalAppData() + "\\Programs\\scrkit";
    std::error_code error;
    fs::create_directories(utf8::ToPath(folder), error);
    if (error) throw PackError(ExitIo, "cannot create " + folder + ": " + error.message());
    std::string copy = folder + "\\" + utf8::FromPath(utf8::ToPath(source).filename());
    if (!SamePath(source, copy) && !CopyFileW(utf8::ToWide(source).c_str(), utf8::ToWide(copy).c_str(), FALSE))
        throw PackError(ExitIo, "cannot copy " + o.saver + " to " + copy + ": " + SystemMessage(GetLastError()));

    Key desktop, own, replaced, absent, written;
    desktop.Open(kDesktop, true);
    own.Open(kOwnKey, true);
    replaced.Open(kReplaced, true);
    absent.Open(kAbsent, true);
    written.Open(kWritten, true);
    Value previous;
    std::string report = "installed " + copy + " as the screen saver";
    if (ReadValue(own.get(), kInstalled, previous) && !SamePath(TextOf(previous), copy))
        DeleteCopy(TextOf(previous), report);

    std::vector<Setting> settings = {{kSaver, Text(ShortPath(copy))}, {kActive, Text("1")}};
    if (o.timeout) settings.push_back({kTimeout, Text(std::to_string(*o.timeout))});
    if (o.secure) settings.push_back({kSecure, Text("1")});
    for (const Setting& setting : settings) {
        KeepOnce(desktop.get(), replaced.get(), absent.get(), setting.name);
        WriteValue(written.get(), setting.name, *setting.value);
    }
    WriteValue(own.get(), kInstalled, Text(copy));
    SetDesktop(desktop.get(), settings);
    return report;
}

std::string Uninstall() {
    Key own;
    Value installed;
    if (!own.Open(kOwnKey, false) || !ReadValue(own.get(), kInstalled, installed))
        return "nothing to uninstall: no screen saver was installed with scrkit install";
    std::string copy = TextOf(installed);

    Key desktop, replaced, absent, written;
    desktop.Open(kDesktop, true);
    bool haveReplaced = replaced.Open(kReplaced, false), haveAbsent = absent.Open(kAbsent, false);
    // An install by an earlier packer kept no record of what it wrote: all of it counts as still its own.
    bool haveWritten = written.Open(kWritten, false);

    // Only what is still as install wrote it goes back: a value the user
    // has chosen since (another saver, another timeout) stays.
    std::vector<Setting> settings;
    std::string kept;
    bool copyInUse = false;
    for (const wchar_t* name : kSaverValues) {
        Value wrote, now;
        if (haveWritten && !ReadValue(written.get(), name, wrote)) continue;  // install left it alone
        bool present = ReadValue(desktop.get(), name, now);
        if (haveWritten && (!present || TextOf(now) != TextOf(wrote))) {
            kept += (kept.empty() ? "" : ", ") + Name(name);
            copyInUse = copyInUse || (name == kSaver && present && SamePath(LongPath(TextOf(now)), LongPath(copy)));
            continue;
        }
        Value old;
        if (haveReplaced && ReadValue(replaced.get(), name, old))
            settings.push_back({name, old});
        else if (haveAbsent && ReadValue(absent.get(), name, old))
            settings.push_back({name, std::nullopt});
    }
    SetDesktop(desktop.get(), settings);

    std::string report = "restored the screen saver settings";
    if (!kept.empty()) report += "; kept " + kept + " as changed since install";
    if (copyInUse)
        report += "; kept " + copy + ", which is the screen saver again";
    else
        DeleteCopy(copy, report);
    RegDeleteKeyW(HKEY_CURRENT_USER, kReplaced);
    RegDeleteKeyW(HKEY_CURRENT_USER, kAbsent);
    RegDeleteKeyW(HKEY_CURRENT_USER, kWritten);
    DeleteValue(own.get(), kInstalled);
    RegDeleteKeyW(HKEY_CURRENT_USER, kOwnKey);  // only when nothing else of ours is left in it
    return report;
}

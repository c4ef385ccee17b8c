#include "DesktopValues.h"

namespace {
const char kDesktop[] = "Control Panel\\Desktop";
}  // namespace

std::optional<RegistryValue> ReadDesktopValue(const char* name) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kDesktop, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    RegistryValue value;
    DWORD size = 0;
    LONG code = RegQueryValueExA(key, name, nullptr, &value.type, nullptr, &size);
    if (code == ERROR_SUCCESS) {
        value.data.resize(size);
        code = RegQueryValueExA(key, name, nullptr, &value.type, reinterpret_cast<BYTE*>(&value.data[0]), &size);
        value.data.resize(size);
    }
    RegCloseKey(key);
    if (code != ERROR_SUCCESS) return std::nullopt;
    return value;
}

bool WriteDesktopValue(const char* name, const std::optional<RegistryValue>& value) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kDesktop, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    LONG code = value ? RegSetValueExA(key, name, 0, value->type, reinterpret_cast<const BYTE*>(value->data.data()),
                                       static_cast<DWORD>(value->data.size()))
                      : RegDeleteValueA(key, name);
    RegCloseKey(key);
    return code == ERROR_SUCCESS || (!value && code == ERROR_FILE_NOT_FOUND);
}

RegistryValue TextValue(const std::string& text, DWORD type) { return {type, text + std::string(1, '\0')}; }

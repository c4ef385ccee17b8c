#pragma once
// The current user's desktop settings (HKCU\Control Panel\Desktop), where the
// screen-saver values live: read, written, and put back after a test.
#include <windows.h>

#include <optional>
#include <string>

struct RegistryValue {
    DWORD type = REG_NONE;
    std::string data;
    bool operator==(const RegistryValue& o) const { return type == o.type && data == o.data; }
};

// Nothing when the value is not there.
std::optional<RegistryValue> ReadDesktopValue(const char* name);
// Sets the value, or deletes it when given nothing; false when the key cannot be opened or the value written.
bool WriteDesktopValue(const char* name, const std::optional<RegistryValue>& value);
// A text value (REG_SZ, or the type given) with its terminating zero.
RegistryValue TextValue(const std::string& text, DWORD type = REG_SZ);

// A desktop value as it was before the test, put back afterwards.
class SavedDesktopValue {
public:
    explicit SavedDesktopValue(const char* name) : name_(name), saved_(ReadDesktopValue(name)) {}
    ~SavedDesktopValue() { WriteDesktopValue(name_, saved_); }
    SavedDesktopValue(const SavedDesktopValue&) = delete;
    SavedDesktopValue& operator=(const SavedDesktopValue&) = delete;

private:
    const char* name_;
    std::optional<RegistryValue> saved_;
};

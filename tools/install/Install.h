#pragma once
// Making a saver the current user's screen saver, the way the system's own
// dialog does, and putting back what was there before.
#include <optional>
#include <string>

struct InstallOptions {
    std::string saver;
    std::optional<unsigned> timeout;  // seconds of idle time before it starts
    bool secure = false;              // ask for the password on resume
};

// Both return what they did, in one line; failures throw PackError.
std::string Install(const InstallOptions& options);
std::string Uninstall();

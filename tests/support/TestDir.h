#pragma once
// A fresh folder under the temp directory for one test, removed again with
// everything in it (read-only and hidden entries included).
#include <windows.h>

#include <string>

class TestDir {
public:
    explicit TestDir(const char* tag);
    ~TestDir();
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

    // Writes bytes into a file of the folder and returns its full path.
    std::string WriteFile(const std::string& name, const std::string& bytes) const;

private:
    std::string path_;
};

// Removes a file or a folder tree; attributes that would stop it are cleared first.
void RemoveTree(const std::string& path);
std::string ReadWholeFile(const std::string& path);
// Writes the file anew with these bytes; false when any of them was not written.
bool WriteWholeFile(const std::string& path, const std::string& bytes);

#pragma once
// Inside the packer every text and file name is UTF-8, on Linux and Windows
// alike. Windows hands names over in UTF-16 and takes them back in UTF-16 at
// each file call; the runtime reads the texts of a package in the ANSI code
// page. These are the only places where the forms meet.
#include <filesystem>
#include <string>

namespace utf8 {

// A file name for the standard library's file calls (std::filesystem::path
// on Windows would take a std::string as the code page, not as UTF-8).
std::filesystem::path ToPath(const std::string& name);
std::string FromPath(const std::filesystem::path& path);

// The code point of the UTF-8 sequence at text[at] and its length; length 1
// and code -1 for a byte that starts no valid sequence.
char32_t DecodeUtf8(const std::string& text, size_t at, size_t& length);

#ifdef _WIN32
// Invalid UTF-8, or a lone surrogate in UTF-16, becomes U+FFFD.
std::wstring ToWide(const std::string& text);
std::string FromWide(const std::wstring& text);
#endif

}  // namespace utf8

// A text as the runtime reads it from the package: in the ANSI code page
// (on Windows the system's, on Linux Windows-1252, the code page of Western
// European Windows, so that both packers give the same bytes there).
struct AnsiText {
    std::string bytes;
    bool replaced = false;  // a character the code page cannot hold became '?'
};
AnsiText ToAnsi(const std::string& utf8Text);
// The other way: a text of a package in UTF-8; a byte the code page gives no
// character is U+FFFD.
std::string FromAnsi(const std::string& ansiText);
// "Windows-1252", "code page 1251", ...: for messages.
std::string AnsiCodePageName();

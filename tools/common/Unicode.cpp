#include "Unicode.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace utf8 {

// u8path reads the name as UTF-8 on every system; a path built directly from the string would use
// the ANSI code page on Windows.
std::filesystem::path ToPath(const std::string& name) { return std::filesystem::u8path(name); }
std::string FromPath(const std::filesystem::path& path) { return path.u8string(); }

#ifdef _WIN32

std::wstring ToWide(const std::string& text) {
    // The system call treats a length of zero as an error, so empty text is answered here.
    if (text.empty()) return {};
    // The first call only measures and the second fills. As the length is passed explicitly, no
    // terminating zero is counted or written.
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

std::string FromWide(const std::wstring& text) {
    if (text.empty()) return {};
    int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &narrow[0], length, nullptr, nullptr);
    return narrow;
}

#endif

}  // namespace utf8

char32_t utf8::DecodeUtf8(const std::string& text, size_t at, size_t& length) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    length = 1;
    if (lead < 0x80) return lead;
    size_t needed = lead >= 0xC2 && lead <= 0xDF   ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (!needed || at + needed > text.size()) return static_cast<char32_t>(-1);
    char32_t code = lead & (0xFF >> (needed + 1));
    for (size_t i = 1; i < needed; ++i) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return static_cast<char32_t>(-1);
        code = code << 6 | (next & 0x3F);
    }
    static const char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[needed] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return static_cast<char32_t>(-1);
    length = needed;
    return code;
}

#ifdef _WIN32

AnsiText ToAnsi(const std::string& utf8Text) {
    AnsiText result;
    // A system set to UTF-8 as its ANSI code page reads the text as it is.
    if (GetACP() == CP_UTF8) {
        result.bytes = utf8Text;
        return result;
    }
    std::wstring wide = utf8::ToWide(utf8Text);
    if (wide.empty()) return result;
    // No best fit: a character the code page lacks must not quietly become a
    // look-alike ('Ō' as 'O'); it becomes '?' and the caller says so.
    BOOL usedDefault = FALSE;
    int size = static_cast<int>(wide.size());
    int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0, "?", &usedDefault);
    result.bytes.assign(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, &result.bytes[0], length, "?", &usedDefault);
    result.replaced = usedDefault != FALSE;
    return result;
}

std::string FromAnsi(const std::string& ansiText) {
    if (ansiText.empty() || GetACP() == CP_UTF8) return ansiText;
    int size = static_cast<int>(ansiText.size());
    int length = MultiByteToWideChar(CP_ACP, 0, ansiText.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansiText.data(), size, &wide[0], length);
    return utf8::FromWide(wide);
}

std::string AnsiCodePageName() { return "code page " + std::to_string(GetACP()); }

#else

namespace {

// Windows-1252 at 0x80 to 0x9F; 0 where it has no character. From 0xA0 on it
// is Latin-1, the first 256 code points.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The byte for a code point, or -1 when there is none. U+20AC is entry 0 and gives 0x80; U+0178 is
// entry 31 and gives 0x9F. U+0080 to U+009F themselves have no byte here.
int Cp1252Byte(char32_t code) {
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<int>(code);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] && kCp1252High[i] == code) return 0x80 + i;
    return -1;
}

// Writes at most three bytes, so code must not exceed 0xFFFF; the table's 16-bit entries and
// U+FFFD keep to that.
void AppendUtf8(std::string& text, char32_t code) {
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | code >> 6);
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | code >> 12);
        text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

AnsiText ToAnsi(const std::string& utf8Text) {
    AnsiText result;
    for (size_t at = 0; at < utf8Text.size();) {
        size_t length = 1;
        char32_t code = utf8::DecodeUtf8(utf8Text, at, length);
        int byte = code == static_cast<char32_t>(-1) ? -1 : Cp1252Byte(code);
        result.bytes += byte < 0 ? '?' : static_cast<char>(byte);
        result.replaced = result.replaced || byte < 0;
        at += length;
    }
    return result;
}

std::string FromAnsi(const std::string& ansiText) {
    std::string text;
    for (char c : ansiText) {
        unsigned char byte = static_cast<unsigned char>(c);
        // Byte 0x80 takes entry 0, U+20AC; 0x81 finds a 0 entry and becomes U+FFFD below. Bytes
        // from 0xA0 up are their own code points.
        char32_t code = byte >= 0x80 && byte <= 0x9F ? kCp1252High[byte - 0x80] : byte;
        AppendUtf8(text, code ? code : 0xFFFD);
    }
    return text;
}

std::string AnsiCodePageName() { return "Windows-1252"; }

#endif

/*
 * Turns control characters into visible escapes and quotes text for a shell, working byte by byte.
 * IsControlCharacter is the shared test: ShownText, EscapedText and TerminalText replace what it
 * matches through ControlEscape, while ShellQuoted returns nullopt when FindControlCharacter finds
 * one. ForTerminal only picks TerminalText's mode, on POSIX by whether the descriptor is a
 * terminal.
 */
#include "Texts.h"

#include <cstdio>

#ifndef _WIN32
#include <unistd.h>
#endif

bool IsControlCharacter(char c) {
    // Where plain char is signed, bytes from 0x80 up would be negative and wrongly count as less
    // than 0x20.
    unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

size_t FindControlCharacter(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i)
        if (IsControlCharacter(text[i])) return i;
    return std::string::npos;
}

std::string ControlEscape(char c) {
    char escape[8];
    // The cast keeps a byte such as 0x9B from being sign-extended to int, which would print more
    // than two digits.
    snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
    return escape;
}

std::string ShownText(const std::string& text) {
    std::string shown;
    for (char c : text) shown += IsControlCharacter(c) ? ControlEscape(c) : std::string(1, c);
    return shown;
}

std::string EscapedText(const std::string& text) {
    std::string escaped;
    // A real escape byte gives \x1B, while a text that already spells \x1B gives \\x1B, so the two
    // stay apart.
    for (char c : text) escaped += IsControlCharacter(c) ? ControlEscape(c) : c == '\\' ? "\\\\" : std::string(1, c);
    return escaped;
}

namespace {

// Length of the valid UTF-8 sequence at text[at], 0 when there is none.
size_t Utf8Length(const std::string& text, size_t at) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead >= 0xF5 || at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace

std::string TerminalText(const std::string& text, bool c1) {
    std::string safe;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        unsigned char u = static_cast<unsigned char>(c);
        if (IsControlCharacter(c) && c != '\n') {
            safe += ControlEscape(c);
            continue;
        }
        if (!c1 || u < 0x80) {
            safe += c;
            continue;
        }
        size_t length = Utf8Length(text, i);
        // U+0080 to U+009F are encoded as C2 80 to C2 9F: C2 9B is shown as \x9B, and both bytes
        // are consumed.
        if (length == 2 && u == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            safe += ControlEscape(text[i + 1]);
            ++i;
        } else if (length > 1) {
            // Copied whole, so that a continuation byte in the control range is not taken for a
            // control: C3 80 stays as it is.
            safe += text.substr(i, length);
            i += length - 1;
        } else {
            safe += u <= 0x9F ? ControlEscape(c) : std::string(1, c);
        }
    }
    return safe;
}

std::string ForTerminal(const std::string& text, int fd) {
#ifdef _WIN32
    (void)fd;
    return TerminalText(text, false);
#else
    return TerminalText(text, isatty(fd) != 0);
#endif
}

std::optional<std::string> ShellQuoted(const std::string& text) {
#ifdef _WIN32
    if (text.find_first_of("%!\"`$") != std::string::npos || FindControlCharacter(text) != std::string::npos)
        return std::nullopt;
    return "\"" + text + "\"";
#else
    // A control character would not survive the terminal the line is shown on.
    if (FindControlCharacter(text) != std::string::npos) return std::nullopt;
    // Inside single quotes sh takes every character as it is, except the
    // closing quote: a quote in the text ends the quoting, is escaped, and
    // the quoting starts again.
    std::string quoted = "'";
    // For example, it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
#endif
}

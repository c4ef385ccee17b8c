/*
 * Walks a command line through plain pointers and never copies or changes it. ArgumentText finds
 * where the arguments begin, ParseSwitch takes the letter from there, and the position it hands
 * out in rest is where ParseHandleNumber goes on. Each scan stops at the terminating null, so a
 * text that ends early gives a default result.
 */
#include "CommandLine.h"

#include "Ascii.h"

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

const char* SkipWhite(const char* p) {
    while (IsWhite(*p)) ++p;
    return p;
}

}  // namespace

const char* ArgumentText(const char* commandLine) {
    const char* p = commandLine;
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') ++p;
        // A name whose quote is never closed takes the whole text and leaves no arguments.
        if (*p == '"') ++p;
    } else {
        while (*p && *p != ' ' && *p != '\t') ++p;
    }
    return p;
}

SwitchKind ParseSwitch(const char* text, const char** rest) {
    const char* p = text;
    while (*p == ' ') ++p;  // a tab is not skipped: "\t/s" is no switch
    if (*p == '-' || *p == '/') ++p;
    char letter = ascii::Upper(*p);
    if (*p) ++p;
    if (rest) *rest = p;
    switch (letter) {
    case 'S': return SwitchKind::FullScreen;
    case 'P':
    case 'L': return SwitchKind::Preview;
    case 'A': return SwitchKind::ChangePassword;
    case 'C': return SwitchKind::ConfigureForeground;
    default: return SwitchKind::Configure;
    }
}

uint32_t ParseHandleNumber(const char* text) {
    const char* p = text;
    if (*p == ':') ++p;
    p = SkipWhite(p);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
    // Negation stays unsigned: "-1" gives 4294967295, the bit pattern of a 32-bit -1.
    return negative ? 0u - value : value;
}

#include "PathText.h"

#include <cstring>

#include "Text.h"

namespace path {
bool IsSeparator(char c) { return c == '\\' || c == ':' || c == '/'; }

bool (*isLeadByte)(unsigned char c) = nullptr;

const char* NextChar(const char* text) {
    if (!*text) return text;
    // A lead byte before the terminator is a character cut short: one byte.
    if (isLeadByte && isLeadByte(static_cast<unsigned char>(*text)) && text[1]) return text + 2;
    return text + 1;
}
}  // namespace path

namespace {

// The last separator character, the second byte of a two-byte character
// never taken for one.
const char* LastSeparator(const char* path) {
    const char* found = nullptr;
    for (const char* p = path; *p; p = path::NextChar(p))
        if (path::IsSeparator(*p)) found = p;
    return found;
}

// Whether text's last character is a separator (a two-byte one never is).
bool EndsInSeparator(const char* text) {
    const char* last = nullptr;
    for (const char* p = text; *p; p = path::NextChar(p)) last = p;
    return last && path::IsSeparator(*last);
}

// Writes count characters of src, or an empty text when they do not fit.
bool PutPart(char* out, const char* src, size_t count) {
    if (!out) return true;
    // A count of 260 would leave no room for the terminating zero, so 259 characters is the
    // longest part.
    if (count >= kMaxPath) {
        out[0] = '\0';
        return false;
    }
    memcpy(out, src, count);
    out[count] = '\0';
    return true;
}

}  // namespace

bool SplitPath(const char* path, char* dir, char* name) {
    const char* sep = LastSeparator(path);
    size_t length = strlen(path);
    if (!sep) {
        bool ok = PutPart(dir, path, 0);
        // PutPart stands before ok so that name is written even when dir failed.
        return PutPart(name, path, length) && ok;
    }
    bool ok = PutPart(dir, path, static_cast<size_t>(sep - path));
    return PutPart(name, sep + 1, length - static_cast<size_t>(sep - path) - 1) && ok;
}

bool JoinPath(char* dest, const char* dir, const char* name) {
    char joined[kMaxPath];
    bool ok = str::Copy(joined, dir ? dir : "");
    if (ok && name) {
        if (joined[0] && !EndsInSeparator(joined)) ok = str::Append(joined, "\\");
        ok = ok && str::Append(joined, name);
    }
    if (!ok) {
        dest[0] = '\0';
        return false;
    }
    memcpy(dest, joined, strlen(joined) + 1);
    return true;
}

const char* PathExtension(const char* path) {
    const char* sep = LastSeparator(path);
    const char* name = sep ? sep + 1 : path;
    const char* dot = strrchr(name, '.');  // 0x2E is no second byte in any code page
    return dot ? dot : name + strlen(name);
}

bool ReplaceExtension(char* out, const char* path, const char* extension) {
    char result[kMaxPath];
    // For "a.tar.gz" the extension starts at index 5, so the stem is "a.tar".
    size_t stem = static_cast<size_t>(PathExtension(path) - path);
    // No path, no sibling: an extension alone would name a file in the current folder.
    if (!path[0] || !str::CopyN(result, sizeof result, path, stem) || !str::Append(result, extension)) {
        out[0] = '\0';
        return false;
    }
    memcpy(out, result, strlen(result) + 1);
    return true;
}

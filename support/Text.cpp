/*
 * Fills fixed buffers with bounded text: Copy and Append hand their work to CopyN, while
 * CopyOneLine and Format keep the same limit themselves. A buffer of 5 given "abcdef" holds
 * "abcd", and the result is false.
 */
#include "Text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace str {

bool CopyN(char* dst, size_t size, const char* src, size_t count) {
    if (size == 0) return false;
    size_t n = 0;
    while (n < count && src[n] != '\0' && n + 1 < size) {
        dst[n] = src[n];
        ++n;
    }
    dst[n] = '\0';
    // Reaching count is tested first, so src[count] is never read and src may lack a terminator
    // there.
    return n == count || src[n] == '\0';
}

bool Copy(char* dst, size_t size, const char* src) { return CopyN(dst, size, src, static_cast<size_t>(-1)); }

bool Append(char* dst, size_t size, const char* src) {
    size_t used = strnlen(dst, size);
    if (used >= size) return false;  // not terminated inside the buffer: leave it alone
    return Copy(dst + used, size - used, src);
}

bool CopyOneLine(char* dst, size_t size, const char* src) {
    if (size == 0) return false;
    size_t n = 0;
    size_t end = strlen(src);
    while (end > 0 && (src[end - 1] == '\r' || src[end - 1] == '\n')) --end;
    for (size_t i = 0; i < end; ++i) {
        if (n + 1 >= size) {
            dst[n] = '\0';
            return false;
        }
        char c = src[i];
        // Reading one past i stays in bounds, as the terminator follows the last character. CR LF
        // counts once: "a\r\nb" gives "a b".
        if (c == '\r' && src[i + 1] == '\n') ++i;
        dst[n++] = c == '\r' || c == '\n' ? ' ' : c;
    }
    dst[n] = '\0';
    return true;
}

bool Format(char* dst, size_t size, const char* format, ...) {
    if (size == 0) return false;
    va_list args;
    va_start(args, format);
#ifdef _WIN32
    // msvcrt's _vsnprintf gives -1 (or exactly size) for a text that does not
    // fit and then leaves it unterminated.
    const int length = _vsnprintf(dst, size, format, args);
#else
    const int length = vsnprintf(dst, size, format, args);
#endif
    va_end(args);
    if (length >= 0 && static_cast<size_t>(length) < size) return true;
    dst[size - 1] = '\0';
    return false;
}

}  // namespace str

#include "Text.h"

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
        if (c == '\r' && src[i + 1] == '\n') ++i;
        dst[n++] = c == '\r' || c == '\n' ? ' ' : c;
    }
    dst[n] = '\0';
    return true;
}

}  // namespace str

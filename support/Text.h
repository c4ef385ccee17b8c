#pragma once
// Bounded text into fixed buffers. Every copy, append and format stops one
// character short of the buffer's end and always terminates; the result says
// whether the whole text fitted. Portable: the packer and the host tests use it too.
#include <cstddef>

namespace str {

// Copies src into dst (size characters, terminator included); true when it fitted.
bool Copy(char* dst, size_t size, const char* src);
// Appends src to the text already in dst; true when it fitted.
bool Append(char* dst, size_t size, const char* src);
// Copies at most count characters of src; true when they fitted.
bool CopyN(char* dst, size_t size, const char* src, size_t count);
// printf-style text into dst; true when it fitted. On Windows the C runtime's
// own formatter does the work (no %zu, no %lld: the checker says so), which
// keeps MinGW's large C99 printf out of the runtime.
bool Format(char* dst, size_t size, const char* format, ...)
#if defined(_WIN32) && !defined(__clang__)
    __attribute__((format(ms_printf, 3, 4)));
#else
    __attribute__((format(printf, 3, 4)));
#endif

// Copies src as one line: each line break (CR LF, CR or LF) becomes one
// blank, and line breaks at the end are dropped. A line written into a
// settings file can then add no line of its own.
bool CopyOneLine(char* dst, size_t size, const char* src);

template <size_t N>
bool Copy(char (&dst)[N], const char* src) {
    return Copy(dst, N, src);
}
template <size_t N>
bool Append(char (&dst)[N], const char* src) {
    return Append(dst, N, src);
}

}  // namespace str

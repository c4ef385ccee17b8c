/*
 * Writes UTF-8 text to standard output or standard error, as UTF-16 when a Windows console is
 * behind the stream and as plain bytes otherwise.
 */
#include "Console.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <windows.h>

#include "Unicode.h"
#endif

namespace {

void Print(std::ostream& stream, FILE* file, const std::string& text) {
#ifdef _WIN32
    HANDLE handle = GetStdHandle(file == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        // Text still buffered in the stream must appear first, since WriteConsoleW goes around
        // that buffer.
        stream.flush();
        std::wstring wide = utf8::ToWide(text);
        // In pieces: older consoles refuse one write of more than 64 KB.
        const size_t kPiece = 8192;
        for (size_t at = 0; at < wide.size();) {
            size_t length = std::min(kPiece, wide.size() - at);
            // A high surrogate at the end of a full piece is left for the next one, so that its
            // pair is not split: 8192 units become 8191.
            if (length == kPiece && wide[at + length - 1] >= 0xD800 && wide[at + length - 1] <= 0xDBFF) --length;
            DWORD written = 0;
            if (!WriteConsoleW(handle, wide.data() + at, static_cast<DWORD>(length), &written, nullptr)) break;
            at += length;
        }
        return;
    }
#else
    (void)file;
#endif
    stream << text;
    stream.flush();
}

}  // namespace

void PrintOut(const std::string& text) { Print(std::cout, stdout, text); }
void PrintErr(const std::string& text) { Print(std::cerr, stderr, text); }

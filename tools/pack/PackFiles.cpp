#include <cstring>

#include "FileChecks.h"
#include "PackParts.h"
#include "Texts.h"
#include "Unicode.h"

void Invalid(const std::string& message) { throw PackError(ExitInvalid, message); }
void IoFailure(const std::string& message) { throw PackError(ExitIo, message); }

uint64_t FileSize(const std::string& path) { return InputFile(path).size(); }

std::string ReadBytes(const std::string& path, uint64_t offset, uint64_t length) {
    InputFile in(path);
    std::string bytes(static_cast<size_t>(length), '\0');
    if (length && in.Read(offset, &bytes[0], bytes.size()) != bytes.size())
        IoFailure("cannot read " + path + ": it ended early (was it changed meanwhile?)");
    return bytes;
}

std::string ReadWhole(const std::string& path, uint64_t limit, const char* what) {
    uint64_t size = FileSize(path);
    if (size > limit)
        Invalid(path + " is too large for " + what + " (" + std::to_string(size) + " bytes; at most " +
                std::to_string(limit) + ")");
    return ReadBytes(path, 0, size);
}

bool ReadTrailerAtEnd(const std::string& path, uint64_t end, PackageTrailer& trailer) {
    if (end < kTrailerSize) return false;
    std::string last = ReadBytes(path, end - kTrailerSize, kTrailerSize);
    uint8_t bytes[kTrailerSize];
    memcpy(bytes, last.data(), kTrailerSize);
    return DecodeTrailer(bytes, trailer);
}

namespace {

// A line break would start a line of its own in a settings file written from
// the package, other control characters would reach a terminal.
void CheckText(const std::string& text, size_t fieldSize, const std::string& what) {
    if (text.size() >= fieldSize)
        Invalid(what + " is " + std::to_string(text.size()) + " characters long; at most " +
                std::to_string(fieldSize - 1) + " fit");
    size_t at = FindControlCharacter(text);
    if (at != std::string::npos)
        Invalid(what + " holds " + (text[at] == '\n' || text[at] == '\r' ? "a line break" : "a control character") +
                " (" + ControlEscape(text[at]) + " at character " + std::to_string(at + 1) +
                "); texts are one line of printable characters");
}

}  // namespace

void SetText(char* field, size_t fieldSize, const std::string& text, const std::string& what) {
    CheckText(text, fieldSize, what);
    memset(field, 0, fieldSize);
    text.copy(field, text.size());  // CheckText leaves room for the terminator
}

void SetAnsiText(char* field, size_t fieldSize, const std::string& text, const std::string& what,
                 std::vector<std::string>& warnings) {
    AnsiText ansi = ToAnsi(text);
    if (ansi.replaced)
        warnings.push_back(what + " \"" + ShownText(text) + "\" holds characters that " + AnsiCodePageName() +
                           " cannot hold (the saver reads its texts in the ANSI code page); each is stored as '?'");
    SetText(field, fieldSize, ansi.bytes, what);
}

void SetBit(uint32_t& flags, uint32_t bit, bool on) { flags = on ? flags | bit : flags & ~bit; }

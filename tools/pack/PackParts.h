#pragma once
// What the packer's commands share inside this library: their failures,
// reading the parts of the files they are given, and the checks of the texts
// a trailer carries.
#include <cstdint>
#include <string>
#include <vector>

#include "Packer.h"

constexpr uint64_t kMaxOffset = 0xFFFFFFFFu;
// The runtime seeks to the program with a signed 32-bit distance.
constexpr uint64_t kMaxProgramOffset = 0x7FFFFFFFu;
// The settings file's key for FolderProgram; only the packer reads it (a
// runtime without a package runs the single program beside it).
constexpr char kFolderKey[] = "Folder";
// Marks a settings file written from a package that pack would not rebuild
// as it was; pack refuses it, saying why, until the mark is removed.
constexpr char kNotRebuildableKey[] = "NotRebuildable";
// Which monitors show the program: one settings-file key for the two bits, by name.
constexpr char kMonitorsKey[] = "Monitors";
constexpr uint32_t kMonitorBits = MonitorsSpan | MonitorsEach;
// The bits of a choice by its name; refuses any other name (where names its source).
uint32_t MonitorBits(const std::string& name, const std::string& where);
// The name of the choice the bits make; empty for the two bits together, which no choice sets.
std::string MonitorName(uint32_t settingsFlags);

[[noreturn]] void Invalid(const std::string& message);
[[noreturn]] void IoFailure(const std::string& message);

// A folder, a FIFO, a device or a file that cannot be opened is refused here, with the system's reason.
uint64_t FileSize(const std::string& path);
// Reads length bytes at offset; the caller has checked them against the file's size.
std::string ReadBytes(const std::string& path, uint64_t offset, uint64_t length);
// The whole file, refused when larger than limit (what names the file's use).
std::string ReadWhole(const std::string& path, uint64_t limit, const char* what);
// Decodes the bytes of a file before end as a trailer; false when they are
// none (the file is shorter, or the magic is missing).
bool ReadTrailerAtEnd(const std::string& path, uint64_t end, PackageTrailer& trailer);

// Where the parts of a package lie, from its trailer, the file's size and
// where the package ends (before a signed file's certificate table).
PackageLayout LayoutOf(const PackageTrailer& trailer, uint64_t fileSize, uint64_t packageEnd);

// Stores text in a trailer's field after checking it: one line of printable
// characters that fits with its terminator (what names it in the message).
void SetText(char* field, size_t fieldSize, const std::string& text, const std::string& what);
// The same for a text given in UTF-8 (on the command line, or the output's
// name), stored in the code page the runtime reads it with; what that cannot
// hold is said in warnings.
void SetAnsiText(char* field, size_t fieldSize, const std::string& text, const std::string& what,
                 std::vector<std::string>& warnings);
void SetBit(uint32_t& flags, uint32_t bit, bool on);

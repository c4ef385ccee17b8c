#pragma once
// The packer's commands, independent of the command line that calls them.
// A failure throws PackError with the exit code and a one-line message.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FolderZip.h"
#include "PackError.h"
#include "PackageEnd.h"
#include "Trailer.h"

struct PackOptions {
    std::string runtime, program, picture, settings, output;
    std::string pictureFit;  // "WIDTHxHEIGHT" to scale the picture down to, or empty
    // A folder program: program is the folder and main the program in it
    // (relative), or with withFolder program is the program and its folder goes too.
    std::string main;
    bool withFolder = false;
    bool replace = false;
    // Overrides of the settings file; unset leaves its value.
    std::optional<bool> runPreview, forceMaximize, keepDisplayOn, onKey, onMouse;
    std::optional<std::string> sound;     // "two-way", "three-way" or "none"
    std::optional<std::string> monitors;  // "primary", "span" or "each"
    std::vector<std::string> keys;
    bool noKeys = false;  // clears the settings file's keys
    std::optional<std::string> executeKey, executeCommand, appName;
};

// How far a pack has written its output (bytes of total). Returning false
// stops it: Pack throws PackCancelled and leaves nothing behind.
using PackProgress = std::function<bool(uint64_t written, uint64_t total)>;
class PackCancelled : public PackError {
public:
    PackCancelled() : PackError(ExitIo, "cancelled; nothing was written") {}
};

// Warnings go to warnings (one line each); the result is the output's size.
uint64_t Pack(const PackOptions& options, std::vector<std::string>& warnings, const PackProgress& progress = {});
// The picture at path as pack stores it (converted, fitted as fitText says when given), or
// nothing without one; refused as pack refuses it.
std::string PictureForPackage(const std::string& path, const std::string& fitText, std::vector<std::string>& warnings);
// A settings file as pack reads it: a regular file, whole, of at most 1 MiB.
std::string ReadSettingsFile(const std::string& path);

// Where a package's parts lie in its file, from the trailer's offsets.
struct PackageLayout {
    uint64_t fileSize = 0, trailerOffset = 0;  // the trailer ends the file, or lies before its signature
    uint64_t runtimeSize = 0;                  // bytes before the first part
    uint64_t pictureSize = 0;                  // up to the next part or the trailer
    std::vector<std::string> problems;         // offsets that do not fit the file, then "no program"
    bool damaged = false;                      // an offset does not fit: the parts cannot be cut out
};

struct PackageInfo {
    PackageTrailer trailer;
    PackageLayout layout;
    // Why pack would not give the same trailer from the parts unpack writes:
    // texts a settings file cannot carry as they are, parts out of pack's order.
    std::vector<std::string> rebuildProblems;
    // A folder program's files, when the package holds one that reads whole.
    std::optional<FolderListing> folder;
    // Where the package ends: the file's end, or a signed file's certificate table.
    PackageEnd end;
};

// Reads the trailer of file; throws ExitNoPackage when there is none.
PackageInfo ReadPackage(const std::string& file);
// The trailer as the settings file a runtime without package reads, with a
// [Package] section of offsets and sizes that the runtime ignores.
std::string FormatIni(const PackageInfo& info, const std::string& file);
std::string FormatJson(const PackageInfo& info, const std::string& file);
// What inspect --json prints when there is no package to show.
std::string FormatJsonError(const std::string& file, const PackError& error);
// Writes runtime.scr, program.exe, picture.bmp and package.ini into dir;
// returns the pack command that rebuilds the file in its place, quoted for
// the shell (or, where no quoting is safe, a line saying so).
std::string Unpack(const std::string& file, const std::string& dir, std::vector<std::string>& warnings);
// The same parts written, and where: pack's inputs to write file again.
struct UnpackedSaver {
    PackageInfo info;
    std::string runtime, program, main, picture, settings;  // main: a folder program's, relative
};
UnpackedSaver UnpackParts(const std::string& file, const std::string& dir, std::vector<std::string>& warnings);

// Applies a settings file's package sections to trailer, strictly: unknown
// key names, over-long texts, control characters and a file marked as
// written from a package it cannot rebuild are errors.
void ApplySettings(const std::string& iniText, const std::string& source, PackageTrailer& trailer);
// Turns a key name into its code: a name of the runtime's table, one letter
// or digit, or "#code" for any other code but 0. Throws for anything else.
int32_t ParseKeyName(const std::string& name, const std::string& where);
std::string KeyText(int32_t code);

// The runtime installed beside the running packer.
std::string DefaultRuntime();

#pragma once
// The fuzz targets as plain functions: libFuzzer drives them (FuzzMain.cpp),
// and the replay test runs the seeds and every saved regression through the
// same code in each build. A target returns normally for any input; a broken
// property goes to FuzzCheckFailed, which each driver makes a failure of its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Prints the broken property and aborts, so that libFuzzer keeps the input;
// the replay test installs a handler that reports the input and goes on.
[[noreturn]] void FuzzCheckFailed(const char* file, int line, const char* check);
// A handler must not return (it may throw); null restores the abort.
using FuzzFailureHandler = void (*)(const char* file, int line, const char* check);
void SetFuzzFailureHandler(FuzzFailureHandler handler);

#define FUZZ_CHECK(condition)                                              \
    do {                                                                   \
        if (!(condition)) FuzzCheckFailed(__FILE__, __LINE__, #condition); \
    } while (0)

// A BMP file through load, decompress, expand, quantise and dither, for a
// 256-colour palette display and for a true-colour one.
void FuzzPicture(const uint8_t* data, size_t size);
// 492 trailer bytes, then the hosted program's run settings and user values.
void FuzzTrailer(const uint8_t* data, size_t size);
// Any file given to the packer's inspect and unpack.
void FuzzPackage(const uint8_t* data, size_t size);
// Any file given to the packer as the settings dialog's picture.
void FuzzImport(const uint8_t* data, size_t size);
// Any bytes as a folder program's archive, read as the runtime reads it.
void FuzzFolder(const uint8_t* data, size_t size);

using Seed = std::pair<std::string, std::string>;  // file name, bytes
std::vector<Seed> PictureSeeds();
std::vector<Seed> TrailerSeeds();
std::vector<Seed> PackageSeeds();
std::vector<Seed> ImportSeeds();
std::vector<Seed> FolderSeeds();

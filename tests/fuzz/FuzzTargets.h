#pragma once
// The fuzz targets as plain functions: libFuzzer drives them (FuzzMain.cpp),
// and the replay test runs the seeds and every saved regression through the
// same code in each build. A target returns normally for any input; a broken
// property aborts with a message, so both drivers report it as a failure.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

// A BMP file through load, decompress, expand, quantise and dither, for a
// 256-colour palette display and for a true-colour one.
int FuzzPicture(const uint8_t* data, size_t size);
// 492 trailer bytes, then the hosted program's run settings and user values.
int FuzzTrailer(const uint8_t* data, size_t size);
// Any file given to the packer's inspect and unpack.
int FuzzPackage(const uint8_t* data, size_t size);
// Any file given to the packer as the settings dialog's picture.
int FuzzImport(const uint8_t* data, size_t size);

using Seed = std::pair<std::string, std::string>;  // file name, bytes
std::vector<Seed> PictureSeeds();
std::vector<Seed> TrailerSeeds();
std::vector<Seed> PackageSeeds();
std::vector<Seed> ImportSeeds();

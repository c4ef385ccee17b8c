/*
 * Builds fixture paths under the SCRKIT_FIXTURES directory and reads files whole into memory; a
 * file that cannot be opened gives an empty vector, not an error.
 */
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline std::string FixturePath(const std::string& name) { return std::string(SCRKIT_FIXTURES) + "/" + name; }

inline std::vector<uint8_t> ReadFixture(const std::string& name) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(FixturePath(name).c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
        std::fclose(f);
    }
    return bytes;
}

#pragma once
// Stored ZIP archives as the packer writes them, made by the tests: local
// headers with data, the central directory, and the end record whose
// comment names the main program. The layout tells where each part lies,
// for cases that break one on purpose.
#include <cstdint>
#include <string>
#include <vector>

#include "FolderArchive.h"
#include "LittleEndian.h"

struct ZipEntry {
    std::string name, data;
};

// Offsets of the archive's parts, for cases that break one on purpose.
struct ZipLayout {
    std::vector<size_t> local, central;  // each entry's headers
    size_t end = 0;
};

// A stored ZIP as the packer writes it: local headers with data, central
// directory, end record whose comment names the main program.
inline std::string StoredZip(const std::vector<ZipEntry>& entries, const std::string& main,
                             ZipLayout* layout = nullptr) {
    std::string bytes, central;
    ZipLayout where;
    for (const ZipEntry& e : entries) {
        uint32_t crc = Crc32(0, e.data.data(), e.data.size());
        auto fields = [&](std::string& h) {
            le::Append16(h, 20);
            le::Append16(h, 0x0800);
            le::Append16(h, 0);
            le::Append16(h, 0);
            le::Append16(h, 0x21);
            le::Append32(h, crc);
            le::Append32(h, static_cast<uint32_t>(e.data.size()));
            le::Append32(h, static_cast<uint32_t>(e.data.size()));
            le::Append16(h, static_cast<uint32_t>(e.name.size()));
            le::Append16(h, 0);
        };
        std::string c;
        le::Append32(c, 0x02014b50);
        le::Append16(c, 20);
        fields(c);
        le::Append16(c, 0);
        le::Append16(c, 0);
        le::Append16(c, 0);
        le::Append32(c, 0);
        le::Append32(c, static_cast<uint32_t>(bytes.size()));
        where.central.push_back(central.size());
        central += c + e.name;
        where.local.push_back(bytes.size());
        le::Append32(bytes, 0x04034b50);
        fields(bytes);
        bytes += e.name + e.data;
    }
    uint32_t centralAt = static_cast<uint32_t>(bytes.size());
    for (size_t& at : where.central) at += centralAt;
    bytes += central;
    where.end = bytes.size();
    le::Append32(bytes, 0x06054b50);
    le::Append32(bytes, 0);
    le::Append16(bytes, static_cast<uint32_t>(entries.size()));
    le::Append16(bytes, static_cast<uint32_t>(entries.size()));
    le::Append32(bytes, static_cast<uint32_t>(central.size()));
    le::Append32(bytes, centralAt);
    le::Append16(bytes, static_cast<uint32_t>(main.size()));
    bytes += main;
    if (layout) *layout = where;
    return bytes;
}

inline void Put32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

#pragma once
// Little-endian fields of the file formats we read and write (the package
// trailer, BMP, PE, TGA), byte by byte, so that the result depends neither on
// the host's byte order nor on alignment. Portable. The caller checks every
// offset against the length it knows before it reads.
#include <cstdint>
#include <string>

namespace le {

inline uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline void Write32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

// The packer holds whole files in strings.
inline const uint8_t* At(const std::string& bytes, uint64_t offset) {
    return reinterpret_cast<const uint8_t*>(bytes.data()) + offset;
}
inline uint16_t Read16(const std::string& bytes, uint64_t offset) { return Read16(At(bytes, offset)); }
inline uint32_t Read32(const std::string& bytes, uint64_t offset) { return Read32(At(bytes, offset)); }

inline void Append16(std::string& bytes, uint32_t value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>(value >> 8 & 0xFF);
}
inline void Append32(std::string& bytes, uint32_t value) {
    Append16(bytes, value & 0xFFFF);
    Append16(bytes, value >> 16);
}

}  // namespace le

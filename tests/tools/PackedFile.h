#pragma once
// Reading what the packer wrote or printed.
#include <cstring>
#include <string>

#include "Trailer.h"

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The trailer at the end of a packed file; a default one when the file is shorter.
inline PackageTrailer TrailerOf(const std::string& file) {
    PackageTrailer t;
    uint8_t bytes[kTrailerSize];
    if (file.size() < kTrailerSize) return t;
    memcpy(bytes, file.data() + file.size() - kTrailerSize, kTrailerSize);
    DecodeTrailer(bytes, t);
    return t;
}

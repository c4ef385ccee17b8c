#include "Trailer.h"

#include <cstring>

namespace {

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void WriteU32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

}  // namespace

bool HasTrailerMagic(const PackageTrailer& trailer) {
    return memcmp(trailer.magic, kTrailerMagic, sizeof kTrailerMagic) == 0;
}

bool DecodeTrailer(const uint8_t (&bytes)[kTrailerSize], PackageTrailer& t) {
    namespace o = trailer_offset;
    memcpy(t.magic, bytes + o::magic, sizeof t.magic);
    t.settingsFlags = ReadU32(bytes + o::settingsFlags);
    t.pictureOffset = ReadU32(bytes + o::pictureOffset);
    t.programOffset = ReadU32(bytes + o::programOffset);
    t.programEnd = ReadU32(bytes + o::programEnd);
    t.timesinkFlags = ReadU32(bytes + o::timesinkFlags);
    memcpy(t.appName, bytes + o::appName, sizeof t.appName);
    t.interactiveFlags = ReadU32(bytes + o::interactiveFlags);
    for (int i = 0; i < kTrailerKeyCount; ++i) t.keys[i] = static_cast<int32_t>(ReadU32(bytes + o::keys + 4 * i));
    t.executeKey = static_cast<int32_t>(ReadU32(bytes + o::executeKey));
    memcpy(t.executeCommand, bytes + o::executeCommand, sizeof t.executeCommand);
    return HasTrailerMagic(t);
}

void EncodeTrailer(const PackageTrailer& t, uint8_t (&bytes)[kTrailerSize]) {
    namespace o = trailer_offset;
    memcpy(bytes + o::magic, t.magic, sizeof t.magic);
    WriteU32(bytes + o::settingsFlags, t.settingsFlags);
    WriteU32(bytes + o::pictureOffset, t.pictureOffset);
    WriteU32(bytes + o::programOffset, t.programOffset);
    WriteU32(bytes + o::programEnd, t.programEnd);
    WriteU32(bytes + o::timesinkFlags, t.timesinkFlags);
    memcpy(bytes + o::appName, t.appName, sizeof t.appName);
    WriteU32(bytes + o::interactiveFlags, t.interactiveFlags);
    for (int i = 0; i < kTrailerKeyCount; ++i) WriteU32(bytes + o::keys + 4 * i, static_cast<uint32_t>(t.keys[i]));
    WriteU32(bytes + o::executeKey, static_cast<uint32_t>(t.executeKey));
    memcpy(bytes + o::executeCommand, t.executeCommand, sizeof t.executeCommand);
}

size_t FieldTextLength(const char* field, size_t size) {
    const void* end = memchr(field, '\0', size);
    return end ? static_cast<size_t>(static_cast<const char*>(end) - field) : size;
}

bool CopyFieldText(char* out, size_t outSize, const char* field, size_t fieldSize) {
    if (outSize == 0) return false;
    size_t length = FieldTextLength(field, fieldSize);
    bool fits = length < outSize;
    if (!fits) length = outSize - 1;
    memcpy(out, field, length);
    out[length] = '\0';
    return fits;
}

const TrailerFlagName kTrailerFlagNames[kTrailerFlagCount] = {
    {&PackageTrailer::settingsFlags, External, "Settings", "External"},
    {&PackageTrailer::settingsFlags, ForceMaximize, "Settings", "ForceMaximize"},
    {&PackageTrailer::settingsFlags, RunPreview, "Settings", "RunPreview"},
    {&PackageTrailer::settingsFlags, TwoWaySound, "Settings", "TwoWaySound"},
    {&PackageTrailer::settingsFlags, ThreeWaySound, "Settings", "ThreeWaySound"},
    {&PackageTrailer::timesinkFlags, DisplayAds, "Timesink", "DisplayAds"},
    {&PackageTrailer::timesinkFlags, Required, "Timesink", "Required"},
    {&PackageTrailer::timesinkFlags, AdsFirst, "Timesink", "AdsFirst"},
    {&PackageTrailer::interactiveFlags, OnMouse, "Interactive", "OnMouse"},
    {&PackageTrailer::interactiveFlags, OnKey, "Interactive", "OnKey"},
};

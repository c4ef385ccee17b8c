#include "Trailer.h"

#include <cstring>

#include "LittleEndian.h"

bool HasTrailerMagic(const PackageTrailer& trailer) {
    // The magic is four characters without a terminator, so it is compared by size, not as a
    // string.
    return memcmp(trailer.magic, kTrailerMagic, sizeof kTrailerMagic) == 0;
}

bool DecodeTrailer(const uint8_t (&bytes)[kTrailerSize], PackageTrailer& t) {
    namespace o = trailer_offset;
    memcpy(t.magic, bytes + o::magic, sizeof t.magic);
    t.settingsFlags = le::Read32(bytes + o::settingsFlags);
    t.pictureOffset = le::Read32(bytes + o::pictureOffset);
    t.programOffset = le::Read32(bytes + o::programOffset);
    t.programEnd = le::Read32(bytes + o::programEnd);
    t.timesinkFlags = le::Read32(bytes + o::timesinkFlags);
    memcpy(t.appName, bytes + o::appName, sizeof t.appName);
    t.interactiveFlags = le::Read32(bytes + o::interactiveFlags);
    // Key i lies at 108 + 4 * i: the last, i = 19, starts at 184 and ends where executeKey begins,
    // at 188.
    for (int i = 0; i < kTrailerKeyCount; ++i) t.keys[i] = static_cast<int32_t>(le::Read32(bytes + o::keys + 4 * i));
    t.executeKey = static_cast<int32_t>(le::Read32(bytes + o::executeKey));
    memcpy(t.executeCommand, bytes + o::executeCommand, sizeof t.executeCommand);
    // By now every field is filled, even on false, so the result must be checked before the values
    // are used.
    return HasTrailerMagic(t);
}

void EncodeTrailer(const PackageTrailer& t, uint8_t (&bytes)[kTrailerSize]) {
    namespace o = trailer_offset;
    // The magic comes from the record, whose default is four zero bytes: the caller must set it,
    // or DecodeTrailer returns false for these bytes.
    memcpy(bytes + o::magic, t.magic, sizeof t.magic);
    le::Write32(bytes + o::settingsFlags, t.settingsFlags);
    le::Write32(bytes + o::pictureOffset, t.pictureOffset);
    le::Write32(bytes + o::programOffset, t.programOffset);
    le::Write32(bytes + o::programEnd, t.programEnd);
    le::Write32(bytes + o::timesinkFlags, t.timesinkFlags);
    memcpy(bytes + o::appName, t.appName, sizeof t.appName);
    le::Write32(bytes + o::interactiveFlags, t.interactiveFlags);
    for (int i = 0; i < kTrailerKeyCount; ++i) le::Write32(bytes + o::keys + 4 * i, static_cast<uint32_t>(t.keys[i]));
    le::Write32(bytes + o::executeKey, static_cast<uint32_t>(t.executeKey));
    memcpy(bytes + o::executeCommand, t.executeCommand, sizeof t.executeCommand);
}

size_t FieldTextLength(const char* field, size_t size) {
    // A loop of its own: memchr is one more import, strnlen one more library object.
    size_t length = 0;
    while (length < size && field[length] != '\0') ++length;
    return length;
}

bool CopyFieldText(char* out, size_t outSize, const char* field, size_t fieldSize) {
    // With no room even for the terminator, outSize - 1 below would wrap around.
    if (outSize == 0) return false;
    size_t length = FieldTextLength(field, fieldSize);
    // Strictly less, to leave room for the terminator: a full 80-byte field copied into 80
    // characters is cut to 79 and returns false.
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
    {&PackageTrailer::settingsFlags, KeepDisplayOn, "Settings", "KeepDisplayOn"},
    {&PackageTrailer::timesinkFlags, DisplayAds, "Timesink", "DisplayAds"},
    {&PackageTrailer::timesinkFlags, Required, "Timesink", "Required"},
    {&PackageTrailer::timesinkFlags, AdsFirst, "Timesink", "AdsFirst"},
    {&PackageTrailer::interactiveFlags, OnMouse, "Interactive", "OnMouse"},
    {&PackageTrailer::interactiveFlags, OnKey, "Interactive", "OnKey"},
};

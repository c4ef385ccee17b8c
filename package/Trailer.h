#pragma once
// The 492-byte trailer at the very end of a runtime file that carries a
// package. Portable: the runtime and the packer both read and write it here,
// with explicit little-endian byte order, so files stay bit-exact between them.
#include <cstddef>
#include <cstdint>

constexpr size_t kTrailerSize = 492;
constexpr char kTrailerMagic[4] = {'Z', 'K', 'P', '2'};
constexpr int kTrailerKeyCount = 20;
constexpr size_t kAppNameSize = 80;
constexpr size_t kExecuteCommandSize = 300;

enum SettingsFlag : uint32_t {
    External = 1,
    ForceMaximize = 2,
    RunPreview = 4,
    TwoWaySound = 8,
    ThreeWaySound = 16,
    // The program part is a folder (FolderArchive.h). Set by the packer only:
    // a runtime without a package runs the single program beside it.
    FolderProgram = 32,
    // Which monitors show the program: neither bit, the primary alone (what
    // a reader of the older layout does, ignoring both); MonitorsSpan, one
    // program over the virtual screen; MonitorsEach, one on every monitor.
    // Both at once is no choice: the primary alone.
    MonitorsSpan = 256,
    MonitorsEach = 512,
    // The program may keep the display on: the saver does not end it at the
    // user's display-off time (signage, a lobby screen).
    KeepDisplayOn = 64,
};
enum TimesinkFlag : uint32_t {
    DisplayAds = 1,
    Required = 2,
    AdsFirst = 4,
};
enum InteractiveFlag : uint32_t {
    OnMouse = 1,
    OnKey = 2,
};
enum SoundChoice : int {
    SoundAlways = 0,
    SoundOnce = 1,
    SoundNever = 2,
};

// The fields in file order. All are naturally aligned, so the record's own
// layout is the file's; the asserts below keep it so.
struct PackageTrailer {
    char magic[4] = {};
    uint32_t settingsFlags = 0;
    uint32_t pictureOffset = 0;  // 0 = no picture
    uint32_t programOffset = 0;  // 0 = no program
    uint32_t programEnd = 0;     // one past the program's last byte
    uint32_t timesinkFlags = 0;
    char appName[kAppNameSize] = {};
    uint32_t interactiveFlags = 0;
    int32_t keys[kTrailerKeyCount] = {};
    int32_t executeKey = 0;
    char executeCommand[kExecuteCommandSize] = {};
};

namespace trailer_offset {
constexpr size_t magic = 0, settingsFlags = 4, pictureOffset = 8, programOffset = 12, programEnd = 16,
                 timesinkFlags = 20, appName = 24, interactiveFlags = 104, keys = 108, executeKey = 188,
                 executeCommand = 192;
}

static_assert(sizeof(PackageTrailer) == kTrailerSize, "trailer size");
static_assert(offsetof(PackageTrailer, magic) == trailer_offset::magic, "magic");
static_assert(offsetof(PackageTrailer, settingsFlags) == trailer_offset::settingsFlags, "settingsFlags");
static_assert(offsetof(PackageTrailer, pictureOffset) == trailer_offset::pictureOffset, "pictureOffset");
static_assert(offsetof(PackageTrailer, programOffset) == trailer_offset::programOffset, "programOffset");
static_assert(offsetof(PackageTrailer, programEnd) == trailer_offset::programEnd, "programEnd");
static_assert(offsetof(PackageTrailer, timesinkFlags) == trailer_offset::timesinkFlags, "timesinkFlags");
static_assert(offsetof(PackageTrailer, appName) == trailer_offset::appName, "appName");
static_assert(offsetof(PackageTrailer, interactiveFlags) == trailer_offset::interactiveFlags, "interactiveFlags");
static_assert(offsetof(PackageTrailer, keys) == trailer_offset::keys, "keys");
static_assert(offsetof(PackageTrailer, executeKey) == trailer_offset::executeKey, "executeKey");
static_assert(offsetof(PackageTrailer, executeCommand) == trailer_offset::executeCommand, "executeCommand");
static_assert(trailer_offset::executeCommand + kExecuteCommandSize == kTrailerSize, "last field ends the trailer");

// Where a runtime without a package finds each flag bit in its settings
// file; the packer writes and reads the same names.
struct TrailerFlagName {
    uint32_t PackageTrailer::*flags;
    uint32_t bit;
    const char* section;
    const char* key;
};
constexpr int kTrailerFlagCount = 11;
extern const TrailerFlagName kTrailerFlagNames[kTrailerFlagCount];

// Fills every field from the 492 bytes; true when they begin with the magic.
bool DecodeTrailer(const uint8_t (&bytes)[kTrailerSize], PackageTrailer& trailer);
// Writes the fields as the file carries them.
void EncodeTrailer(const PackageTrailer& trailer, uint8_t (&bytes)[kTrailerSize]);
bool HasTrailerMagic(const PackageTrailer& trailer);

// Length of a text field: up to its terminator, or the whole field when it
// has none (a trailer made elsewhere need not terminate it).
size_t FieldTextLength(const char* field, size_t size);
// Copies a text field into out (size characters) as a terminated text; true
// when it fitted.
bool CopyFieldText(char* out, size_t outSize, const char* field, size_t fieldSize);

// The trailer's bytes as other tools write them, and the key-name rules.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "KeyNames.h"
#include "Trailer.h"

namespace {

// Shifting stores the lowest byte first whatever the machine's own byte order, and the offset
// needs no alignment: 0x01020304 at offset 8 becomes the bytes 04 03 02 01. The caller must keep
// offset + 4 within the buffer.
void PutU32(uint8_t* bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A trailer laid out by hand at the documented offsets.
void HandMadeTrailer(uint8_t (&bytes)[kTrailerSize]) {
    memset(bytes, 0xCC, sizeof bytes);  // undefined bytes after the texts
    memcpy(bytes, "ZKP2", 4);
    PutU32(bytes, 4, 0x14);
    PutU32(bytes, 8, 0x01020304);
    PutU32(bytes, 12, 0x00ABCDEF);
    PutU32(bytes, 16, 0xFEDCBA98);
    PutU32(bytes, 20, 5);
    // Twelve bytes are the eleven characters and their terminator. Bytes 36 to 103 keep the 0xCC
    // fill, up to the next value at 104.
    memcpy(bytes + 24, "Ocean Waves", 12);
    PutU32(bytes, 104, 3);
    // The values 100 to 119 fill offsets 108 to 187. Each slot has its own number, so a shifted or
    // swapped slot shows up.
    for (int i = 0; i < 20; ++i) PutU32(bytes, 108 + 4 * i, static_cast<uint32_t>(100 + i));
    PutU32(bytes, 188, 0xFFFFFFFF);
    memcpy(bytes + 192, "http://example.invalid/", 24);
}

TEST(Trailer, DecodesEveryFieldAtItsOffsetLittleEndian) {
    uint8_t bytes[kTrailerSize];
    HandMadeTrailer(bytes);
    PackageTrailer t;
    ASSERT_TRUE(DecodeTrailer(bytes, t));
    EXPECT_EQ(0x14u, t.settingsFlags);
    EXPECT_EQ(0x01020304u, t.pictureOffset);
    EXPECT_EQ(0x00ABCDEFu, t.programOffset);
    EXPECT_EQ(0xFEDCBA98u, t.programEnd);
    EXPECT_EQ(5u, t.timesinkFlags);
    EXPECT_STREQ("Ocean Waves", t.appName);
    EXPECT_EQ(3u, t.interactiveFlags);
    EXPECT_EQ(100, t.keys[0]);
    EXPECT_EQ(119, t.keys[19]);
    // Stored as 0xFFFFFFFF: the key comes back as a signed number.
    EXPECT_EQ(-1, t.executeKey);
    EXPECT_STREQ("http://example.invalid/", t.executeCommand);
}

TEST(Trailer, EncodeGivesBackTheSameBytes) {
    uint8_t bytes[kTrailerSize];
    HandMadeTrailer(bytes);
    PackageTrailer t;
    DecodeTrailer(bytes, t);
    uint8_t again[kTrailerSize];
    // The target starts uninitialised, so equality over the full size needs the encoder to write
    // every byte, and the decoded trailer to have kept the 0xCC bytes behind both texts.
    EncodeTrailer(t, again);
    EXPECT_EQ(0, memcmp(bytes, again, kTrailerSize));
}

TEST(Trailer, WrongMagicIsNoTrailer) {
    for (const char* magic : {"ZKP1", "zkp2", "\0\0\0\0", "ZKP "}) {
        // The length is explicit because one of the magics is four zero bytes, which would read as
        // an empty C string.
        SCOPED_TRACE(std::string(magic, 4));
        uint8_t bytes[kTrailerSize];
        HandMadeTrailer(bytes);
        memcpy(bytes, magic, 4);
        PackageTrailer t;
        EXPECT_FALSE(DecodeTrailer(bytes, t));
    }
}

TEST(Trailer, TextWithoutTerminatorEndsAtTheFieldsLastByte) {
    char field[kAppNameSize];
    memset(field, 'x', sizeof field);
    EXPECT_EQ(kAppNameSize, FieldTextLength(field, sizeof field));
    // One byte more than the field, so that a text filling the whole field still gets its
    // terminator.
    char out[kAppNameSize + 1];
    EXPECT_TRUE(CopyFieldText(out, sizeof out, field, sizeof field));
    EXPECT_EQ(std::string(kAppNameSize, 'x'), out);
    char small[8];
    // A buffer that is too small gives false but still holds a terminated text: 8 bytes take seven
    // characters and the terminator.
    EXPECT_FALSE(CopyFieldText(small, sizeof small, field, sizeof field));
    EXPECT_STREQ("xxxxxxx", small);
    field[3] = '\0';
    EXPECT_EQ(3u, FieldTextLength(field, sizeof field));
}

TEST(KeyNames, SettingsFileValuesGiveTheseCodes) {
    const struct {
        const char* text;
        int code;
    } rows
        [] =
            {
                {"esc", 27},       {"ESC", 27},      {"Escape", 27},   {"Esc", 27},
                {"Caps Lock", 20}, {"CapsLock", 67},  // no such name: its first letter
                {"f5", 116},       {"F12", 123},     {"Return", 13},   {"enter", 13},
                {"a", 65},         {"A", 65},        {"7", 55},        {"F13", 70},
                {"", 0},           {"shift", 16},    {"Backspace", 8},
            };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.code, KeyCodeFromText(row.text));
    }
}

// Every name the settings file may give, in any case, and the name shown
// back for each code: where two names share a code, the first one listed.
TEST(KeyNames, EachNameGivesItsKeyAndEachNamedKeyShowsOneName) {
    const struct {
        const char* name;
        int code;
        const char* shown;
    } rows[] = {
        {"Shift", 16, "Shift"},
        {"Ctrl", 17, "Ctrl"},
        {"Alt", 18, "Alt"},
        {"Enter", 13, "Enter"},
        {"Return", 13, "Enter"},
        {"Escape", 27, "Escape"},
        {"Esc", 27, "Escape"},
        {"Space", 32, "Space"},
        {"Backspace", 8, "Backspace"},
        {"Tab", 9, "Tab"},
        {"Caps Lock", 20, "Caps Lock"},
        {"F1", 112, "F1"},
        {"F2", 113, "F2"},
        {"F3", 114, "F3"},
        {"F4", 115, "F4"},
        {"F5", 116, "F5"},
        {"F6", 117, "F6"},
        {"F7", 118, "F7"},
        {"F8", 119, "F8"},
        {"F9", 120, "F9"},
        {"F10", 121, "F10"},
        {"F11", 122, "F11"},
        {"F12", 123, "F12"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string upper = row.name, lower = row.name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string& text : {std::string(row.name), upper, lower}) {
            EXPECT_EQ(row.code, KnownKeyCode(text.c_str())) << text;
            EXPECT_EQ(row.code, KeyCodeFromText(text.c_str())) << text;
        }
        EXPECT_STREQ(row.shown, KeyNameOf(row.code));
    }
    // Keys without a name: a letter is its own code, and none is shown.
    EXPECT_EQ(0, KnownKeyCode("A"));
    EXPECT_EQ(nullptr, KeyNameOf(65));
    EXPECT_EQ(0, KnownKeyCode("F13"));
    EXPECT_EQ(nullptr, KeyNameOf(124));
    EXPECT_EQ(0, KnownKeyCode("Caps"));
}

}  // namespace

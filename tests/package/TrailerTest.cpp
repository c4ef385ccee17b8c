// The trailer's bytes as other tools write them, and the key-name rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KeyNames.h"
#include "Trailer.h"

namespace {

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
    memcpy(bytes + 24, "Ocean Waves", 12);
    PutU32(bytes, 104, 3);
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
    EXPECT_EQ(-1, t.executeKey);
    EXPECT_STREQ("http://example.invalid/", t.executeCommand);
}

TEST(Trailer, EncodeGivesBackTheSameBytes) {
    uint8_t bytes[kTrailerSize];
    HandMadeTrailer(bytes);
    PackageTrailer t;
    DecodeTrailer(bytes, t);
    uint8_t again[kTrailerSize];
    EncodeTrailer(t, again);
    EXPECT_EQ(0, memcmp(bytes, again, kTrailerSize));
}

TEST(Trailer, WrongMagicIsNoTrailer) {
    for (const char* magic : {"ZKP1", "zkp2", "\0\0\0\0", "ZKP "}) {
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
    char out[kAppNameSize + 1];
    EXPECT_TRUE(CopyFieldText(out, sizeof out, field, sizeof field));
    EXPECT_EQ(std::string(kAppNameSize, 'x'), out);
    char small[8];
    EXPECT_FALSE(CopyFieldText(small, sizeof small, field, sizeof field));
    EXPECT_STREQ("xxxxxxx", small);
    field[3] = '\0';
    EXPECT_EQ(3u, FieldTextLength(field, sizeof field));
}

TEST(KeyNames, SettingsFileValuesGiveTheseCodes) {
    const struct {
        const char* text;
        int code;
    } rows[] = {
        {"esc", 27}, {"ESC", 27}, {"Escape", 27}, {"Esc", 27}, {"Caps Lock", 20},
        {"CapsLock", 67},  // no such name: its first letter
        {"f5", 116}, {"F12", 123}, {"Return", 13}, {"enter", 13}, {"a", 65}, {"A", 65}, {"7", 55},
        {"F13", 70}, {"", 0}, {"shift", 16}, {"Backspace", 8},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.code, KeyCodeFromText(row.text));
    }
}

TEST(KeyNames, TableHoldsTheNamesInSearchOrder) {
    ASSERT_EQ(23u, kKeyNameCount);
    EXPECT_STREQ("Shift", KeyNames[0].name);
    EXPECT_STREQ("Caps Lock", KeyNames[10].name);
    EXPECT_STREQ("F12", KeyNames[22].name);
    for (int f = 1; f <= 12; ++f) EXPECT_EQ(111 + f, KeyNames[10 + f].code) << "F" << f;
    // A code's first name is the one shown back.
    EXPECT_STREQ("Enter", KeyNameOf(13));
    EXPECT_STREQ("Escape", KeyNameOf(27));
    EXPECT_EQ(nullptr, KeyNameOf(65));
    EXPECT_EQ(0, KnownKeyCode("A"));
}

}  // namespace

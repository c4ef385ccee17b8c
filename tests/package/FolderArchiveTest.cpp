// The rules by which the runtime and the packer read a folder program's
// archive: each name Windows could not create safely in one folder, and
// each way an archive can lie about its entries.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FolderArchive.h"
#include "StoredZip.h"

namespace {

TEST(FolderNames, EachUnsafeNameIsRefusedForItsReason) {
    const struct {
        std::string name;
        int problem;
        bool directory;
    } rows[] = {
        {"Game.exe", FolderOk, false},
        {"Game_Data/level1.dat", FolderOk, false},
        {"Game_Data/", FolderOk, true},
        {"a b/c.d.e", FolderOk, false},
        {"\xC3\xA9t\xC3\xA9/\xF0\x9F\x8C\x8A.txt", FolderOk, false},  // été/🌊.txt
        {"CONSOLE.txt", FolderOk, false},                             // only the whole base is a device
        {"COM10", FolderOk, false},
        {".hidden", FolderOk, false},
        {"..data", FolderOk, false},
        {"", NameEmpty, false},
        {"/", NameEmpty, true},
        {"/etc/passwd", NameAbsolute, false},
        {"../evil.txt", NameDotPart, false},
        {"a/../../evil.txt", NameDotPart, false},
        {"./a", NameDotPart, false},
        {"a/./b", NameDotPart, false},
        {"a//b", NameEmptyPart, false},
        {"a\\b", NameBackslash, false},
        {"..\\evil.txt", NameBackslash, false},
        {"C:/evil.txt", NameColon, false},
        {"C:evil.txt", NameColon, false},
        {"Game.exe:stream", NameColon, false},
        {"CON", NameReservedDevice, false},
        {"con.txt", NameReservedDevice, false},
        {"a/NUL", NameReservedDevice, false},
        {"Prn.log", NameReservedDevice, false},
        {"aux/", NameReservedDevice, true},
        {"COM1", NameReservedDevice, false},
        {"lpt9.txt", NameReservedDevice, false},
        {"COM0", NameReservedDevice, false},
        {"COM\xC2\xB9", NameReservedDevice, false},  // COM¹
        {"CONIN$", NameReservedDevice, false},
        {"conout$.x", NameReservedDevice, false},
        {"CON .txt", NameReservedDevice, false},
        {"name.", NameEndsInDotOrBlank, false},
        {"name ", NameEndsInDotOrBlank, false},
        {"dir./file", NameEndsInDotOrBlank, false},
        {"a*b", NameForbiddenCharacter, false},
        {"a?b", NameForbiddenCharacter, false},
        {"a\"b", NameForbiddenCharacter, false},
        {"a<b", NameForbiddenCharacter, false},
        {"a>b", NameForbiddenCharacter, false},
        {"a|b", NameForbiddenCharacter, false},
        {std::string("a\0b", 3), NameControlCharacter, false},
        {"a\nb", NameControlCharacter, false},
        {"a\x7F"
         "b",
         NameControlCharacter, false},
        {"\xC0\xAF", NameNotUtf8, false},          // overlong '/'
        {"\xE0\x80\xAF", NameNotUtf8, false},      // overlong '/', three bytes
        {"\xED\xA0\x80", NameNotUtf8, false},      // a surrogate
        {"\xF4\x90\x80\x80", NameNotUtf8, false},  // past U+10FFFF
        {"\xC3", NameNotUtf8, false},              // cut short
        {"\xFF", NameNotUtf8, false},
        {std::string(160, 'a'), FolderOk, false},
        {std::string(161, 'a'), NameTooLong, false},
        {std::string(80, 'a') + "/" + std::string(80, 'b'), NameTooLong, false},
        {std::string(160, 'a') + "/", FolderOk, true},
        {[] {
             std::string s;
             for (int i = 0; i < 160; ++i) s += "\xE2\x82\xAC";
             return s;
         }(),
         FolderOk, false},
        {[] {
             std::string s;
             for (int i = 0; i < 81; ++i) s += "\xF0\x9F\x8C\x8A";
             return s;
         }(),
         NameTooLong, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        bool directory = !row.directory;
        EXPECT_EQ(row.problem, CheckEntryName(row.name.data(), row.name.size(), &directory))
            << FolderProblemText(CheckEntryName(row.name.data(), row.name.size(), &directory));
        if (!row.name.empty()) {
            EXPECT_EQ(row.directory, directory);
        }
    }
}

// An archive in memory, read as the runtime reads the program part.
class MemorySource : public ArchiveSource {
public:
    // Keeps a reference, not a copy, so the string must outlive the source. In ReadArchive it
    // does: the source is a local there and the string belongs to the caller.
    explicit MemorySource(const std::string& bytes) : bytes_(bytes) {}
    bool ReadAt(uint32_t offset, void* buffer, uint32_t count) override {
        // Testing the offset first and then the remaining length avoids the sum offset + count,
        // which can wrap in 32 bits: 0xFFFFFFF0 + 30 would come out as 14 and seem to fit. A read
        // that does not fit whole fails without touching the buffer.
        if (offset > bytes_.size() || bytes_.size() - offset < count) return false;
        memcpy(buffer, bytes_.data() + offset, count);
        return true;
    }

private:
    const std::string& bytes_;
};

// The archive holds raw pointers into the two vectors beside it. Moving a Read keeps them valid,
// since a moved vector takes its buffer along, but a copy's archive would still point into the
// original's vectors.
struct Read {
    int problem = FolderOk;
    uint32_t badEntry = 0;
    FolderArchive archive;
    std::vector<uint8_t> central;
    std::vector<FolderEntry> entries;
};

Read ReadArchive(const std::string& bytes) {
    Read read;
    MemorySource source(bytes);
    read.problem = ReadFolderEnd(source, static_cast<uint32_t>(bytes.size()), read.archive.end);
    if (read.problem) return read;
    read.central.resize(read.archive.end.centralSize);
    read.entries.resize(read.archive.end.entryCount);
    // Unset, as the runtime's heap leaves them.
    memset(static_cast<void*>(read.entries.data()), 0xA5, read.entries.size() * sizeof(FolderEntry));
    read.archive.central = read.central.data();
    read.archive.entries = read.entries.data();
    read.problem = ReadFolderArchive(source, read.archive);
    read.badEntry = read.archive.badEntry;
    return read;
}

const std::vector<ZipEntry> kGame = {
    {"Game.exe", "MZ program"}, {"Game_Data/", ""}, {"Game_Data/level.dat", "level"}, {"lib.dll", "MZ library"}};

TEST(FolderArchiveRead, AnArchiveAsThePackerWritesItReadsWhole) {
    Read read = ReadArchive(StoredZip(kGame, "Game.exe"));
    // ASSERT rather than EXPECT, because the lines below index into entries, which is empty if the
    // end record was refused.
    ASSERT_EQ(FolderOk, read.problem) << FolderProblemText(read.problem);
    EXPECT_EQ(4u, read.archive.end.entryCount);
    EXPECT_STREQ("Game.exe", read.archive.end.mainPath);
    EXPECT_EQ(0u, read.archive.mainIndex);
    EXPECT_TRUE(read.entries[0].isMain);
    EXPECT_TRUE(read.entries[1].isDirectory);
    EXPECT_EQ(5u, read.entries[2].size);
    EXPECT_EQ(Crc32(0, "level", 5), read.entries[2].crc);
    // The same input is built a second time to have the bytes at hand. Cutting five bytes at
    // dataOffset shows that the offset points at the data itself, behind the local header and the
    // name.
    std::string zip = StoredZip(kGame, "Game.exe");
    EXPECT_EQ("level", zip.substr(read.entries[2].dataOffset, 5));
}

TEST(FolderArchiveRead, EachLieOfAnArchiveIsRefused) {
    using Break = std::function<void(std::string & zip, const ZipLayout& l)>;
    const struct {
        const char* what;
        std::string main;
        Break change;
        int problem;
    } rows[] = {
        {"the main program missing", "Other.exe", nullptr, ArchiveMainNotFile},
        {"a folder as the main program", "Game_Data/", nullptr, ArchiveMainNotFile},
        {"no main program", "", nullptr, ArchiveNoMain},
        {"not a ZIP at all", "Game.exe", [](std::string& zip, const ZipLayout&) { zip.assign(100, 'x'); },
         ArchiveNoEnd},
        {"bytes after the end record", "Game.exe", [](std::string& zip, const ZipLayout&) { zip += '\0'; },
         ArchiveNoEnd},
        {"a second disk", "Game.exe", [](std::string& zip, const ZipLayout& l) { zip[l.end + 4] = 1; },
         ArchiveEndRecord},
        {"a count that lies", "Game.exe",
         [](std::string& zip, const ZipLayout& l) { zip[l.end + 8] = zip[l.end + 10] = 3; }, ArchiveCentralDirectory},
        {"counts that disagree", "Game.exe", [](std::string& zip, const ZipLayout& l) { zip[l.end + 8] = 3; },
         ArchiveEndRecord},
        {"a central directory that lies about its place", "Game.exe",
         [](std::string& zip, const ZipLayout& l) { Put32(zip, l.end + 16, static_cast<uint32_t>(l.central[1])); },
         ArchiveEndRecord},
        {"a central directory that lies about its size", "Game.exe",
         [](std::string& zip, const ZipLayout& l) {
             Put32(zip, l.end + 12, static_cast<uint32_t>(l.end - l.central[0] - 1));
         },
         ArchiveEndRecord},
        {"ZIP64 markers", "Game.exe",
         [](std::string& zip, const ZipLayout& l) {
             zip[l.end + 8] = zip[l.end + 9] = zip[l.end + 10] = zip[l.end + 11] = '\xFF';
         },
         ArchiveTooManyEntries},
        {"a broken central signature", "Game.exe",
         [](std::string& zip, const ZipLayout& l) { zip[l.central[2]] = 'Q'; }, ArchiveCentralDirectory},
        {"a compressed entry", "Game.exe", [](std::string& zip, const ZipLayout& l) { zip[l.central[2] + 10] = 8; },
         ArchiveUnsupported},
        {"an encrypted entry", "Game.exe", [](std::string& zip, const ZipLayout& l) { zip[l.central[2] + 8] |= 1; },
         ArchiveUnsupported},
        {"a data descriptor", "Game.exe", [](std::string& zip, const ZipLayout& l) { zip[l.central[2] + 8] |= 8; },
         ArchiveUnsupported},
        {"sizes that differ", "Game.exe", [](std::string& zip, const ZipLayout& l) { zip[l.central[2] + 20] = 4; },
         ArchiveUnsupported},
        {"a link made on Unix", "Game.exe",
         [](std::string& zip, const ZipLayout& l) {
             zip[l.central[2] + 5] = 3;  // made by Unix
             Put32(zip, l.central[2] + 38, 0xA1FFu << 16);
         },
         ArchiveUnsupported},
        {"a folder with bytes", "Game.exe",
         [](std::string& zip, const ZipLayout& l) {
             for (size_t at : {l.central[1] + 20, l.central[1] + 24}) Put32(zip, at, 1);
         },
         ArchiveEntryHeader},
        {"a local header that disagrees on the name", "Game.exe",
         [](std::string& zip, const ZipLayout& l) { zip[l.local[2] + 30] = 'g'; }, ArchiveLocalHeader},
        {"a local header that disagrees on the CRC", "Game.exe",
         [](std::string& zip, const ZipLayout& l) { zip[l.local[2] + 14] ^= 1; }, ArchiveLocalHeader},
        {"a local header that disagrees on the method", "Game.exe",
         [](std::string& zip, const ZipLayout& l) { zip[l.local[2] + 8] = 8; }, ArchiveLocalHeader},
        {"a broken local signature", "Game.exe", [](std::string& zip, const ZipLayout& l) { zip[l.local[2]] = 'Q'; },
         ArchiveLocalHeader},
        {"an entry whose header lies past the archive", "Game.exe",
         [](std::string& zip, const ZipLayout& l) { Put32(zip, l.central[3] + 42, 0xFFFFFFF0u); }, ArchiveOutside},
        {"an entry whose header lies in the central directory", "Game.exe",
         [](std::string& zip, const ZipLayout& l) {
             Put32(zip, l.central[3] + 42, static_cast<uint32_t>(l.central[0]));
         },
         ArchiveOutside},
        {"an entry whose data runs into the central directory", "Game.exe",
         [](std::string& zip, const ZipLayout& l) {
             for (size_t at : {l.central[3] + 20, l.central[3] + 24, l.local[3] + 18, l.local[3] + 22})
                 Put32(zip, at, 0xFFFF0000u);
         },
         ArchiveOutside},
        {"an extra field that runs past", "Game.exe",
         [](std::string& zip, const ZipLayout& l) { zip[l.local[3] + 28] = zip[l.local[3] + 29] = '\xFF'; },
         ArchiveOutside},
        {"an entry's data over the next one's header", "Game.exe",
         [](std::string& zip, const ZipLayout& l) { zip[l.local[2] + 28] = 8; },  // its extra field
         ArchiveOverlap},
        {"two entries over the same bytes", "Game.exe",
         [](std::string& zip, const ZipLayout& l) {
             // Entry 3 listed again in place of entry 2.
             std::string third = zip.substr(l.central[3], l.end - l.central[3]);
             zip.replace(l.central[2], l.central[3] - l.central[2], third);
             size_t end = zip.size() - 22 - 8;  // before the comment "Game.exe"
             Put32(zip, end + 12, static_cast<uint32_t>(end - l.central[0]));
         },
         ArchiveOverlap},
        {"entries out of order", "Game.exe",
         [](std::string& zip, const ZipLayout& l) {
             std::string second = zip.substr(l.central[2], l.central[3] - l.central[2]);
             std::string third = zip.substr(l.central[3], l.end - l.central[3]);
             zip.replace(l.central[2], l.end - l.central[2], third + second);
         },
         ArchiveOverlap},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ZipLayout layout;
        std::string zip = StoredZip(kGame, row.main, &layout);
        if (row.change) row.change(zip, layout);
        Read read = ReadArchive(zip);
        EXPECT_EQ(row.problem, read.problem) << FolderProblemText(read.problem);
    }
}

// The entry at fault shows its name only when it was read: one whose header
// is broken names nothing (the failure text would show bytes from anywhere).
TEST(FolderArchiveRead, AnEntryWhoseHeaderIsBrokenNamesNothing) {
    const struct {
        const char* what;
        size_t at;  // from the entry's central header
        char byte;
    } rows[] = {{"its signature", 0, 'X'}, {"a name longer than the directory", 29, '\x7F'}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ZipLayout layout;
        std::string zip = StoredZip(kGame, "Game.exe", &layout);
        zip[layout.central[2] + row.at] = row.byte;
        Read read = ReadArchive(zip);
        EXPECT_EQ(ArchiveCentralDirectory, read.problem) << FolderProblemText(read.problem);
        ASSERT_EQ(2u, read.badEntry);
        EXPECT_EQ(0u, read.entries[2].nameLength);
    }
}

TEST(FolderArchiveRead, EachUnsafeNameInAnArchiveIsRefusedAndNamed) {
    // One name for each of several kinds of fault. The exact reason is left to the test of the
    // names; here it matters that the archive reader applies that check and says which entry
    // failed.
    for (const char* bad : {"../evil.txt", "C:/evil.txt", "x:stream", "bin/CON", "evil.", "/abs"}) {
        SCOPED_TRACE(bad);
        std::vector<ZipEntry> entries = kGame;
        // The bad entry is added behind the four good ones, so its index is 4. The main program
        // stays valid and cannot be the cause of the refusal.
        entries.push_back({bad, "evil"});
        Read read = ReadArchive(StoredZip(entries, "Game.exe"));
        EXPECT_NE(FolderOk, read.problem);
        EXPECT_EQ(4u, read.badEntry) << "the entry at fault is named";
    }
}

// What the packer checks before it writes, and refuses in archives made
// elsewhere; the runtime meets these as names it cannot create new.
TEST(FolderEntrySet, NamesThatCollideAreRefused) {
    constexpr uint32_t kEither = 0xFFFFFFFF;  // either entry of the pair
    const struct {
        const char* what;
        std::vector<std::string> names;
        std::string main;
        int problem;
        uint32_t bad;
    } rows[] = {
        {"a folder as it is", {"Game.exe", "data/", "data/a.txt", "Data2/b"}, "Game.exe", FolderOk, 0},
        {"names that differ in case", {"Game.exe", "readme.txt", "README.TXT"}, "Game.exe", NameDuplicate, kEither},
        {"a file and a folder of one name", {"Game.exe", "data", "data/"}, "Game.exe", NameDuplicate, kEither},
        {"a path below a file", {"Game.exe", "data", "data/a.txt"}, "Game.exe", NameUnderFile, 2},
        {"a path below a file, in other case", {"Game.exe", "Data", "data/a.txt"}, "Game.exe", NameUnderFile, 2},
        {"the parameter file", {"Game.exe", "game.CFG"}, "Game.exe", NameParameterFile, 1},
        {"the parameter file of a main program without extension",
         {"bin/run", "bin/run.cfg"},
         "bin/run",
         NameParameterFile,
         1},
        {"the main program missing", {"Game.exe"}, "game.exe", ArchiveMainNotFile, 1},
        {"a folder as the main program", {"Game.exe", "bin/"}, "bin/", ArchiveMainNotFile, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string names;
        std::vector<FolderEntry> entries(row.names.size());
        for (size_t i = 0; i < row.names.size(); ++i) {
            entries[i].nameOffset = static_cast<uint32_t>(names.size());
            entries[i].nameLength = static_cast<uint16_t>(row.names[i].size());
            names += row.names[i];
        }
        std::vector<uint32_t> order(entries.size());
        uint32_t bad = 99;
        EXPECT_EQ(row.problem, CheckFolderEntries(reinterpret_cast<const uint8_t*>(names.data()), entries.data(),
                                                  static_cast<uint32_t>(entries.size()), row.main.data(),
                                                  row.main.size(), order.data(), &bad));
        if (row.bad == kEither) {
            EXPECT_TRUE(bad == 1 || bad == 2) << bad;
        } else if (row.problem != FolderOk && row.problem != ArchiveMainNotFile) {
            EXPECT_EQ(row.bad, bad);
        }
    }
}

TEST(FolderCrc, MatchesTheKnownValue) {
    // 0xCBF43926 is the published check value of CRC-32 for these nine digits.
    EXPECT_EQ(0xCBF43926u, Crc32(0, "123456789", 9));
    // The result of one block is the start value of the next, so a file can be summed piece by
    // piece. Cutting after four bytes also leaves both parts shorter than an eight-byte step.
    EXPECT_EQ(0xCBF43926u, Crc32(Crc32(0, "1234", 4), "56789", 5)) << "continued in blocks";
    EXPECT_EQ(0u, Crc32(0, "", 0));
    // Eight bytes at a time from any address, the rest byte by byte (values from zlib's crc32).
    std::string bytes;
    // 1003 bytes allow 1000 to be read from offset 3, so the first read does not begin at the
    // start of the buffer.
    for (int i = 0; i < 1003; ++i) bytes.push_back(static_cast<char>((i * 7 + 3) & 0xFF));
    EXPECT_EQ(0xCF563A97u, Crc32(0, bytes.data() + 3, 1000));
    // 517 is 64 steps of eight with five bytes left over, whereas 1000 divides evenly, so both
    // ways of ending are covered.
    EXPECT_EQ(0x4972CB0Du, Crc32(0, bytes.data() + 3, 517));
    // The second block starts at 3 + 517 = 520 and has 1000 - 517 = 483 bytes, so together they
    // cover the same 1000 bytes and must give the same sum as above.
    EXPECT_EQ(0xCF563A97u, Crc32(Crc32(0, bytes.data() + 3, 517), bytes.data() + 520, 483)) << "continued unaligned";
}

}  // namespace

// Where a package ends in a signed file: files laid out as signtool and
// osslsigncode leave them (zero padding to a multiple of 8, then the
// certificate table named by the Security directory entry), and the ways a
// file can differ from that.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PackageEnd.h"
#include "Trailer.h"

namespace {

class MemoryFile : public FileSource {
public:
    explicit MemoryFile(const std::string& bytes) : bytes_(bytes) {}
    uint64_t Size() override { return bytes_.size(); }
    bool ReadAt(uint64_t offset, void* buffer, uint32_t count) override {
        if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
        memcpy(buffer, bytes_.data() + offset, count);
        return true;
    }

private:
    const std::string& bytes_;
};

void Put16(std::string& b, size_t at, uint32_t value) {
    b[at] = static_cast<char>(value & 0xFF);
    b[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}
void Put32(std::string& b, size_t at, uint32_t value) {
    Put16(b, at, value & 0xFFFF);
    Put16(b, at + 2, value >> 16);
}

constexpr size_t kPeAt = 0x80;
constexpr size_t kOptional = kPeAt + 24;

// DOS header, "PE\0\0", file header and an optional header with 16 data
// directories, padded with zeros to size bytes.
std::string Image(size_t size, bool pe32Plus = false) {
    std::string b(size, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, kPeAt);
    memcpy(&b[kPeAt], "PE\0\0", 4);
    Put16(b, kPeAt + 4, pe32Plus ? 0x8664 : 0x14C);
    Put16(b, kPeAt + 20, pe32Plus ? 240 : 224);
    Put16(b, kOptional, pe32Plus ? 0x20B : 0x10B);
    Put32(b, kOptional + (pe32Plus ? 108 : 92), 16);
    return b;
}

size_t SecurityEntry(bool pe32Plus) { return kOptional + (pe32Plus ? 144 : 128); }

std::string Trailer() {
    PackageTrailer t;
    memcpy(t.magic, kTrailerMagic, sizeof t.magic);
    t.programOffset = 600;
    t.programEnd = 700;
    uint8_t bytes[kTrailerSize];
    EncodeTrailer(t, bytes);
    return std::string(reinterpret_cast<char*>(bytes), kTrailerSize);
}

// Pads to a multiple of 8 with zeros, as the signing tools do, appends a
// table of tableSize bytes and records it in the Security entry.
std::string Signed(std::string file, uint32_t tableSize = 1488, bool pe32Plus = false) {
    file.append((8 - file.size() % 8) % 8, '\0');
    Put32(file, SecurityEntry(pe32Plus), static_cast<uint32_t>(file.size()));
    Put32(file, SecurityEntry(pe32Plus) + 4, tableSize);
    std::string table(tableSize, '\x5A');
    Put32(table, 0, tableSize);  // WIN_CERTIFICATE: dwLength, revision 2.0, PKCS#7
    Put16(table, 4, 0x200);
    Put16(table, 6, 2);
    return file + table;
}

struct Case {
    const char* name;
    std::string file;
    FileSigning signing;
    uint64_t end;
    uint32_t padding;
};

std::string WithEntry(std::string file, uint32_t offset, uint32_t size) {
    Put32(file, SecurityEntry(false), offset);
    Put32(file, SecurityEntry(false) + 4, size);
    return file;
}

TEST(PackageEnd, SignedFilesAndTheirLookalikes) {
    const std::string trailer = Trailer();
    // 1000 + 492 = 1492: signing pads 4 bytes; 1004 + 492 ends on a multiple of 8.
    const std::string packed = Image(1000) + trailer;
    const std::string aligned = Image(1004) + trailer;
    const std::string packed64 = Image(1001, true) + trailer;
    const std::string pad3 = Image(1001) + trailer;
    const std::string pad7 = Image(1005) + trailer;
    std::string notZero = Signed(pad3);  // a byte of the padding is not zero
    notZero[pad3.size() + 1] = 1;
    std::string fewDirectories = Signed(packed);  // the entry lies beyond the counted directories
    Put32(fewDirectories, kOptional + 92, 4);
    std::string shortHeader = Signed(packed);  // the optional header ends before the entry
    Put16(shortHeader, kPeAt + 20, 128 + 4);
    std::string farHeader = Signed(packed);  // "PE" would lie past the file's end
    Put32(farHeader, 0x3C, 0x7FFFFFF0);
    std::string notPe = Signed(packed);
    notPe[0] = 'X';
    const std::string after = Signed(packed) + "added";  // bytes after the signature
    const std::string plainRuntime = Image(4096);

    const Case cases[] = {
        {"unsigned package", packed, FileSigning::Unsigned, packed.size(), 0},
        {"unsigned runtime", plainRuntime, FileSigning::Unsigned, plainRuntime.size(), 0},
        {"not a program", std::string(3000, 'x'), FileSigning::Unsigned, 3000, 0},
        {"empty file", "", FileSigning::Unsigned, 0, 0},
        {"signed, 4 bytes of padding", Signed(packed), FileSigning::Signed, packed.size(), 4},
        {"signed, no padding", Signed(aligned), FileSigning::Signed, aligned.size(), 0},
        {"signed, 3 bytes of padding", Signed(pad3), FileSigning::Signed, pad3.size(), 3},
        {"signed, 7 bytes of padding", Signed(pad7), FileSigning::Signed, pad7.size(), 7},
        {"signed PE32+", Signed(packed64, 2000, true), FileSigning::Signed, packed64.size(), 3},
        {"signed runtime, no package", Signed(plainRuntime), FileSigning::Signed, plainRuntime.size(), 0},
        // No trailer after zero padding only: the package ends at the table, where none is.
        {"padding not zero", notZero, FileSigning::Signed, pad3.size() + 3, 0},
        {"bytes after the table", after, FileSigning::Misplaced, 0, 0},
        {"table inside the file", WithEntry(packed, 500, 100), FileSigning::Misplaced, 0, 0},
        {"table past the end", WithEntry(packed, 1400, 100), FileSigning::Misplaced, 0, 0},
        {"table of size 0", WithEntry(packed, 1000, 0), FileSigning::Misplaced, 0, 0},
        {"table at offset 0", WithEntry(packed, 0, static_cast<uint32_t>(packed.size())), FileSigning::Misplaced, 0, 0},
        {"offset and size wrap past 4 GB", WithEntry(packed, 0xFFFFFF00u, 0x100u + 1492u), FileSigning::Misplaced, 0,
         0},
        {"entry not counted", fewDirectories, FileSigning::Unsigned, fewDirectories.size(), 0},
        {"entry outside the optional header", shortHeader, FileSigning::Unsigned, shortHeader.size(), 0},
        {"PE header past the end", farHeader, FileSigning::Unsigned, farHeader.size(), 0},
        {"no MZ", notPe, FileSigning::Unsigned, notPe.size(), 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        MemoryFile file(row.file);
        const PackageEnd end = LocatePackageEnd(file);
        EXPECT_EQ(static_cast<int>(row.signing), static_cast<int>(end.signing));
        EXPECT_EQ(row.end, end.end);
        EXPECT_EQ(row.padding, end.padding);
        if (row.signing == FileSigning::Signed) {
            EXPECT_EQ(row.file.size(), uint64_t{end.table.offset} + end.table.size);
        }
    }
}

TEST(PackageEnd, ReadsTheEntryOfBothHeaderForms) {
    for (bool pe32Plus : {false, true}) {
        SCOPED_TRACE(pe32Plus ? "PE32+" : "PE32");
        const std::string file = Signed(Image(2048, pe32Plus), 1234, pe32Plus);
        MemoryFile source(file);
        const CertificateTable table = ReadCertificateTable(source);
        EXPECT_EQ(SecurityEntry(pe32Plus), table.entryOffset);
        EXPECT_EQ(2048u, table.offset);
        EXPECT_EQ(1234u, table.size);
    }
    const std::string unsignedFile = Image(2048);
    MemoryFile source(unsignedFile);
    const CertificateTable table = ReadCertificateTable(source);
    EXPECT_EQ(SecurityEntry(false), table.entryOffset);  // present, and empty
    EXPECT_EQ(0u, table.offset);
    EXPECT_EQ(0u, table.size);
}

}  // namespace

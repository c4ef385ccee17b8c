#include "PackageEnd.h"

#include <cstring>

#include "LittleEndian.h"
#include "Trailer.h"

namespace {

namespace pe_offset {
constexpr uint64_t headerOffsetField = 0x3C;  // in the DOS header: where "PE\0\0" stands
constexpr uint64_t dosHeaderSize = 0x40;
// From the signature: the optional header's size, the optional header.
constexpr uint64_t optionalHeaderSize = 20;
constexpr uint64_t optionalHeader = 24;
// From the optional header, for PE32 and PE32+: the count of data
// directories and the first of them.
constexpr uint64_t directoryCount32 = 92, directories32 = 96;
constexpr uint64_t directoryCount64 = 108, directories64 = 112;
constexpr uint32_t securityIndex = 4;
constexpr uint64_t checksum = 64;
}  // namespace pe_offset

constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;

bool Read16At(FileSource& file, uint64_t at, uint16_t& value) {
    uint8_t bytes[2];
    if (!file.ReadAt(at, bytes, sizeof bytes)) return false;
    value = le::Read16(bytes);
    return true;
}

bool Read32At(FileSource& file, uint64_t at, uint32_t& value) {
    uint8_t bytes[4];
    if (!file.ReadAt(at, bytes, sizeof bytes)) return false;
    value = le::Read32(bytes);
    return true;
}

// The Security entry's file offset, or 0 when the image has none; optional
// is where the optional header begins.
uint64_t SecurityEntryOffset(FileSource& file, uint64_t& optional) {
    namespace o = pe_offset;
    uint8_t dos[o::dosHeaderSize];
    if (!file.ReadAt(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return 0;
    const uint64_t signature = le::Read32(dos + o::headerOffsetField);
    uint8_t peSignature[4];
    if (!file.ReadAt(signature, peSignature, sizeof peSignature) || memcmp(peSignature, "PE\0\0", 4) != 0) return 0;
    uint16_t optionalSize = 0, magic = 0;
    optional = signature + o::optionalHeader;
    if (!Read16At(file, signature + o::optionalHeaderSize, optionalSize) || !Read16At(file, optional, magic)) return 0;
    if (magic != kMagicPe32 && magic != kMagicPe32Plus) return 0;
    const bool pe32 = magic == kMagicPe32;
    uint32_t directoryCount = 0;
    if (!Read32At(file, optional + (pe32 ? o::directoryCount32 : o::directoryCount64), directoryCount)) return 0;
    const uint64_t entry = (pe32 ? o::directories32 : o::directories64) + o::securityIndex * kSecurityEntrySize;
    // The loader and the signing tools look only at entries the header counts and holds.
    if (directoryCount <= o::securityIndex || entry + kSecurityEntrySize > optionalSize) return 0;
    return optional + entry;
}

}  // namespace

CertificateTable ReadCertificateTable(FileSource& file) {
    CertificateTable table;
    uint64_t optional = 0;
    const uint64_t entry = SecurityEntryOffset(file, optional);
    uint8_t bytes[kSecurityEntrySize];
    if (!entry || !file.ReadAt(entry, bytes, sizeof bytes)) return table;
    table.entryOffset = entry;
    table.checksumOffset = optional + pe_offset::checksum;
    table.offset = le::Read32(bytes);
    table.size = le::Read32(bytes + 4);
    return table;
}

PackageEnd LocatePackageEnd(FileSource& file) {
    PackageEnd result;
    result.table = ReadCertificateTable(file);
    const CertificateTable& table = result.table;
    const uint64_t size = file.Size();
    if (table.offset == 0 && table.size == 0) {
        result.end = size;
        return result;
    }
    if (table.offset == 0 || table.size == 0 || uint64_t{table.offset} + table.size != size) {
        result.signing = FileSigning::Misplaced;
        return result;
    }
    result.signing = FileSigning::Signed;
    result.end = table.offset;

    uint8_t before[kTrailerSize + kMaxSignaturePadding];
    const uint32_t count = table.offset < sizeof before ? table.offset : static_cast<uint32_t>(sizeof before);
    if (!file.ReadAt(table.offset - count, before, count)) return result;
    for (uint32_t padding = 0; padding <= kMaxSignaturePadding && padding + kTrailerSize <= count; ++padding) {
        if (padding > 0 && before[count - padding] != 0) break;  // padding is zeros only
        if (memcmp(before + count - padding - kTrailerSize, kTrailerMagic, sizeof kTrailerMagic) == 0) {
            result.end = table.offset - padding;
            result.padding = padding;
            break;
        }
    }
    return result;
}

#include "FolderArchive.h"

#include <cstring>

#include "LittleEndian.h"

namespace {

uint8_t Fold(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

bool SameFolded(const uint8_t* a, const char* b, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (Fold(a[i]) != Fold(static_cast<uint8_t>(b[i]))) return false;
    return true;
}

// Bytes of the UTF-8 sequence at text, 0 when it is not one: no overlong
// forms, no surrogates, nothing past U+10FFFF.
[[gnu::noinline]] size_t SequenceLength(const uint8_t* text, size_t left) {
    uint8_t c = text[0];
    if (c < 0x80) return 1;
    size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length == 0 || length > left) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((text[i] & 0xC0) != 0x80) return 0;
    uint8_t second = text[1];
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second >= 0xA0) || (c == 0xF0 && second < 0x90) ||
        (c == 0xF4 && second >= 0x90))
        return 0;
    return length;
}

// The names Windows opens as devices in any folder, whatever the extension.
[[gnu::noinline]] bool IsDeviceName(const uint8_t* part, size_t length) {
    size_t base = 0;
    while (base < length && part[base] != '.') ++base;
    while (base > 0 && part[base - 1] == ' ') --base;  // "CON .txt" is the device too
    // Each name with its length in front.
    static const char kDevices[] = "\3CON\3PRN\3AUX\3NUL\6CONIN$\7CONOUT$";
    for (const char* name = kDevices; *name; name += 1 + *name)
        if (static_cast<size_t>(*name) == base && SameFolded(part, name + 1, base)) return true;
    if (base < 4 || !(SameFolded(part, "COM", 3) || SameFolded(part, "LPT", 3))) return false;
    // COM0 to COM9, and the superscript digits 1, 2, 3 Windows takes as well.
    if (base == 4) return part[3] >= '0' && part[3] <= '9';
    return base == 5 && part[3] == 0xC2 && (part[4] == 0xB9 || part[4] == 0xB2 || part[4] == 0xB3);
}

int CheckPart(const uint8_t* part, size_t length) {
    if (length == 0) return NameEmptyPart;
    if ((length == 1 && part[0] == '.') || (length == 2 && part[0] == '.' && part[1] == '.')) return NameDotPart;
    if (part[length - 1] == '.' || part[length - 1] == ' ') return NameEndsInDotOrBlank;
    if (IsDeviceName(part, length)) return NameReservedDevice;
    return FolderOk;
}

int CheckCharacter(uint8_t c) {
    if (c < 0x20 || c == 0x7F) return NameControlCharacter;
    if (c == '\\') return NameBackslash;
    if (c == ':') return NameColon;
    if (strchr("*?\"<>|", c)) return NameForbiddenCharacter;
    return FolderOk;
}

// A name without a directory's trailing '/', as entries are compared.
size_t KeyLength(const FolderEntry& entry) { return entry.nameLength - (entry.isDirectory ? 1u : 0u); }

int CompareFolded(const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength) {
    size_t n = aLength < bLength ? aLength : bLength;
    for (size_t i = 0; i < n; ++i)
        if (Fold(a[i]) != Fold(b[i])) return Fold(a[i]) < Fold(b[i]) ? -1 : 1;
    return aLength == bLength ? 0 : aLength < bLength ? -1 : 1;
}

// A heap sort of indices: no recursion, no allocation, one copy of the code.
template <typename Less>
void SortIndices(uint32_t* order, uint32_t count, Less less) {
    auto sift = [&](uint32_t root, uint32_t end) {
        for (;;) {
            uint32_t child = 2 * root + 1;
            if (child >= end) return;
            if (child + 1 < end && less(order[child], order[child + 1])) ++child;
            if (!less(order[root], order[child])) return;
            uint32_t keep = order[root];
            order[root] = order[child];
            order[child] = keep;
            root = child;
        }
    };
    for (uint32_t i = count / 2; i-- > 0;) sift(i, count);
    for (uint32_t end = count; end > 1; --end) {
        uint32_t keep = order[0];
        order[0] = order[end - 1];
        order[end - 1] = keep;
        sift(0, end - 1);
    }
}

// The entry (in name order) whose name equals key without regard to case;
// count when none does.
uint32_t FindFolded(const uint8_t* names, const FolderEntry* entries, const uint32_t* order, uint32_t count,
                    const uint8_t* key, size_t keyLength) {
    uint32_t low = 0, high = count;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        const FolderEntry& entry = entries[order[middle]];
        int c = CompareFolded(names + entry.nameOffset, KeyLength(entry), key, keyLength);
        if (c == 0) return order[middle];
        if (c < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return count;
}

// The main program's name with its extension replaced by ".cfg": the
// parameter file the saver writes beside it.
size_t ParameterFileName(const char* mainPath, size_t mainLength, uint8_t* out) {
    size_t end = mainLength;
    for (size_t i = mainLength; i-- > 0 && mainPath[i] != '/';)
        if (mainPath[i] == '.') {
            end = i;
            break;
        }
    static constexpr uint8_t kExtension[] = {'.', 'c', 'f', 'g'};  // bytes of a name, not a C string
    memcpy(out, mainPath, end);
    memcpy(out + end, kExtension, sizeof kExtension);
    return end + sizeof kExtension;
}

// One copy of each read, called for every field, keeps the runtime small.
[[gnu::noinline]] uint16_t Read16(const uint8_t* p) { return le::Read16(p); }
[[gnu::noinline]] uint32_t Read32(const uint8_t* p) { return le::Read32(p); }

// Filled on first use: the table costs the runtime's file no bytes.
// crcTable[0] is the byte-wise table; crcTable[t] gives a byte's share of
// the CRC t bytes further on, so that eight bytes fold in at once.
uint32_t crcTable[8][256];

void FillCrcTable() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crcTable[0][i] = c;
    }
    for (int t = 1; t < 8; ++t)
        for (uint32_t i = 0; i < 256; ++i)
            crcTable[t][i] = (crcTable[t - 1][i] >> 8) ^ crcTable[0][crcTable[t - 1][i] & 0xFF];
}

}  // namespace

const char* FolderProblemText(int problem) {
    switch (problem) {
    case FolderOk: return "it is fine";
    case NameEmpty: return "its name is empty";
    case NameTooLong: return "its path is longer than 160 UTF-16 characters, more than the saver can write";
    case NameNotUtf8: return "its name is not UTF-8";
    case NameAbsolute: return "its path is absolute";
    case NameBackslash: return "its name holds a backslash (paths use '/')";
    case NameColon: return "its name holds ':' (a drive letter or an alternate data stream)";
    case NameDotPart: return "its path holds a \".\" or \"..\" part";
    case NameEmptyPart: return "its path holds an empty part (\"//\")";
    case NameReservedDevice: return "a part of its path is a device name of Windows (CON, NUL, COM1, ...)";
    case NameEndsInDotOrBlank: return "a part of its path ends in a dot or a blank, which Windows drops";
    case NameForbiddenCharacter: return "its name holds a character Windows refuses in names (*?\"<>|)";
    case NameControlCharacter: return "its name holds a control character";
    case NameDuplicate: return "another entry has the same name but for case, which Windows takes for one";
    case NameUnderFile: return "it lies below an entry that is a file";
    case NameParameterFile: return "the saver writes the main program's parameter file (.cfg) there";
    case ArchiveNoEnd: return "the program part does not end in a ZIP end record";
    case ArchiveEndRecord: return "the ZIP end record does not describe one archive that ends the program part";
    case ArchiveTooManyEntries: return "the archive holds more than 16384 entries";
    case ArchiveCentralDirectory: return "the ZIP central directory is damaged";
    case ArchiveEntryHeader: return "its central header is damaged";
    case ArchiveUnsupported:
        return "it is compressed, encrypted, split, has a data descriptor or is a link (only stored entries are read)";
    case ArchiveLocalHeader: return "its local header does not match its central header";
    case ArchiveOutside: return "its data lies outside the archive's entries";
    case ArchiveOverlap: return "its data overlaps another entry";
    case ArchiveNoMain: return "the archive does not name its main program";
    case ArchiveMainNotFile: return "the main program it names is not one of its files";
    case ArchiveRead: return "the archive cannot be read";
    default: return "it is damaged";
    }
}

[[gnu::noinline]] int CheckEntryName(const char* name, size_t length, bool* isDirectory) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(name);
    bool directory = length > 0 && bytes[length - 1] == '/';
    *isDirectory = directory;
    if (directory) --length;
    if (length == 0) return NameEmpty;
    if (bytes[0] == '/') return NameAbsolute;
    // UTF-16 units, as Windows counts a path's length: 160 of them take at
    // most kMaxEntryNameBytes (3 bytes a unit), which the readers rely on.
    size_t units = 0;
    for (size_t i = 0; i < length;) {
        size_t n = SequenceLength(bytes + i, length - i);
        if (n == 0) return NameNotUtf8;
        if (n == 1)
            if (int problem = CheckCharacter(bytes[i])) return problem;
        units += n == 4 ? 2 : 1;
        i += n;
    }
    if (units > kMaxEntryPathUnits) return NameTooLong;
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && bytes[i] != '/') continue;
        if (int problem = CheckPart(bytes + start, i - start)) return problem;
        start = i + 1;
    }
    return FolderOk;
}

int CheckFolderEntries(const uint8_t* names, FolderEntry* entries, uint32_t count, const char* mainPath,
                       size_t mainLength, uint32_t* order, uint32_t* bad) {
    *bad = 0;
    for (uint32_t i = 0; i < count; ++i) {
        bool directory = false;
        *bad = i;
        int problem = CheckEntryName(reinterpret_cast<const char*>(names + entries[i].nameOffset),
                                     entries[i].nameLength, &directory);
        if (problem) return problem;
        entries[i].isDirectory = directory;
        entries[i].isMain = 0;
        order[i] = i;
    }
    SortIndices(order, count, [&](uint32_t a, uint32_t b) {
        return CompareFolded(names + entries[a].nameOffset, KeyLength(entries[a]), names + entries[b].nameOffset,
                             KeyLength(entries[b])) < 0;
    });
    for (uint32_t i = 1; i < count; ++i) {
        const FolderEntry& a = entries[order[i - 1]];
        const FolderEntry& b = entries[order[i]];
        if (CompareFolded(names + a.nameOffset, KeyLength(a), names + b.nameOffset, KeyLength(b)) == 0) {
            *bad = order[i];
            return NameDuplicate;
        }
    }
    // Every folder a path passes through must not be a file of the archive.
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* name = names + entries[i].nameOffset;
        for (size_t at = 0; at < KeyLength(entries[i]); ++at) {
            if (name[at] != '/') continue;
            uint32_t found = FindFolded(names, entries, order, count, name, at);
            if (found < count && !entries[found].isDirectory) {
                *bad = i;
                return NameUnderFile;
            }
        }
    }
    *bad = count;
    bool mainIsDirectory = false;
    if (mainLength == 0) return ArchiveNoMain;
    if (CheckEntryName(mainPath, mainLength, &mainIsDirectory) || mainIsDirectory) return ArchiveMainNotFile;
    uint8_t parameterFile[kMaxEntryNameBytes + 4];
    size_t parameterLength = ParameterFileName(mainPath, mainLength, parameterFile);
    uint32_t clash = FindFolded(names, entries, order, count, parameterFile, parameterLength);
    if (clash < count) {
        *bad = clash;
        return NameParameterFile;
    }
    uint32_t main = FindFolded(names, entries, order, count, reinterpret_cast<const uint8_t*>(mainPath), mainLength);
    if (main == count || entries[main].isDirectory || entries[main].nameLength != mainLength ||
        memcmp(names + entries[main].nameOffset, mainPath, mainLength) != 0)
        return ArchiveMainNotFile;
    entries[main].isMain = 1;
    return FolderOk;
}

[[gnu::noinline]] int ReadFolderEnd(ArchiveSource& source, uint32_t partSize, FolderEnd& end) {
    end = FolderEnd{};
    uint8_t tail[zip::kEndRecordSize + kMaxEntryNameBytes];
    uint32_t tailSize = partSize < sizeof tail ? partSize : static_cast<uint32_t>(sizeof tail);
    if (tailSize < zip::kEndRecordSize) return ArchiveNoEnd;
    if (!source.ReadAt(partSize - tailSize, tail, tailSize)) return ArchiveRead;
    // The record whose comment ends the part; the comment is a valid name,
    // which holds no control characters, so no signature inside it.
    uint32_t at = tailSize - zip::kEndRecordSize + 1;
    for (;;) {
        if (at-- == 0) return ArchiveNoEnd;
        if (Read32(tail + at) == zip::kEndSignature && at + zip::kEndRecordSize + Read16(tail + at + 20) == tailSize)
            break;
    }
    const uint8_t* record = tail + at;
    end.endOffset = partSize - tailSize + at;
    uint16_t total = Read16(record + 10);
    end.centralSize = Read32(record + 12);
    end.centralOffset = Read32(record + 16);
    end.entryCount = total;
    end.mainLength = Read16(record + 20);
    // One disk, which holds every entry.
    if (Read32(record + 4) != 0 || Read16(record + 8) != total) return ArchiveEndRecord;
    if (total > kMaxFolderEntries || end.centralSize > kMaxCentralDirectoryBytes) return ArchiveTooManyEntries;
    // The central directory lies right before the end record: no gap, no overlap.
    if (static_cast<uint64_t>(end.centralOffset) + end.centralSize != end.endOffset) return ArchiveEndRecord;
    if (total == 0 || end.centralSize < static_cast<uint64_t>(total) * zip::kCentralHeaderSize)
        return ArchiveCentralDirectory;
    if (end.mainLength == 0) return ArchiveNoMain;
    memcpy(end.mainPath, record + zip::kEndRecordSize, end.mainLength);
    end.mainPath[end.mainLength] = '\0';
    return FolderOk;
}

namespace {

// The Unix file type an archiver made on Unix keeps in the external attributes.
bool IsLinkOrDevice(uint16_t madeBy, uint32_t external) {
    if ((madeBy >> 8) != 3) return false;
    uint32_t type = (external >> 16) & 0xF000;
    return type != 0 && type != 0x8000 && type != 0x4000;
}

[[gnu::noinline]] int ReadLocalHeader(ArchiveSource& source, const FolderArchive& archive, const uint8_t* central,
                                      FolderEntry& entry) {
    uint8_t header[zip::kLocalHeaderSize + kMaxEntryNameBytes + 1];
    // In 32 bits without overflow: each step is checked against what is left.
    const uint32_t limit = archive.end.centralOffset;
    const uint32_t headerSize = zip::kLocalHeaderSize + entry.nameLength;
    if (entry.headerOffset > limit || limit - entry.headerOffset < headerSize) return ArchiveOutside;
    if (!source.ReadAt(entry.headerOffset, header, headerSize)) return ArchiveRead;
    // Flags, method, time, date, CRC, both sizes and the name's length lie in
    // the same order in both headers: the local ones must be the central's.
    if (Read32(header) != zip::kLocalSignature || memcmp(header + 6, central + 8, 22) != 0 ||
        memcmp(header + zip::kLocalHeaderSize, archive.central + entry.nameOffset, entry.nameLength) != 0)
        return ArchiveLocalHeader;
    uint32_t nameEnd = entry.headerOffset + headerSize, extra = Read16(header + 28);
    if (limit - nameEnd < extra || limit - nameEnd - extra < entry.size) return ArchiveOutside;
    entry.dataOffset = nameEnd + extra;
    return FolderOk;
}

[[gnu::noinline]] int ReadCentralEntry(ArchiveSource& source, FolderArchive& archive, uint32_t& at,
                                       FolderEntry& entry) {
    const uint32_t size = archive.end.centralSize;
    if (size - at < zip::kCentralHeaderSize) return ArchiveCentralDirectory;
    const uint8_t* p = archive.central + at;
    if (Read32(p) != zip::kCentralSignature) return ArchiveCentralDirectory;
    uint16_t flags = Read16(p + 8);
    entry.crc = Read32(p + 16);
    entry.size = Read32(p + 24);
    const uint16_t nameLength = Read16(p + 28);
    uint32_t variable = static_cast<uint32_t>(nameLength) + Read16(p + 30) + Read16(p + 32);
    if (size - at - zip::kCentralHeaderSize < variable) return ArchiveCentralDirectory;
    // The name is the entry's only once it lies inside the directory.
    entry.nameLength = nameLength;
    entry.nameOffset = at + zip::kCentralHeaderSize;
    entry.headerOffset = Read32(p + 42);
    at += zip::kCentralHeaderSize + variable;
    // ZIP64 and later methods show as sizes or flags refused here.
    if ((flags & ~zip::kUtf8Names) != 0 || Read16(p + 10) != 0 || Read32(p + 20) != entry.size || Read16(p + 34) != 0 ||
        IsLinkOrDevice(Read16(p + 4), Read32(p + 38)))
        return ArchiveUnsupported;
    bool directory = false;
    if (int problem = CheckEntryName(reinterpret_cast<const char*>(archive.central + entry.nameOffset),
                                     entry.nameLength, &directory))
        return problem;
    if (directory && entry.size != 0) return ArchiveEntryHeader;
    entry.isDirectory = directory;
    return ReadLocalHeader(source, archive, p, entry);
}

}  // namespace

[[gnu::noinline]] int ReadFolderArchive(ArchiveSource& source, FolderArchive& archive) {
    const FolderEnd& end = archive.end;
    archive.badEntry = end.entryCount;
    if (!source.ReadAt(end.centralOffset, archive.central, end.centralSize)) return ArchiveRead;
    uint32_t at = 0;
    for (uint32_t i = 0; i < end.entryCount; ++i) {
        archive.badEntry = i;
        // The caller's memory is unset: a failure's text names the entry at
        // fault only by what was read of it.
        archive.entries[i].isMain = 0;
        archive.entries[i].nameLength = 0;
        if (int problem = ReadCentralEntry(source, archive, at, archive.entries[i])) return problem;
        // Entries lie one after the other in the order the directory lists
        // them (as archivers write them): an entry that starts before the
        // last one ended overlaps it, or lies about where it is.
        if (i > 0) {
            const FolderEntry& before = archive.entries[i - 1];
            if (before.dataOffset + before.size > archive.entries[i].headerOffset)  // both below centralOffset
                return ArchiveOverlap;
        }
    }
    archive.badEntry = end.entryCount;
    if (at != end.centralSize) return ArchiveCentralDirectory;  // more than the count says

    // The main program is one of the files by name, byte for byte (so its
    // name passed the checks too).
    FolderEntry* entries = archive.entries;
    for (uint32_t i = 0; i < end.entryCount; ++i)
        if (!entries[i].isDirectory && entries[i].nameLength == end.mainLength &&
            memcmp(archive.central + entries[i].nameOffset, end.mainPath, end.mainLength) == 0) {
            entries[i].isMain = 1;
            archive.mainIndex = i;
            return FolderOk;
        }
    return ArchiveMainNotFile;
}

// Eight bytes a step: the byte-wise table alone held a folder's extraction
// to a third of a plain copy's speed.
uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
    if (crcTable[0][1] == 0) FillCrcTable();
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint32_t(&t)[8][256] = crcTable;
    crc = ~crc;
    for (; size >= 8; size -= 8, bytes += 8) {
        uint32_t low = crc ^ le::Read32(bytes), high = le::Read32(bytes + 4);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
              t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; size > 0; --size, ++bytes) crc = t[0][(crc ^ *bytes) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

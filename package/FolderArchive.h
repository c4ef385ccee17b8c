#pragma once
// A hosted program that comes as a folder: the program part of the package is
// a ZIP archive of stored (uncompressed) entries with UTF-8 names, forward
// slashes, no data descriptors, no ZIP64 and no encryption; the comment of
// its end record names the program to start. Portable: the runtime and the
// packer read and check an archive here with the same rules, so that what
// the packer accepts the runtime extracts, and a hand-made archive the
// runtime refuses before anything is written.
//
// An archive is hostile input. Every entry's name must be one Windows can
// create safely inside one folder, its local header must agree with its
// central one, its data must lie inside the program part, before the
// central directory, and apart from every other entry's.
#include <cstddef>
#include <cstdint>

// A relative path holds at most this many UTF-16 units. The runtime writes
// paths of up to 259 characters (MAX_PATH less its terminator): this leaves
// 99 for the temp folder, the folder's own name (the display name, "-99"
// at most) and the backslashes between them.
constexpr size_t kMaxEntryPathUnits = 160;
constexpr size_t kMaxEntryNameBytes = 3 * kMaxEntryPathUnits;  // UTF-8 of 160 units
constexpr uint32_t kMaxFolderEntries = 16384;
constexpr uint32_t kMaxCentralDirectoryBytes = kMaxFolderEntries * (46 + 64);

namespace zip {
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kLocalHeaderSize = 30;
constexpr uint32_t kCentralHeaderSize = 46;
constexpr uint32_t kEndRecordSize = 22;
constexpr uint16_t kUtf8Names = 0x0800;  // general purpose bit 11
constexpr uint16_t kVersionNeeded = 20;  // 2.0: folders; what we write and read
}  // namespace zip

// Why a name (or an archive) is refused; 0 when it is fine.
enum FolderProblem : int {
    FolderOk = 0,
    NameEmpty,
    NameTooLong,
    NameNotUtf8,
    NameAbsolute,
    NameBackslash,
    NameColon,
    NameDotPart,
    NameEmptyPart,
    NameReservedDevice,
    NameEndsInDotOrBlank,
    NameForbiddenCharacter,
    NameControlCharacter,
    NameDuplicate,
    NameUnderFile,
    NameParameterFile,
    ArchiveNoEnd,
    ArchiveEndRecord,
    ArchiveTooManyEntries,
    ArchiveCentralDirectory,
    ArchiveEntryHeader,
    ArchiveUnsupported,
    ArchiveLocalHeader,
    ArchiveOutside,
    ArchiveOverlap,
    ArchiveNoMain,
    ArchiveMainNotFile,
    ArchiveRead,
};
// One short sentence, such as "its name holds \"..\"".
const char* FolderProblemText(int problem);

// Checks one entry's name: length bytes, not terminated. A directory entry's
// name ends in '/' (*isDirectory tells). Refused: a name that is not UTF-8
// or too long, an absolute path, a backslash, ':' (drive letters, alternate
// data streams), an empty, "." or ".." part, a reserved device name (CON,
// PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, with or without an
// extension), a part ending in a dot or blank, control characters and
// "*?\"<>|".
int CheckEntryName(const char* name, size_t length, bool* isDirectory);

// Reads the program part: offsets count from its first byte.
class ArchiveSource {
public:
    virtual bool ReadAt(uint32_t offset, void* buffer, uint32_t count) = 0;

protected:
    ~ArchiveSource() = default;
};

// The end record of the archive, at the very end of the program part.
struct FolderEnd {
    uint32_t entryCount = 0;
    uint32_t centralOffset = 0;
    uint32_t centralSize = 0;
    uint32_t endOffset = 0;  // of the end record itself
    uint16_t mainLength = 0;
    char mainPath[kMaxEntryNameBytes + 1] = "";  // the program to start, terminated
};

struct FolderEntry {
    uint32_t nameOffset = 0;  // into the central directory's bytes
    uint16_t nameLength = 0;  // with a directory's trailing '/'
    uint8_t isDirectory = 0;
    uint8_t isMain = 0;
    uint32_t headerOffset = 0;  // the local header
    uint32_t dataOffset = 0;
    uint32_t size = 0;
    uint32_t crc = 0;
};

// Finds and checks the end record of a program part of partSize bytes.
int ReadFolderEnd(ArchiveSource& source, uint32_t partSize, FolderEnd& end);

// The archive once checked. The caller gives the memory, sized from the end
// record: central (centralSize bytes) and entries (entryCount).
struct FolderArchive {
    FolderEnd end;
    uint8_t* central = nullptr;
    FolderEntry* entries = nullptr;
    uint32_t mainIndex = 0;
    uint32_t badEntry = 0;  // the entry a problem names, when it names one
};

// Reads the central directory into archive.central and checks every entry:
// its name (CheckEntryName), its central header against its local one, its
// data inside the archive and after the entry before it (entries lie one
// after the other in the directory's order, as archivers write them); and
// that the main program is one of the files. FolderOk or the first problem
// (archive.badEntry names the entry where one is to blame). The rules on
// the names as a set are CheckFolderEntries': the runtime, which writes
// every file new into a new folder, meets a collision as a file that
// cannot be created.
int ReadFolderArchive(ArchiveSource& source, FolderArchive& archive);

// The rules on the entries as a set, shared with the packer before it
// writes: every name by itself (CheckEntryName), no two names that Windows
// takes for one (letters compared without case), no entry below one that is
// a file, none where the saver writes the main program's parameter file
// (its name with ".cfg"), and the main program one of the files (isMain is
// set on it). names holds each entry's name at its nameOffset; order is
// scratch of count entries. *bad names the entry a problem is about.
int CheckFolderEntries(const uint8_t* names, FolderEntry* entries, uint32_t count, const char* mainPath,
                       size_t mainLength, uint32_t* order, uint32_t* bad);

// CRC-32 of ZIP (the reflected polynomial 0xEDB88320), continued from crc.
uint32_t Crc32(uint32_t crc, const void* data, size_t size);

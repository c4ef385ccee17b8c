#pragma once
// Where a package ends in a saver file, signed or not. Signing (signtool,
// osslsigncode) pads the file with zeros to a multiple of 8 and appends a
// certificate table, whose file offset and size the PE optional header's
// Security directory entry records. The signature covers everything but the
// checksum, that entry and the table, so a package right before the table is
// covered by it; bytes after the table are not, and a file with any is taken
// to hold no package. Portable: the runtime and the packer read it here alike.
#include <cstdint>

// The file read at byte offsets: the runtime's own file, or one the packer reads.
class FileSource {
public:
    virtual uint64_t Size() = 0;
    // False unless all count bytes could be read.
    virtual bool ReadAt(uint64_t offset, void* buffer, uint32_t count) = 0;

protected:
    ~FileSource() = default;
};

// Signing pads to the table's alignment with at most this many zero bytes.
constexpr uint32_t kMaxSignaturePadding = 7;
constexpr uint32_t kSecurityEntrySize = 8;  // offset and size, 32 bits each

struct CertificateTable {
    // File offset of the Security directory entry; 0 when the file is no PE
    // image or its optional header has no such entry.
    uint64_t entryOffset = 0;
    uint64_t checksumOffset = 0;    // the optional header's CheckSum, which signing rewrites
    uint32_t offset = 0, size = 0;  // as the entry records them; both 0 when unsigned
};

enum class FileSigning {
    Unsigned,   // no Security entry, or an empty one
    Signed,     // a table ends the file
    Misplaced,  // the entry names a table that does not end the file: no package
};

struct PackageEnd {
    FileSigning signing = FileSigning::Unsigned;
    // Where a package's trailer ends: the file's size; for a signed file the
    // table's offset less the zero padding before it (none when no trailer
    // ends there); 0 when Misplaced.
    uint64_t end = 0;
    uint32_t padding = 0;
    CertificateTable table;
};

// Reads the Security directory entry of a PE32 or PE32+ image.
CertificateTable ReadCertificateTable(FileSource& file);
// The padding is taken as the fewest zero bytes (0 to 7) before the table
// after which the trailer's magic stands 492 bytes before the end.
PackageEnd LocatePackageEnd(FileSource& file);

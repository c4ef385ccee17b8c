#pragma once
// A folder program as the package carries it: a ZIP archive of stored
// entries (package/FolderArchive.h) that any archiver opens, written from a
// folder on disk and read back, with every rule the runtime applies.
// Failures throw PackError.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class OutputFile;

struct FolderFile {
    std::string name;    // relative, UTF-8, '/' between parts; a folder's ends in '/'
    std::string source;  // its path on disk (empty when read from a package)
    uint64_t size = 0;
    uint32_t crc = 0;
    uint32_t dataOffset = 0;  // in the program part, when read from a package
};

struct FolderListing {
    std::string main;  // the program to start, relative
    std::vector<FolderFile> items;
};

// Every file and folder below dir, in name order, checked: no links or other
// files that are not regular, every name one Windows can create safely and
// the runtime can write, no two names Windows takes for one, main one of
// the files. main may use '\' or '/'.
FolderListing ListFolder(const std::string& dir, const std::string& main);
// The archive's size in bytes, as WriteFolderZip writes it.
uint64_t FolderZipSize(const FolderListing& folder);
// Writes the archive, reading each file once for its CRC and once more while
// copying it (a file that changed between is refused). wrote is told the
// bytes of each block written, and 0 for each block read for its CRC.
void WriteFolderZip(OutputFile& out, const FolderListing& folder,
                    const std::function<void(uint64_t bytes)>& wrote = {});

// Reads and checks the folder archive of a package's program part; the
// message names the entry at fault and why.
FolderListing ReadFolderZip(const std::string& file, uint64_t partOffset, uint64_t partSize);
// Writes the folder back under dir (which must not exist yet), byte for byte.
void UnpackFolderZip(const std::string& file, uint64_t partOffset, const FolderListing& folder, const std::string& dir);

#include "FolderZip.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "FolderArchive.h"
#include "LittleEndian.h"
#include "NameCase.h"
#include "OutputFile.h"
#include "PackError.h"
#include "Texts.h"
#include "Unicode.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

// 1980-01-01 00:00, the first date ZIP holds: the same folder packs to the same bytes.
constexpr uint16_t kDosTime = 0, kDosDate = (0 << 9) | (1 << 5) | 1;

[[noreturn]] void Invalid(const std::string& message) { throw PackError(ExitInvalid, message); }

std::string Shown(const std::string& name) { return "\"" + ShownText(name) + "\""; }

#ifdef _WIN32
// A junction or symbolic link, which the library may take for its target.
bool IsReparsePoint(const fs::path& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}
#else
bool IsReparsePoint(const fs::path&) { return false; }
#endif

// Where the saver writes what is its own beside the program: the main
// program's parameter file (its name with ".cfg"), and at the top the mark
// of a folder it made.
std::vector<std::string> SaversNames(const std::string& main) {
    size_t slash = main.rfind('/'), dot = main.rfind('.');
    size_t stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : main.size();
    return {main.substr(0, stem) + ".cfg", ".scrkit-folder"};
}

// Names Windows takes for one, as the file system compares them (every
// letter without case, and the short 8.3 names it makes), which the
// runtime meets as a file it cannot create new: both entries are named.
void CheckNamesAsWindowsDoes(const FolderListing& folder, const std::string& where) {
    std::vector<std::string> names;
    for (const FolderFile& item : folder.items) names.push_back(item.name);
    if (auto clash = name_case::FindCollision(names)) {
        const char* why = clash->kind == name_case::Clash::SameName ? FolderProblemText(NameDuplicate)
                          : clash->kind == name_case::Clash::UnderFile
                              ? FolderProblemText(NameUnderFile)
                              : "Windows may give the other entry that name as its short 8.3 name";
        Invalid(where + Shown(names[clash->second]) + " (and " + Shown(names[clash->first]) +
                ") cannot be packed: " + why);
    }
    std::vector<std::u16string> savers;
    for (const std::string& saver : SaversNames(folder.main)) savers.push_back(name_case::Folded(saver));
    for (size_t i = 0; i < names.size(); ++i) {
        const std::u16string name = name_case::Folded(names[i]);
        for (size_t k = 0; k < savers.size(); ++k)
            if (name == savers[k])
                Invalid(where + Shown(names[i]) + " cannot be packed: " +
                        (k == 0 ? FolderProblemText(NameParameterFile) : "the saver marks the folder it makes there"));
    }
}

// The rules the runtime applies to the entries as a set.
void CheckSet(const FolderListing& folder, const std::string& where) {
    std::string names;
    std::vector<FolderEntry> entries(folder.items.size());
    for (size_t i = 0; i < folder.items.size(); ++i) {
        entries[i].nameOffset = static_cast<uint32_t>(names.size());
        entries[i].nameLength = static_cast<uint16_t>(std::min<size_t>(folder.items[i].name.size(), 0xFFFF));
        names += folder.items[i].name;
    }
    std::vector<uint32_t> order(entries.size());
    uint32_t bad = 0;
    int problem = CheckFolderEntries(reinterpret_cast<const uint8_t*>(names.data()), entries.data(),
                                     static_cast<uint32_t>(entries.size()), folder.main.data(), folder.main.size(),
                                     order.data(), &bad);
    auto refuse = [&] {
        if (bad < folder.items.size())
            Invalid(where + Shown(folder.items[bad].name) + " cannot be packed: " + FolderProblemText(problem));
        Invalid(where + "main program " + Shown(folder.main) + ": " + FolderProblemText(problem));
    };
    // Each name by itself first; then the set as Windows sees it, which
    // names both entries of a pair; then what else the archive's rules find.
    if (problem != FolderOk && problem != NameDuplicate && problem != NameUnderFile && problem != NameParameterFile)
        refuse();
    CheckNamesAsWindowsDoes(folder, where);
    if (problem != FolderOk) refuse();
}

void Append16(std::string& bytes, uint32_t value) { le::Append16(bytes, value); }

// The fields the local and the central header of an entry share, from the
// version needed to extract through the extra field's length.
void AppendEntryFields(std::string& h, const FolderFile& item) {
    Append16(h, zip::kVersionNeeded);
    Append16(h, zip::kUtf8Names);
    Append16(h, 0);  // stored
    Append16(h, kDosTime);
    Append16(h, kDosDate);
    le::Append32(h, item.crc);
    le::Append32(h, static_cast<uint32_t>(item.size));
    le::Append32(h, static_cast<uint32_t>(item.size));
    Append16(h, static_cast<uint32_t>(item.name.size()));
    Append16(h, 0);  // no extra field
}

std::string LocalHeader(const FolderFile& item) {
    std::string h;
    le::Append32(h, zip::kLocalSignature);
    AppendEntryFields(h, item);
    return h + item.name;
}

std::string CentralHeader(const FolderFile& item, uint32_t localOffset) {
    bool folder = !item.name.empty() && item.name.back() == '/';
    std::string h;
    le::Append32(h, zip::kCentralSignature);
    Append16(h, zip::kVersionNeeded);  // made by: MS-DOS attributes
    AppendEntryFields(h, item);
    Append16(h, 0);                         // comment
    Append16(h, 0);                         // disk
    Append16(h, 0);                         // internal attributes
    le::Append32(h, folder ? 0x10 : 0x20);  // FILE_ATTRIBUTE_DIRECTORY or _ARCHIVE
    le::Append32(h, localOffset);
    return h + item.name;
}

uint32_t FileCrc(const std::string& path, uint64_t size, const std::function<void(uint64_t)>& wrote) {
    uint32_t crc = 0;
    ReadBlocks(path, 0, size, [&](const char* data, size_t n) {
        crc = Crc32(crc, data, n);
        if (wrote) wrote(0);
    });
    return crc;
}

class FileSource : public ArchiveSource {
public:
    FileSource(const std::string& file, uint64_t base) : in_(utf8::ToPath(file), std::ios::binary), base_(base) {}
    bool ReadAt(uint32_t offset, void* buffer, uint32_t count) override {
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(base_ + offset));
        return in_.read(static_cast<char*>(buffer), count) && static_cast<uint32_t>(in_.gcount()) == count;
    }
    bool ok() const { return static_cast<bool>(in_); }

private:
    std::ifstream in_;
    uint64_t base_;
};

}  // namespace

FolderListing ListFolder(const std::string& dir, const std::string& main) {
    FolderListing folder;
    folder.main = main;
    std::replace(folder.main.begin(), folder.main.end(), '\\', '/');
    std::error_code error;
    const fs::path root = utf8::ToPath(dir);
    if (!fs::is_directory(root, error)) throw PackError(ExitIo, "cannot read " + dir + ": no such folder");
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error), end;
    if (error) throw PackError(ExitIo, "cannot read " + dir + ": " + error.message());
    for (; it != end; it.increment(error)) {
        if (error) throw PackError(ExitIo, "cannot read " + dir + ": " + error.message());
        const fs::path& path = it->path();
        FolderFile item;
        item.name = utf8::FromPath(path.lexically_relative(root));
#ifdef _WIN32
        std::replace(item.name.begin(), item.name.end(), '\\', '/');  // ZIP names use '/'
#endif
        item.source = utf8::FromPath(path);
        fs::file_status status = fs::symlink_status(path, error);
        if (error) throw PackError(ExitIo, "cannot read " + ShownText(item.source) + ": " + error.message());
        if (fs::is_symlink(status) || IsReparsePoint(path)) {
            it.disable_recursion_pending();
            Invalid(dir + ": " + Shown(item.name) + " is a symbolic link or junction; the saver packs files only");
        }
        if (fs::is_directory(status)) {
            item.name += '/';
        } else if (fs::is_regular_file(status)) {
            item.size = fs::file_size(path, error);
            if (error) throw PackError(ExitIo, "cannot read " + ShownText(item.source) + ": " + error.message());
            if (item.size > 0xFFFFFFFFu) Invalid(dir + ": " + Shown(item.name) + " is larger than 4 GB");
        } else {
            Invalid(dir + ": " + Shown(item.name) + " is not a regular file (a device, pipe or socket)");
        }
        bool isDirectory = false;
        if (int problem = CheckEntryName(item.name.data(), item.name.size(), &isDirectory))
            Invalid(dir + ": " + Shown(item.name) + " cannot be packed: " + FolderProblemText(problem));
        folder.items.push_back(std::move(item));
        if (folder.items.size() > kMaxFolderEntries)
            Invalid(dir + " holds more than " + std::to_string(kMaxFolderEntries) + " files and folders");
    }
    std::sort(folder.items.begin(), folder.items.end(),
              [](const FolderFile& a, const FolderFile& b) { return a.name < b.name; });
    if (folder.items.empty()) Invalid(dir + " is empty");
    uint64_t central = 0;
    for (const FolderFile& item : folder.items) central += zip::kCentralHeaderSize + item.name.size();
    if (central > kMaxCentralDirectoryBytes) Invalid(dir + ": the names of its files are too long together");
    bool mainIsFolder = false;
    if (CheckEntryName(folder.main.data(), folder.main.size(), &mainIsFolder) != FolderOk || mainIsFolder)
        Invalid("--main " + Shown(folder.main) + " is not a path inside the folder");
    CheckSet(folder, dir + ": ");
    return folder;
}

uint64_t FolderZipSize(const FolderListing& folder) {
    uint64_t size = zip::kEndRecordSize + folder.main.size();
    for (const FolderFile& item : folder.items)
        size += zip::kLocalHeaderSize + zip::kCentralHeaderSize + 2 * item.name.size() + item.size;
    return size;
}

void WriteFolderZip(OutputFile& out, const FolderListing& folder, const std::function<void(uint64_t)>& wrote) {
    auto written = [&](uint64_t bytes) {
        if (wrote) wrote(bytes);
    };
    std::string central;
    uint64_t at = 0;
    for (FolderFile item : folder.items) {
        item.crc = item.size ? FileCrc(item.source, item.size, wrote) : 0;
        std::string header = LocalHeader(item);
        central += CentralHeader(item, static_cast<uint32_t>(at));
        out.Write(header);
        written(header.size());
        uint32_t copied = 0;
        if (item.size)
            ReadBlocks(item.source, 0, item.size, [&](const char* data, size_t n) {
                copied = Crc32(copied, data, n);
                out.Write(data, n);
                written(n);
            });
        if (copied != item.crc) Invalid(ShownText(item.source) + " changed while it was packed");
        at += header.size() + item.size;
    }
    std::string end;
    le::Append32(end, zip::kEndSignature);
    Append16(end, 0);
    Append16(end, 0);
    Append16(end, static_cast<uint32_t>(folder.items.size()));
    Append16(end, static_cast<uint32_t>(folder.items.size()));
    le::Append32(end, static_cast<uint32_t>(central.size()));
    le::Append32(end, static_cast<uint32_t>(at));
    Append16(end, static_cast<uint32_t>(folder.main.size()));
    out.Write(central);
    out.Write(end + folder.main);
    written(central.size() + end.size() + folder.main.size());
}

FolderListing ReadFolderZip(const std::string& file, uint64_t partOffset, uint64_t partSize) {
    FileSource source(file, partOffset);
    if (!source.ok()) throw PackError(ExitIo, "cannot open " + file);
    if (partSize > 0xFFFFFFFFu) Invalid("the program part is larger than 4 GB");
    FolderArchive archive;
    int problem = ReadFolderEnd(source, static_cast<uint32_t>(partSize), archive.end);
    if (problem) Invalid(std::string("the folder program: ") + FolderProblemText(problem));
    std::vector<uint8_t> central(archive.end.centralSize);
    std::vector<FolderEntry> entries(archive.end.entryCount);
    archive.central = central.data();
    archive.entries = entries.data();
    problem = ReadFolderArchive(source, archive);
    auto entryName = [&](uint32_t i) {
        const FolderEntry& e = entries[i];
        if (e.nameOffset + static_cast<uint64_t>(e.nameLength) > central.size()) return std::string("?");
        return std::string(reinterpret_cast<const char*>(central.data()) + e.nameOffset, e.nameLength);
    };
    if (problem) {
        if (archive.badEntry < entries.size())
            Invalid("the folder program's entry " + std::to_string(archive.badEntry + 1) + " " +
                    Shown(entryName(archive.badEntry)) + ": " + FolderProblemText(problem));
        Invalid(std::string("the folder program: ") + FolderProblemText(problem));
    }
    FolderListing folder;
    folder.main = archive.end.mainPath;
    for (uint32_t i = 0; i < entries.size(); ++i) {
        FolderFile item;
        item.name = entryName(i);
        item.size = entries[i].size;
        item.crc = entries[i].crc;
        item.dataOffset = entries[i].dataOffset;
        folder.items.push_back(std::move(item));
    }
    CheckSet(folder, "the folder program's entry ");
    // The runtime checks each CRC while it writes; the packer before it shows anything.
    for (const FolderFile& item : folder.items) {
        uint32_t crc = 0;
        if (item.size)
            ReadBlocks(file, partOffset + item.dataOffset, item.size,
                       [&](const char* data, size_t n) { crc = Crc32(crc, data, n); });
        if (crc != item.crc)
            Invalid("the folder program's entry " + Shown(item.name) + ": its data does not match its CRC");
    }
    return folder;
}

void UnpackFolderZip(const std::string& file, uint64_t partOffset, const FolderListing& folder,
                     const std::string& dir) {
    std::error_code error;
    const fs::path root = utf8::ToPath(dir);
    // A new folder: nothing in it can be a link someone planted.
    if (!fs::create_directory(root, error))
        throw PackError(ExitIo, "cannot create " + dir + (error ? ": " + error.message() : ": it exists already"));
    for (const FolderFile& item : folder.items) {
        fs::path path = root / utf8::ToPath(item.name);
        if (item.name.back() == '/') {
            fs::create_directories(path, error);
            if (error)
                throw PackError(ExitIo, "cannot create " + ShownText(utf8::FromPath(path)) + ": " + error.message());
            continue;
        }
        fs::create_directories(path.parent_path(), error);
        if (error) throw PackError(ExitIo, "cannot create " + ShownText(utf8::FromPath(path)) + ": " + error.message());
        OutputFile out(utf8::FromPath(path));
        uint32_t crc = 0;
        if (item.size)
            ReadBlocks(file, partOffset + item.dataOffset, item.size, [&](const char* data, size_t n) {
                crc = Crc32(crc, data, n);
                out.Write(data, n);
            });
        if (crc != item.crc) Invalid("the folder program's entry " + Shown(item.name) + " does not match its CRC");
        out.Commit();
    }
}

// A folder program's archive as the runtime reads it from a package: any
// bytes as the program part. What the reader accepts must be safe to write
// into one folder on Windows, lie where it says, and not overlap.
#include <cstring>
#include <string>
#include <vector>

#include "FolderArchive.h"
#include "FuzzTargets.h"
#include "StoredZip.h"

namespace {

class BytesSource : public ArchiveSource {
public:
    BytesSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool ReadAt(uint32_t offset, void* buffer, uint32_t count) override {
        if (offset > size_ || size_ - offset < count) return false;
        memcpy(buffer, data_ + offset, count);
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

// An accepted name, checked by other means than the reader's own: nothing
// that leaves the folder, names a stream or a device, or that Windows
// would change on the way.
void CheckSafeName(const std::string& name) {
    FUZZ_CHECK(!name.empty() && name[0] != '/');
    std::string part;
    std::vector<std::string> parts;
    size_t units = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        FUZZ_CHECK(c >= 0x20 && c != 0x7F && c != '\\' && c != ':' && !strchr("*?\"<>|", c));
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
        if (c == '/') {
            parts.push_back(part);
            part.clear();
        } else {
            part += static_cast<char>(c);
        }
    }
    if (!part.empty()) parts.push_back(part);
    FUZZ_CHECK(units <= kMaxEntryPathUnits);
    for (const std::string& p : parts) {
        FUZZ_CHECK(!p.empty() && p != "." && p != "..");
        FUZZ_CHECK(p.back() != '.' && p.back() != ' ');
        std::string base = p.substr(0, p.find('.'));
        while (!base.empty() && base.back() == ' ') base.pop_back();
        for (char& c : base) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        for (const char* device : {"CON", "PRN", "AUX", "NUL", "COM1", "LPT1", "CONIN$", "CONOUT$"})
            FUZZ_CHECK(base != device);
    }
}

}  // namespace

void FuzzFolder(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return;
    BytesSource source(data, size);
    FolderArchive archive;
    if (ReadFolderEnd(source, static_cast<uint32_t>(size), archive.end) != FolderOk) return;
    const FolderEnd& end = archive.end;
    FUZZ_CHECK(end.entryCount > 0 && end.entryCount <= kMaxFolderEntries);
    FUZZ_CHECK(static_cast<uint64_t>(end.centralOffset) + end.centralSize == end.endOffset && end.endOffset < size);
    std::vector<uint8_t> central(end.centralSize);
    std::vector<FolderEntry> entries(end.entryCount);
    archive.central = central.data();
    archive.entries = entries.data();
    int problem = ReadFolderArchive(source, archive);
    FUZZ_CHECK(FolderProblemText(problem)[0] != '\0');
    if (problem != FolderOk) return;

    for (uint32_t i = 0; i < end.entryCount; ++i) {
        const FolderEntry& e = entries[i];
        FUZZ_CHECK(e.nameOffset + static_cast<uint64_t>(e.nameLength) <= central.size());
        std::string name(reinterpret_cast<const char*>(central.data()) + e.nameOffset, e.nameLength);
        FUZZ_CHECK(e.isDirectory == (name.back() == '/'));
        CheckSafeName(name);
        // The data lies after its own header, before the central directory,
        // after the entry before it: nothing is read twice or from elsewhere.
        FUZZ_CHECK(e.dataOffset >= static_cast<uint64_t>(e.headerOffset) + zip::kLocalHeaderSize + e.nameLength);
        FUZZ_CHECK(static_cast<uint64_t>(e.dataOffset) + e.size <= end.centralOffset);
        FUZZ_CHECK(!e.isDirectory || e.size == 0);
        if (i > 0) FUZZ_CHECK(static_cast<uint64_t>(entries[i - 1].dataOffset) + entries[i - 1].size <= e.headerOffset);
    }
    const FolderEntry& main = entries[archive.mainIndex];
    FUZZ_CHECK(main.isMain && !main.isDirectory && main.nameLength == end.mainLength);
    FUZZ_CHECK(memcmp(central.data() + main.nameOffset, end.mainPath, end.mainLength) == 0);

    // The packer's rules on the set: what it accepts has no two names that
    // Windows takes for one.
    std::vector<uint32_t> order(entries.size());
    uint32_t bad = 0;
    if (CheckFolderEntries(central.data(), entries.data(), end.entryCount, end.mainPath, end.mainLength, order.data(),
                           &bad) != FolderOk)
        return;
    std::vector<std::string> keys;
    for (const FolderEntry& e : entries) {
        std::string key(reinterpret_cast<const char*>(central.data()) + e.nameOffset, e.nameLength);
        if (key.back() == '/') key.pop_back();
        for (char& c : key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        keys.push_back(key);
    }
    for (size_t i = 0; i < keys.size() && keys.size() <= 64; ++i)
        for (size_t j = i + 1; j < keys.size(); ++j) FUZZ_CHECK(keys[i] != keys[j]);
}

std::vector<Seed> FolderSeeds() {
    std::vector<Seed> seeds;
    const std::vector<ZipEntry> game = {{"Game.exe", "MZ program"},
                                        {"Game_Data/", ""},
                                        {"Game_Data/level.dat", std::string(300, 'L')},
                                        {"lib/engine.dll", "MZ library"},
                                        {"\xC3\xA9t\xC3\xA9.txt", "summer"}};
    seeds.emplace_back("game", StoredZip(game, "Game.exe"));
    seeds.emplace_back("one-file", StoredZip({{"a.exe", "MZ"}}, "a.exe"));
    seeds.emplace_back("case-pair", StoredZip({{"a.exe", "MZ"}, {"A.EXE", "MZ"}}, "a.exe"));
    seeds.emplace_back("up-and-out", StoredZip({{"a.exe", "MZ"}, {"../evil", "e"}}, "a.exe"));
    seeds.emplace_back("no-main", StoredZip({{"a.exe", "MZ"}}, "b.exe"));
    ZipLayout layout;
    std::string overlap = StoredZip(game, "Game.exe", &layout);
    Put32(overlap, layout.central[3] + 42, static_cast<uint32_t>(layout.local[2]));
    seeds.emplace_back("overlap", overlap);
    seeds.emplace_back("short", StoredZip(game, "Game.exe").substr(0, 100));
    return seeds;
}

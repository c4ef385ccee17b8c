// Where a package ends in any file, then `scrkit inspect` and `scrkit unpack`
// on it: in-process, on a file in a folder of this process's own that is
// removed again at exit. The packer may
// refuse a file only with its own error (PackError); any other exception
// escaping its commands is a fault.
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FuzzTargets.h"
#include "PackageEnd.h"
#include "Packer.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

class Scratch {
public:
    Scratch() {
#ifdef _WIN32
        const unsigned long pid = GetCurrentProcessId();
#else
        const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
        // Digits of one width: the paths the target reads in its messages have
        // the same length on every run, so coverage does not hang on the pid.
        char name[40];
        snprintf(name, sizeof name, "scrkit-fuzz-package-%010lu", pid);
        dir_ = fs::temp_directory_path() / name;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    fs::path operator/(const char* name) const { return dir_ / name; }

private:
    fs::path dir_;
};

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void Write(const fs::path& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    FUZZ_CHECK(out.good());
}

class MemoryFile : public FileSource {
public:
    MemoryFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t Size() override { return size_; }
    bool ReadAt(uint64_t offset, void* buffer, uint32_t count) override {
        if (offset > size_ || count > size_ - offset) return false;
        if (count) memcpy(buffer, data_ + offset, count);
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

// Where the runtime and the packer look for the trailer: the end of the
// file, or before the zeros before a certificate table that ends it.
void CheckPackageEnd(const uint8_t* data, size_t size) {
    MemoryFile file(data, size);
    const PackageEnd end = LocatePackageEnd(file);
    const CertificateTable& table = end.table;
    switch (end.signing) {
    case FileSigning::Unsigned: FUZZ_CHECK(end.end == size && table.offset == 0 && table.size == 0); break;
    case FileSigning::Misplaced: FUZZ_CHECK(end.end == 0 && uint64_t{table.offset} + table.size != size); break;
    case FileSigning::Signed:
        FUZZ_CHECK(table.offset != 0 && table.size != 0 && uint64_t{table.offset} + table.size == size);
        FUZZ_CHECK(end.padding <= kMaxSignaturePadding && end.end + end.padding == table.offset);
        for (uint64_t at = end.end; at < table.offset; ++at) FUZZ_CHECK(data[at] == 0);
        if (end.padding) FUZZ_CHECK(memcmp(data + end.end - kTrailerSize, kTrailerMagic, sizeof kTrailerMagic) == 0);
        break;
    }
    if (table.entryOffset) FUZZ_CHECK(table.entryOffset + kSecurityEntrySize <= size);
}

void CheckInspect(const std::string& file, size_t size) {
    PackageInfo info;
    try {
        info = ReadPackage(file);
    } catch (const PackError& e) {
        FUZZ_CHECK(e.exitCode == ExitNoPackage || e.exitCode == ExitIo);
        return;
    }
    const PackageLayout& l = info.layout;
    FUZZ_CHECK(size >= kTrailerSize);
    // The trailer ends the file, or the zero padding before a certificate table that does.
    const PackageEnd& end = info.end;
    FUZZ_CHECK(end.signing != FileSigning::Misplaced);
    FUZZ_CHECK(l.fileSize == size && l.trailerOffset + kTrailerSize == end.end);
    if (end.signing == FileSigning::Signed) {
        FUZZ_CHECK(uint64_t{end.table.offset} + end.table.size == size);
        FUZZ_CHECK(end.padding <= kMaxSignaturePadding && end.end + end.padding == end.table.offset);
    } else {
        FUZZ_CHECK(end.end == size);
    }
    FUZZ_CHECK(l.runtimeSize <= l.trailerOffset);
    FUZZ_CHECK(l.pictureSize <= l.trailerOffset);
    const std::string ini = FormatIni(info, file);
    FUZZ_CHECK(ini.find("[Package]\n") != std::string::npos);
    const std::string json = FormatJson(info, file);
    FUZZ_CHECK(!json.empty() && json.front() == '{');
}

void CheckUnpack(const std::string& file, const std::string& bytes, const fs::path& dir) {
    try {
        std::vector<std::string> warnings;
        const std::string command = ::Unpack(file, dir.string(), warnings);
        FUZZ_CHECK(command.rfind("scrkit pack ", 0) == 0);
    } catch (const PackError& e) {
        FUZZ_CHECK(e.exitCode == ExitNoPackage || e.exitCode == ExitInvalid || e.exitCode == ExitIo);
        return;
    }
    // What was written is the file's own bytes, part by part.
    const PackageInfo info = ReadPackage(file);
    const PackageTrailer& t = info.trailer;
    // A signed file's runtime without its signature: the Security entry and the checksum written anew.
    std::string runtime = bytes.substr(0, info.layout.runtimeSize);
    const CertificateTable& table = info.end.table;
    if (info.end.signing == FileSigning::Signed && table.entryOffset + kSecurityEntrySize <= runtime.size()) {
        runtime.replace(table.entryOffset, kSecurityEntrySize, kSecurityEntrySize, '\0');
        const std::string written = Read(dir / "runtime.scr");
        FUZZ_CHECK(written.size() == runtime.size());
        runtime.replace(table.checksumOffset, 4, written.substr(table.checksumOffset, 4));
    }
    FUZZ_CHECK(Read(dir / "runtime.scr") == runtime);
    FUZZ_CHECK(Read(dir / "program.exe") == bytes.substr(t.programOffset, t.programEnd - t.programOffset));
    if (t.pictureOffset)
        FUZZ_CHECK(Read(dir / "picture.bmp") == bytes.substr(t.pictureOffset, info.layout.pictureSize));
    else
        FUZZ_CHECK(!fs::exists(dir / "picture.bmp"));
    // The settings file gives the trailer's settings back, or pack refuses it.
    PackageTrailer again = t;
    bool refused = false;
    try {
        ApplySettings(Read(dir / "package.ini"), "package.ini", again);
    } catch (const PackError& e) {
        FUZZ_CHECK(e.exitCode == ExitInvalid);
        refused = true;
    }
    if (!refused) {
        uint8_t original[kTrailerSize], rebuilt[kTrailerSize];
        EncodeTrailer(t, original);
        EncodeTrailer(again, rebuilt);
        FUZZ_CHECK(memcmp(original, rebuilt, kTrailerSize) == 0);
    }
}

}  // namespace

void FuzzPackage(const uint8_t* data, size_t size) {
    static Scratch scratch;
    const fs::path file = scratch / "input.scr";
    const fs::path dir = scratch / "unpacked";
    Write(file, data, size);
    CheckPackageEnd(data, size);
    CheckInspect(file.string(), size);
    CheckUnpack(file.string(), std::string(reinterpret_cast<const char*>(data), size), dir);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

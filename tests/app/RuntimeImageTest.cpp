// The built runtime as a file: every saver carries it, so what it imports
// and how much it weighs beside its resources are decisions, not accidents.
// The allowed imports live in runtime-imports.txt, one DLL!function a line.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TestProcess.h"

#ifndef RUNTIME_IMPORTS_LIST
#error RUNTIME_IMPORTS_LIST must name the list of allowed imports
#endif

namespace {

// Raised from 64 KiB as the runtime took on signed files, 64-bit Windows,
// shared temp folders, the display's power and every monitor: 81.5 KiB with
// all of them, and room for a mend or two.
constexpr size_t kCodeAndDataBudget = 88 * 1024;

std::vector<unsigned char> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A 32-bit PE image read from its bytes; every read is checked against the
// file's length, and a malformed image leaves `error` saying where.
class PeImage {
public:
    explicit PeImage(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) { Parse(); }

    const std::string& error() const { return error_; }
    const std::vector<IMAGE_SECTION_HEADER>& sections() const { return sections_; }
    DWORD headerBytes() const { return nt_.OptionalHeader.SizeOfHeaders; }

    // Every import as "dll!function" (the DLL name in lower case), or
    // "dll!#ordinal" for one imported by number.
    std::set<std::string> Imports() {
        std::set<std::string> imports;
        const IMAGE_DATA_DIRECTORY& directory = nt_.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (directory.VirtualAddress == 0) return imports;
        for (DWORD at = directory.VirtualAddress;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
            IMAGE_IMPORT_DESCRIPTOR descriptor;
            if (!ReadAt(at, descriptor)) return {};
            if (descriptor.Name == 0) break;
            std::string dll;
            if (!TextAt(descriptor.Name, dll)) return {};
            dll = Lower(dll);
            // The lookup table holds the names; an image bound by hand may have only the address table.
            DWORD thunks = descriptor.OriginalFirstThunk ? descriptor.OriginalFirstThunk : descriptor.FirstThunk;
            for (;; thunks += sizeof(IMAGE_THUNK_DATA32)) {
                IMAGE_THUNK_DATA32 thunk;
                if (!ReadAt(thunks, thunk)) return {};
                if (thunk.u1.AddressOfData == 0) break;
                if (IMAGE_SNAP_BY_ORDINAL32(thunk.u1.Ordinal)) {
                    imports.insert(dll + "!#" + std::to_string(IMAGE_ORDINAL32(thunk.u1.Ordinal)));
                    continue;
                }
                std::string name;
                if (!TextAt(thunk.u1.AddressOfData + offsetof(IMAGE_IMPORT_BY_NAME, Name), name)) return {};
                imports.insert(dll + "!" + name);
            }
        }
        return imports;
    }

private:
    void Parse() {
        IMAGE_DOS_HEADER dos;
        if (!ReadFileAt(0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return Fail("no MZ header");
        if (!ReadFileAt(static_cast<DWORD>(dos.e_lfanew), nt_) || nt_.Signature != IMAGE_NT_SIGNATURE)
            return Fail("no PE header");
        if (nt_.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) return Fail("not a 32-bit image");
        DWORD at = static_cast<DWORD>(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                   nt_.FileHeader.SizeOfOptionalHeader;
        for (WORD i = 0; i < nt_.FileHeader.NumberOfSections; ++i, at += sizeof(IMAGE_SECTION_HEADER)) {
            IMAGE_SECTION_HEADER section;
            if (!ReadFileAt(at, section)) return Fail("section table cut short");
            sections_.push_back(section);
        }
    }

    void Fail(const char* what) { error_ = what; }

    template <typename T>
    bool ReadFileAt(DWORD offset, T& out) const {
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return false;
        std::memcpy(&out, bytes_.data() + offset, sizeof(T));
        return true;
    }

    // The file offset of an address of the loaded image, or false when no
    // section's bytes in the file hold it.
    bool FileOffset(DWORD rva, DWORD& offset) const {
        for (const IMAGE_SECTION_HEADER& s : sections_) {
            if (rva >= s.VirtualAddress && rva - s.VirtualAddress < s.SizeOfRawData) {
                offset = s.PointerToRawData + (rva - s.VirtualAddress);
                return true;
            }
        }
        return false;
    }

    template <typename T>
    bool ReadAt(DWORD rva, T& out) const {
        DWORD offset = 0;
        return FileOffset(rva, offset) && ReadFileAt(offset, out);
    }

    bool TextAt(DWORD rva, std::string& out) const {
        DWORD offset = 0;
        if (!FileOffset(rva, offset) || offset >= bytes_.size()) return false;
        const auto begin = bytes_.begin() + offset;
        const auto end = std::find(begin, bytes_.end(), '\0');
        if (end == bytes_.end()) return false;
        out.assign(begin, end);
        return true;
    }

    std::vector<unsigned char> bytes_;
    IMAGE_NT_HEADERS32 nt_{};
    std::vector<IMAGE_SECTION_HEADER> sections_;
    std::string error_;
};

// The allowed list: one DLL!function a line; blank lines and lines starting
// with # are skipped. DLL names compare in lower case, as Windows finds them.
std::set<std::string> AllowedImports() {
    std::ifstream in(WindowsPath(RUNTIME_IMPORTS_LIST));
    std::set<std::string> allowed;
    std::string line;
    while (std::getline(in, line)) {
        line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == ' ' || c == '\t'; }),
                   line.end());
        if (line.empty() || line[0] == '#') continue;
        const size_t bang = line.find('!');
        allowed.insert(bang == std::string::npos ? line : Lower(line.substr(0, bang)) + line.substr(bang));
    }
    return allowed;
}

std::string SectionName(const IMAGE_SECTION_HEADER& section) {
    return std::string(reinterpret_cast<const char*>(section.Name),
                       strnlen(reinterpret_cast<const char*>(section.Name), 8));
}

class RuntimeImage : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ("", image.error()) << RuntimeFile(); }

    PeImage image{ReadWhole(RuntimeFile())};
};

TEST_F(RuntimeImage, ImportsOnlyWhatTheAllowedListHolds) {
    const std::set<std::string> allowed = AllowedImports();
    ASSERT_FALSE(allowed.empty()) << "no allowed list at " << RUNTIME_IMPORTS_LIST;
    const std::set<std::string> imports = image.Imports();
    // The runtime cannot start without these: a parser that found none is broken.
    ASSERT_EQ(1u, imports.count("kernel32.dll!CreateProcessA"));
    ASSERT_EQ(1u, imports.count("user32.dll!CreateWindowExA"));
    std::vector<std::string> unexpected;
    std::set_difference(imports.begin(), imports.end(), allowed.begin(), allowed.end(), std::back_inserter(unexpected));
    std::string listed;
    for (const std::string& name : unexpected) listed += "\n  " + name;
    EXPECT_TRUE(unexpected.empty()) << "imports missing from " << RUNTIME_IMPORTS_LIST
                                    << " (add them there if the runtime really needs them):" << listed;
}

// A saver must let the display go dark at the user's time: the runtime never
// asks the system to keep the display or the system on, neither through its
// imports nor by looking the calls up by name at run time.
TEST_F(RuntimeImage, NeverAsksForTheDisplayOrTheSystemToStayOn) {
    const std::vector<unsigned char> bytes = ReadWhole(RuntimeFile());
    const std::set<std::string> imports = image.Imports();
    ASSERT_FALSE(imports.empty());
    for (const char* name : {"SetThreadExecutionState", "PowerSetRequest", "PowerCreateRequest"}) {
        SCOPED_TRACE(name);
        for (const std::string& import : imports) EXPECT_EQ(std::string::npos, import.find(name)) << import;
        const std::string text(name);
        EXPECT_EQ(bytes.end(), std::search(bytes.begin(), bytes.end(), text.begin(), text.end()))
            << "the name is in the file, for GetProcAddress";
    }
}

TEST_F(RuntimeImage, CodeAndDataBesideTheResourcesFitTheBudget) {
    size_t resources = 0, rest = image.headerBytes();
    std::string table;
    for (const IMAGE_SECTION_HEADER& section : image.sections()) {
        (SectionName(section) == ".rsrc" ? resources : rest) += section.SizeOfRawData;
        table += "\n  " + SectionName(section) + " " + std::to_string(section.SizeOfRawData);
    }
    // The default picture alone is some 150 KiB: a runtime without it is not the one we ship.
    EXPECT_GT(resources, 150u * 1024) << table;
    EXPECT_LE(rest, kCodeAndDataBudget) << "bytes outside .rsrc:" << table;
}

}  // namespace

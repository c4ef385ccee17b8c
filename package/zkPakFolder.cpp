// Writing a folder program out of the package into a folder of its own in
// the temp folder, and deleting that folder again. Wide paths throughout:
// the temp folder and the names in the archive may hold any character.
#include "zkPak.h"

#include <utility>

#include "AnsiPath.h"
#include "ExtractTexts.h"
#include "FolderArchive.h"
#include "ModuleNames.h"
#include "NtFiles.h"
#include "Text.h"

namespace {

using extract::kChanged;
using extract::kDamaged;
using extract::kNotWritable;

constexpr DWORD kCopyBlockBytes = 65536;

// The program part of the runtime's file, read at offsets from its start
// (the whole part lies below 2 GB: the packer puts it there).
class PartSource : public ArchiveSource {
public:
    PartSource(cFile& file, uint32_t base) : file_(file), base_(base) {}
    bool ReadAt(uint32_t offset, void* buffer, uint32_t count) override {
        // The archive's checks keep every read inside the part, which ends
        // below 4 GB; a seek past 2 GB fails as a negative distance.
        uint32_t at = base_ + offset;
        return file_.Seek(static_cast<LONG>(at), FILE_BEGIN) == at && file_.Read(buffer, count) == count;
    }

private:
    cFile& file_;
    uint32_t base_;
};

size_t WideLength(const wchar_t* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// Code a program loads, by the extensions it comes under: the system's own
// kinds of module (.exe .dll .ocx .cpl .scr .drv .sys .com .mui),
// DirectShow filters (.ax), the plug-ins games and their mods load (.asi),
// Delphi's packages (.bpl), and the native modules of Node (.node) and
// Python (.pyd). A program must run the code that was packed, so each is
// held against writes like the program itself.
bool IsModule(const wchar_t* path) {
    // Each extension with its length in front.
    static const char kModules[] =
        "\4.exe\4.dll\4.ocx\4.cpl\4.scr\4.drv\4.sys\4.com\4.mui\3.ax\4.asi\4.bpl\5.node\4.pyd";
    const wchar_t* dot = nullptr;
    for (const wchar_t* p = path; *p; ++p) {
        if (*p == L'\\') dot = nullptr;
        if (*p == L'.') dot = p;
    }
    if (!dot) return false;
    size_t length = WideLength(dot);
    for (const char* module = kModules; *module; module += 1 + *module) {
        if (static_cast<size_t>(*module) != length) continue;
        size_t same = 0;
        for (size_t i = 0; i < length; ++i) same += (dot[i] | 0x20) == module[1 + i];
        if (same == length) return true;
    }
    return false;
}

// The CRC of a file's whole content through an open handle.
bool FileCrc(HANDLE file, uint8_t* block, uint32_t size, uint32_t& crc) {
    crc = 0;
    while (size > 0) {
        DWORD want = size < kCopyBlockBytes ? size : kCopyBlockBytes, got = 0;
        if (!ReadFile(file, block, want, &got, nullptr) || got != want) return false;
        crc = Crc32(crc, block, got);
        size -= got;
    }
    // Bytes someone appended before the hold would lie past what the
    // module's headers name: the system loads nothing of them.
    return true;
}

// The holds, the central directory, the entries and the copy block in one
// allocation; the copy block's address, or null.
uint8_t* AllocateArchive(FolderArchive& archive, FolderCopy& folder) {
    const FolderEnd& end = archive.end;
    size_t central = sizeof(HANDLE) * end.entryCount;
    size_t entries = central + ((end.centralSize + 7u) & ~7u);
    size_t block = entries + sizeof(FolderEntry) * end.entryCount;
    auto* base = static_cast<uint8_t*>(folder.Allocate(block + kCopyBlockBytes));
    if (!base) return nullptr;
    archive.central = base + central;
    archive.entries = reinterpret_cast<FolderEntry*>(base + entries);
    return base + block;
}

}  // namespace

void* FolderCopy::Allocate(size_t bytes) {
    ReleaseHolds();
    memory_.reset(HeapAlloc(GetProcessHeap(), 0, bytes));
    holds_ = static_cast<HANDLE*>(memory_.get());
    return holds_;
}

void FolderCopy::ReleaseHolds() {
    for (uint32_t i = 0; i < holdCount_; ++i) CloseHandle(holds_[i]);
    holdCount_ = 0;
    holds_ = nullptr;
    memory_.reset();
}

namespace {

// root\name with '\' for '/', directory's trailing '/' left out.
bool EntryPath(const FolderCopy& folder, const FolderArchive& archive, const FolderEntry& entry,
               wchar_t (&path)[MAX_PATH]) {
    size_t at = WideLength(folder.root);
    if (at + 2 >= MAX_PATH) return false;
    for (size_t i = 0; i <= at; ++i) path[i] = folder.root[i];
    path[at++] = L'\\';
    int length = entry.nameLength - (entry.isDirectory ? 1 : 0);
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS,
                                reinterpret_cast<const char*>(archive.central) + entry.nameOffset, length, path + at,
                                static_cast<int>(MAX_PATH - at - 1));
    if (n <= 0) {
        path[0] = L'\0';
        return false;
    }
    path[at + static_cast<size_t>(n)] = L'\0';
    for (size_t i = at; path[i]; ++i)
        if (path[i] == L'/') path[i] = L'\\';
    return true;
}

// The name of the archive's entry at index as it stands in the archive, for
// a failure's text; null when there is none to show.
const wchar_t* EntryName(const FolderArchive& archive, uint32_t index, wchar_t (&name)[MAX_PATH]) {
    if (index >= archive.end.entryCount) return nullptr;
    const FolderEntry& entry = archive.entries[index];
    const uint32_t size = archive.end.centralSize;
    if (entry.nameLength == 0 || entry.nameOffset > size || entry.nameLength > size - entry.nameOffset) return nullptr;
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS,
                                reinterpret_cast<const char*>(archive.central) + entry.nameOffset, entry.nameLength,
                                name, MAX_PATH - 1);
    if (n <= 0) return nullptr;
    name[n] = L'\0';
    return name;
}

// The path Launch starts the main program from, in the code page. Not the
// short 8.3 form of the program's own name where the code page holds it:
// the program finds its files by that name. A temp folder the code page
// cannot name (a profile folder in another script) goes by its short form.
bool AnsiProgramPath(const wchar_t* root, const wchar_t* path, char (&out)[kMaxPath]) {
    if (AnsiTextOf(path, out, kMaxPath)) return true;
    char relative[kMaxPath];
    size_t rootLength = WideLength(root);
    if (AnsiPathOf(root, out) && AnsiTextOf(path + rootLength, relative, kMaxPath) && str::Append(out, relative))
        return true;
    return AnsiPathOf(path, out);
}

const ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The folder an entry goes into, opened relative to the root: the last one
// is kept, since entries come folder by folder.
struct ParentFolder {
    UniqueKernelHandle handle;
    wchar_t kept[MAX_PATH];
    size_t length = 0;
    // The identities of the folders this extraction made: a folder found
    // where one is to be made must be one of them. Each takes a name of
    // its own in the archive, so there are fewer than half its names' bytes.
    UniqueHeapBlock made;
    uint32_t madeCount = 0, madeCapacity = 0;
};

uint64_t IdentityOf(HANDLE entry) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(entry, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return 0;
    return (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
}

// A failure's text: a name taken, or a folder on the way that is a file, is
// the archive colliding with itself (or with the saver's mark).
const char* CreateFailure() {
    DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || error == ERROR_PATH_NOT_FOUND ||
                   error == ERROR_DIRECTORY
               ? kDamaged
               : kNotWritable;
}

// Opens the folder of part (length units) inside the one held, made new
// unless this extraction made it for an earlier entry: anything else found
// there (on a volume without permissions, another user may have put it
// there first) is not ours to write into.
bool OpenSubfolder(HANDLE parent, const wchar_t* part, size_t length, ParentFolder& record, UniqueKernelHandle& out) {
    ULONG_PTR information = 0;
    const ACCESS_MASK access =
        FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
    if (!nt::OpenChild(parent, part, length,
                       {access, kShareAll, FILE_OPEN_IF, FILE_DIRECTORY_FILE, FILE_ATTRIBUTE_NORMAL, nullptr}, out,
                       nullptr, &information))
        return false;
    uint64_t identity = IdentityOf(out.get());
    auto* made = static_cast<uint64_t*>(record.made.get());
    bool ours = identity != 0 && information != nt::kOpened && record.madeCount < record.madeCapacity;
    if (ours) made[record.madeCount++] = identity;
    for (uint32_t i = 0; !ours && identity != 0 && i < record.madeCount; ++i) ours = made[i] == identity;
    if (!ours) {
        out.reset();
        SetLastError(ERROR_ALREADY_EXISTS);
    }
    return ours;
}

// The folder relative (length units, '\' between parts) names below the
// root, held in parent; the root itself for an empty one.
HANDLE FolderOf(const FolderCopy& folder, const wchar_t* relative, size_t length, ParentFolder& parent) {
    if (length == 0) return folder.rootHold.get();
    if (parent.handle && parent.length == length) {
        size_t same = 0;
        while (same < length && parent.kept[same] == relative[same]) ++same;
        if (same == length) return parent.handle.get();
    }
    parent.handle.reset();
    UniqueKernelHandle at;
    for (size_t start = 0, i = 0; i <= length; ++i) {
        if (i < length && relative[i] != L'\\') continue;
        UniqueKernelHandle next;
        if (!OpenSubfolder(at ? at.get() : folder.rootHold.get(), relative + start, i - start, parent, next))
            return nullptr;
        at = std::move(next);
        start = i + 1;
    }
    for (size_t i = 0; i < length; ++i) parent.kept[i] = relative[i];
    parent.length = length;
    parent.handle = std::move(at);
    return parent.handle.get();
}

// Opens the written file again for the hold, as the single program's hold
// does: a sharing violation (a scanner looking at the new file) is tried
// again for a while.
bool OpenHold(HANDLE parent, const wchar_t* name, size_t length, const wchar_t* path, UniqueKernelHandle& held) {
    for (int attempt = 1;; ++attempt) {
        if (zkPak::beforeHold) {
            char shown[MAX_PATH];
            if (WideCharToMultiByte(CP_ACP, 0, path, -1, shown, MAX_PATH, nullptr, nullptr))
                zkPak::beforeHold(shown, attempt);
        }
        NTSTATUS status = 0;
        if (nt::OpenChild(
                parent, name, length,
                {GENERIC_READ, FILE_SHARE_READ, FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY, 0, nullptr},
                held, &status))
            return true;
        if (status != nt::kSharingViolation || attempt == extract::kHoldTries) return false;
        Sleep(extract::kHoldRetryMs);
    }
}

}  // namespace

// Null when the entry was written (and held where it is a module), else why not.
[[gnu::noinline]] static const char* WriteEntry(FolderCopy& folder, const FolderArchive& archive,
                                                const FolderEntry& entry, PartSource& source, uint8_t* block,
                                                ParentFolder& parent, HANDLE& hold, wchar_t (&path)[MAX_PATH]) {
    hold = INVALID_HANDLE_VALUE;
    if (!EntryPath(folder, archive, entry, path)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return kNotWritable;
    }
    const wchar_t* relative = path + WideLength(folder.root) + 1;
    size_t length = WideLength(relative), leaf = length;
    if (entry.isDirectory) return FolderOf(folder, relative, length, parent) ? nullptr : CreateFailure();
    while (leaf > 0 && relative[leaf - 1] != L'\\') --leaf;
    HANDLE into = FolderOf(folder, relative, leaf > 0 ? leaf - 1 : 0, parent);
    if (!into) return CreateFailure();

    // Created new: whatever has that name already is not ours to write through.
    UniqueKernelHandle out;
    if (!nt::OpenChild(into, relative + leaf, length - leaf,
                       {GENERIC_WRITE, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY,
                        FILE_ATTRIBUTE_NORMAL, nullptr},
                       out))
        return CreateFailure();
    uint32_t crc = 0;
    for (uint32_t done = 0; done < entry.size;) {
        uint32_t left = entry.size - done;
        DWORD n = left < kCopyBlockBytes ? left : kCopyBlockBytes, wrote = 0;
        if (!source.ReadAt(entry.dataOffset + done, block, n)) return kDamaged;
        crc = Crc32(crc, block, n);
        if (!WriteFile(out.get(), block, n, &wrote, nullptr) || wrote != n) return kNotWritable;
        done += n;
    }
    if (crc != entry.crc) return kDamaged;
    if (!CloseHandle(out.release())) return kNotWritable;
    if (!entry.isMain && !IsModule(path)) return nullptr;

    // A file open for writing cannot be started or loaded, so the hold comes
    // after the close; what it holds is compared with what was packed.
    UniqueKernelHandle held;
    uint32_t heldCrc = 0;
    if (!OpenHold(into, relative + leaf, length - leaf, path, held) ||
        !FileCrc(held.get(), block, entry.size, heldCrc) || heldCrc != entry.crc)
        return kChanged;
    hold = held.release();
    return nullptr;
}

int zkPak::ExtractFolder(cFile& reader) {
    // programPath stays empty (as Load found it) until the main program is written.
    // Every failure leaves nothing behind, and says why.
    // A failure names the entry it met, where it met one.
    ParentFolder parent;
    auto fail = [ this, &parent ](const char* text, DWORD systemError, const wchar_t* entry = nullptr)
        __attribute__((noinline)) {
        parent.handle.reset();  // an open folder cannot go
        DeleteExtractedFolder();
        char shown[kMaxPath];
        if (entry && WideCharToMultiByte(CP_ACP, 0, entry, -1, shown, kMaxPath, nullptr, nullptr))
            ComposeError(text, systemError != 0, systemError, shown);
        else
            SetExtractError(text, systemError);
        return 0;
    };
    // Everything is read and checked before the first byte is written.
    PartSource source(reader, programOffset);
    FolderArchive archive;
    if (!ProgramInsideFile(reader) || programOffset > 0x7FFFFFFFu ||
        ReadFolderEnd(source, programEnd - programOffset, archive.end) != FolderOk)
        return fail(kDamaged, 0);
    uint8_t* block = AllocateArchive(archive, folder);
    if (!block) return fail(kNotWritable, 0);
    if (ReadFolderArchive(source, archive) != FolderOk) {
        wchar_t name[MAX_PATH];
        return fail(kDamaged, 0, EntryName(archive, archive.badEntry, name));
    }
    parent.madeCapacity = archive.end.centralSize / 2 + 1;
    parent.made.reset(HeapAlloc(GetProcessHeap(), 0, sizeof(uint64_t) * parent.madeCapacity));
    if (!parent.made) return fail(kNotWritable, ERROR_NOT_ENOUGH_MEMORY);
    if (!folder.CreateRoot()) return fail(kNotWritable, GetLastError());
    extracted = 1;
    for (uint32_t i = 0; i < archive.end.entryCount; ++i) {
        const FolderEntry& entry = archive.entries[i];
        HANDLE hold;  // WriteEntry sets it
        wchar_t path[MAX_PATH] = L"";
        const char* failure = WriteEntry(folder, archive, entry, source, block, parent, hold, path);
        if (failure) return fail(failure, failure == kNotWritable ? GetLastError() : 0, path[0] ? path : nullptr);
        if (!entry.isMain) {
            if (hold != INVALID_HANDLE_VALUE) folder.Hold(hold);
            continue;
        }
        programHold.reset(hold);
        if (!AnsiProgramPath(folder.root, path, programPath)) return fail(kNotWritable, 0);
    }
    return 1;
}

void zkPak::DeleteExtractedFolder() {
    if (!folder.root[0]) return;
    programHold.reset();
    folder.ReleaseHolds();
    folder.DeleteRoot();
    extracted = 0;
}

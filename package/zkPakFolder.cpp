// Writing a folder program out of the package into a folder of its own in
// the temp folder, and deleting that folder again. Wide paths throughout:
// the temp folder and the names in the archive may hold any character.
#include "zkPak.h"

#include "AnsiPath.h"
#include "ExtractTexts.h"
#include "FolderArchive.h"
#include "ModuleNames.h"
#include "Text.h"

namespace {

using extract::kChanged;
using extract::kDamaged;
using extract::kNotWritable;

constexpr int kMaxFolderNames = 99;  // <name>, <name>-2, ... <name>-99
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

bool AppendWide(wchar_t* out, size_t capacity, const wchar_t* text) {
    size_t at = WideLength(out), n = WideLength(text);
    if (at + n >= capacity) return false;
    for (size_t i = 0; i <= n; ++i) out[at + i] = text[i];
    return true;
}

// Programs load these; a program must run the code that was packed.
bool IsModule(const wchar_t* path) {
    static const char kModules[] = ".exe.dll.ocx.cpl.scr.drv.sys.pyd.com.mui";
    const wchar_t* dot = nullptr;
    for (const wchar_t* p = path; *p; ++p) {
        if (*p == L'\\') dot = nullptr;
        if (*p == L'.') dot = p;
    }
    if (!dot || WideLength(dot) != 4) return false;
    for (const char* module = kModules; *module; module += 4) {
        int same = 0;
        for (int i = 0; i < 4; ++i) same += (dot[i] | 0x20) == module[i];
        if (same == 4) return true;
    }
    return false;
}

// A folder of the tree. One that exists already is one an earlier entry
// made: the folder was new and the names are checked not to collide.
bool MakeFolder(const wchar_t* path) { return CreateDirectoryW(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS; }

// Makes every folder of path below the root (rootLength characters).
[[gnu::noinline]] bool MakeParents(wchar_t* path, size_t rootLength) {
    for (size_t i = rootLength + 1; path[i]; ++i) {
        if (path[i] != L'\\') continue;
        path[i] = L'\0';
        bool made = MakeFolder(path);
        path[i] = L'\\';
        if (!made) return false;
    }
    return true;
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

// A folder of its own: <temp>\<display name>, or the next free <name>-N.
// Only a folder this call creates is used, never one already there.
[[gnu::noinline]] bool CreateRoot(FolderCopy& folder) {
    wchar_t* root = folder.root;
    DWORD length = GetTempPathW(MAX_PATH - 4, root);  // room for "-99"
    if (length == 0 || length >= MAX_PATH - 4 ||
        !MultiByteToWideChar(CP_ACP, 0, DisplayName, -1, root + length, static_cast<int>(MAX_PATH - 4 - length))) {
        root[0] = L'\0';
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    wchar_t* suffix = root + WideLength(root);
    for (int n = 1;; ++n) {
        if (CreateDirectoryW(root, nullptr)) break;
        if (GetLastError() != ERROR_ALREADY_EXISTS || n == kMaxFolderNames) {
            root[0] = L'\0';
            return false;
        }
        // <name>-2 ... <name>-99
        int next = n + 1;
        suffix[0] = L'-';
        suffix[1] = static_cast<wchar_t>(next > 9 ? L'0' + next / 10 : L'0' + next);
        suffix[2] = next > 9 ? static_cast<wchar_t>(L'0' + next % 10) : L'\0';
        suffix[3] = L'\0';
    }
    // Held without delete sharing: no one renames it or puts a link in its place.
    folder.rootHold.reset(CreateFileW(root, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
    return static_cast<bool>(folder.rootHold);
}

// root\name with '\' for '/', directory's trailing '/' left out.
bool EntryPath(const FolderCopy& folder, const FolderArchive& archive, const FolderEntry& entry,
               wchar_t (&path)[MAX_PATH]) {
    size_t at = WideLength(folder.root);
    if (at + 2 >= MAX_PATH) return false;
    for (size_t i = 0; i <= at; ++i) path[i] = folder.root[i];
    path[at++] = L'\\';
    int length = entry.nameLength - (entry.isDirectory ? 1 : 0);
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(archive.central) +
                                entry.nameOffset, length, path + at, static_cast<int>(MAX_PATH - at - 1));
    if (n <= 0) return false;
    path[at + static_cast<size_t>(n)] = L'\0';
    for (size_t i = at; path[i]; ++i)
        if (path[i] == L'/') path[i] = L'\\';
    return true;
}

}  // namespace

// Null when the entry was written (and held where it is a module), else why not.
[[gnu::noinline]] static const char* WriteEntry(FolderCopy& folder, const FolderArchive& archive, const FolderEntry& entry,
                              PartSource& source, uint8_t* block, HANDLE& hold, wchar_t (&path)[MAX_PATH]) {
    hold = INVALID_HANDLE_VALUE;
    if (!EntryPath(folder, archive, entry, path)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return kNotWritable;
    }
    if (!MakeParents(path, WideLength(folder.root))) return kNotWritable;
    if (entry.isDirectory) return MakeFolder(path) ? nullptr : kNotWritable;

    // Created new: whatever has that name already is not ours to write through.
    UniqueFileHandle out(
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    // In a new folder a name taken, or a parent that is a file, is the
    // archive colliding with itself.
    if (!out) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || error == ERROR_PATH_NOT_FOUND
                   ? kDamaged
                   : kNotWritable;
    }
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
    UniqueFileHandle held(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    uint32_t heldCrc = 0;
    if (!held || !FileCrc(held.get(), block, entry.size, heldCrc) || heldCrc != entry.crc) return kChanged;
    hold = held.release();
    return nullptr;
}

int zkPak::ExtractFolder(cFile& reader) {
    // programPath stays empty (as Load found it) until the main program is written.
    // Every failure leaves nothing behind, and says why.
    auto fail = [this](const char* text, DWORD systemError) __attribute__((noinline)) {
        DeleteExtractedFolder();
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
    if (ReadFolderArchive(source, archive) != FolderOk) return fail(kDamaged, 0);
    if (!CreateRoot(folder)) return fail(kNotWritable, GetLastError());
    extracted = 1;
    for (uint32_t i = 0; i < archive.end.entryCount; ++i) {
        const FolderEntry& entry = archive.entries[i];
        HANDLE hold;  // WriteEntry sets it
        wchar_t path[MAX_PATH];
        const char* failure = WriteEntry(folder, archive, entry, source, block, hold, path);
        if (failure) return fail(failure, failure == kNotWritable ? GetLastError() : 0);
        if (!entry.isMain) {
            if (hold != INVALID_HANDLE_VALUE) folder.Hold(hold);
            continue;
        }
        programHold.reset(hold);
        // The path Launch starts from, in the code page; not its short 8.3 form,
        // which would change the program's own name, by which it finds its files.
        if (!AnsiTextOf(path, programPath, kMaxPath)) return fail(kNotWritable, 0);
    }
    return 1;
}

void zkPak::DeleteExtractedFolder() {
    if (!folder.root[0]) return;
    programHold.reset();
    folder.ReleaseHolds();
    folder.rootHold.reset();
    DeleteFolderTree(folder.root);
    folder.root[0] = L'\0';
    extracted = 0;
}

namespace {

constexpr size_t kLongPath = 32768;  // what the system's \\?\ paths reach
// Deeper than any program makes its folders; deeper ones stay.
constexpr int kMaxDepth = 64;

// A file with names elsewhere (hard links the program made to files outside
// its folder) shares its attributes with them; one not found counts so too.
bool HasOtherNames(const wchar_t* path) {
    UniqueFileHandle file(CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    return !file || !GetFileInformationByHandle(file.get(), &information) || information.nNumberOfLinks > 1;
}

// Deletes the entry. One the program made read-only (Windows and Wine refuse
// to delete it) once more with the attribute cleared, but never a junction's
// or link's (that would change what it points at) nor a file's with other
// names (they would lose it too). Still not deleted, the entry gets the
// attribute back.
[[gnu::noinline]] bool DeleteEntry(const wchar_t* path, DWORD attributes, BOOL(WINAPI* remove)(LPCWSTR)) {
    if (remove(path)) return true;
    DWORD settable = attributes & ~FILE_ATTRIBUTE_DIRECTORY;
    if ((attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT)) != FILE_ATTRIBUTE_READONLY ||
        (!(attributes & FILE_ATTRIBUTE_DIRECTORY) && HasOtherNames(path)) ||
        !SetFileAttributesW(path, (settable & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL))
        return false;
    if (remove(path)) return true;
    SetFileAttributesW(path, settable);
    return false;
}

// Deletes what the folder at path (length characters) holds, then the
// folder. A link is removed itself, whatever it points at: only real
// folders are entered.
bool DeleteTree(wchar_t* path, size_t length, int depth) {
    DWORD own = 0;  // the folder's own attributes, from its "." entry
    if (length + 2 + MAX_PATH >= kLongPath) return false;
    path[length] = L'\\';
    path[length + 1] = L'*';
    path[length + 2] = L'\0';
    WIN32_FIND_DATAW entry;
    UniqueFindHandle search(FindFirstFileW(path, &entry));
    if (search) {
        do {
            const wchar_t* name = entry.cFileName;
            if (name[0] == L'.' && !name[1]) own = entry.dwFileAttributes;
            if (name[0] == L'.' && (!name[1] || (name[1] == L'.' && !name[2]))) continue;
            size_t n = WideLength(name);
            for (size_t i = 0; i <= n; ++i) path[length + 1 + i] = name[i];
            DWORD attributes = entry.dwFileAttributes;
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                DeleteEntry(path, attributes, DeleteFileW);  // a file link goes itself
            } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || depth >= kMaxDepth) {
                DeleteEntry(path, attributes, RemoveDirectoryW);  // a junction or link goes, its target stays
            } else {
                DeleteTree(path, length + 1 + n, depth + 1);
            }
        } while (FindNextFileW(search.get(), &entry));
    }
    path[length] = L'\0';
    return DeleteEntry(path, own, RemoveDirectoryW);
}

}  // namespace

bool DeleteFolderTree(const wchar_t* root) {
    UniqueHeapBlock buffer(HeapAlloc(GetProcessHeap(), 0, kLongPath * sizeof(wchar_t)));
    if (!buffer) return false;
    auto* path = static_cast<wchar_t*>(buffer.get());
    // The program may have made paths longer than MAX_PATH inside.
    path[0] = L'\0';
    if (root[0] && root[1] == L':') AppendWide(path, kLongPath, L"\\\\?\\");
    if (!AppendWide(path, kLongPath, root)) return false;
    return DeleteTree(path, WideLength(path), 0);
}

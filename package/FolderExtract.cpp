// Writing a folder program out of the package into a folder of its own in
// the temp folder, and deleting that folder again. Wide paths throughout:
// the temp folder and the names in the archive may hold any character.
#include "FolderExtract.h"

#include "FolderArchive.h"
#include "ModuleNames.h"
#include "Text.h"
#include "zkPak.h"

namespace {

const char kDamaged[] = "The saver's package is damaged.";
const char kNotWritable[] = "The saver's program cannot be written to the temporary folder.";
const char kNotCopied[] = "The saver's program could not be copied.";
const char kChanged[] = "The saver's program was changed by another process.";

constexpr int kMaxFolderNames = 99;  // <name>, <name>-2, ... <name>-99
constexpr DWORD kCopyBlockBytes = 65536;

// The program part of the runtime's file, read at offsets from its start.
class PartSource : public ArchiveSource {
public:
    PartSource(HANDLE file, uint32_t base) : file_(file), base_(base) {}
    bool ReadAt(uint32_t offset, void* buffer, uint32_t count) override {
        uint64_t at = static_cast<uint64_t>(base_) + offset;
        LONG high = static_cast<LONG>(at >> 32);
        if (SetFilePointer(file_, static_cast<LONG>(at), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
            GetLastError() != NO_ERROR)
            return false;
        auto* bytes = static_cast<uint8_t*>(buffer);
        while (count > 0) {
            DWORD got = 0;
            if (!ReadFile(file_, bytes, count, &got, nullptr) || got == 0) return false;
            bytes += got;
            count -= got;
        }
        return true;
    }

private:
    HANDLE file_;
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
bool MakeParents(wchar_t* path, size_t rootLength) {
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
    DWORD extra = 0;
    return ReadFile(file, block, 1, &extra, nullptr) && extra == 0;
}

// The path Launch starts from, in the code page: as it is when every
// character converts, else the short form the file system gives it.
bool AnsiPath(const wchar_t* wide, char (&out)[kMaxPath]) {
    wchar_t shortPath[MAX_PATH];
    for (int attempt = 0; attempt < 2; ++attempt) {
        BOOL lossy = FALSE;
        if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, out, kMaxPath, nullptr, &lossy) > 0 && !lossy)
            return true;
        DWORD length = GetShortPathNameW(wide, shortPath, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) break;
        wide = shortPath;
    }
    out[0] = '\0';
    return false;
}

// The central directory, the entries and the copy block in one allocation.
uint8_t* AllocateArchive(FolderArchive& archive, UniqueHeapBlock& memory) {
    const FolderEnd& end = archive.end;
    size_t entries = (end.centralSize + 7u) & ~7u;
    size_t block = entries + sizeof(FolderEntry) * end.entryCount;
    memory.reset(HeapAlloc(GetProcessHeap(), 0, block + kCopyBlockBytes));
    auto* base = static_cast<uint8_t*>(memory.get());
    if (!base) return nullptr;
    archive.central = base;
    archive.entries = reinterpret_cast<FolderEntry*>(base + entries);
    return base + block;
}

}  // namespace

bool FolderCopy::Reserve(uint32_t count) {
    ReleaseHolds();
    holds_ = static_cast<HANDLE*>(HeapAlloc(GetProcessHeap(), 0, sizeof(HANDLE) * (count ? count : 1)));
    return holds_ != nullptr;
}

void FolderCopy::ReleaseHolds() {
    for (uint32_t i = 0; i < holdCount_; ++i) CloseHandle(holds_[i]);
    holdCount_ = 0;
    if (holds_) HeapFree(GetProcessHeap(), 0, holds_);
    holds_ = nullptr;
}

namespace {

// A folder of its own: <temp>\<display name>, or the next free <name>-N.
// Only a folder this call creates is used, never one already there.
bool CreateRoot(FolderCopy& folder) {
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
static const char* WriteEntry(FolderCopy& folder, const FolderArchive& archive, const FolderEntry& entry,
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
        if (!WriteFile(out.get(), block, n, &wrote, nullptr) || wrote != n) return kNotCopied;
        done += n;
    }
    if (crc != entry.crc) return kDamaged;
    if (!CloseHandle(out.release())) return kNotCopied;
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
    programPath[0] = '\0';
    if (!ProgramInsideFile(reader) || programOffset > 0x7FFFFFFFu) {
        SetExtractError(kDamaged, 0);
        return 0;
    }
    // Everything is read and checked before the first byte is written.
    PartSource source(reader.handle, programOffset);
    FolderArchive archive;
    UniqueHeapBlock memory;
    if (ReadFolderEnd(source, programEnd - programOffset, archive.end) != FolderOk) {
        SetExtractError(kDamaged, 0);
        return 0;
    }
    uint8_t* block = AllocateArchive(archive, memory);
    if (!block || !folder.Reserve(archive.end.entryCount)) {
        SetExtractError(kNotCopied, ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (ReadFolderArchive(source, archive) != FolderOk) {
        SetExtractError(kDamaged, 0);
        return 0;
    }

    if (!CreateRoot(folder)) {
        DWORD error = GetLastError();
        folder.rootHold.reset();
        if (folder.root[0]) DeleteExtractedFolder();
        SetExtractError(kNotWritable, error);
        return 0;
    }
    extracted = 1;
    for (uint32_t i = 0; i < archive.end.entryCount; ++i) {
        const FolderEntry& entry = archive.entries[i];
        HANDLE hold = INVALID_HANDLE_VALUE;
        wchar_t path[MAX_PATH];
        const char* failure = WriteEntry(folder, archive, entry, source, block, hold, path);
        if (failure) {
            DWORD error = GetLastError();
            DeleteExtractedFolder();
            SetExtractError(failure, failure == kNotWritable || failure == kNotCopied ? error : 0);
            return 0;
        }
        if (hold == INVALID_HANDLE_VALUE) continue;
        if (entry.isMain) {
            programHold.reset(hold);
            if (!AnsiPath(path, programPath)) {
                DeleteExtractedFolder();
                SetExtractError(kNotWritable, 0);
                return 0;
            }
        } else {
            folder.Hold(hold);
        }
    }
    return 1;
}

// A preview ended by its pane's end never reaches StopProgram. The single
// program's file is taken again by the next run; a folder, created new each
// time, would be left behind for good.
zkPak::~zkPak() {
    if (!folder.root[0]) return;
    if (process) {
        TerminateProcess(process, 0);  // its window went with the pane
        WaitForSingleObject(process, 2000);
    }
    DeleteExtractedFolder();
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

// Removes the links and files of the folder at path and finds one folder
// in it that is a real one (not a link); false when it holds none.
bool EmptyFilesOf(wchar_t* path, size_t length, wchar_t (&subfolder)[MAX_PATH]) {
    subfolder[0] = L'\0';
    if (length + 2 + MAX_PATH >= kLongPath) return false;
    path[length] = L'\\';
    path[length + 1] = L'*';
    path[length + 2] = L'\0';
    WIN32_FIND_DATAW entry;
    UniqueFindHandle search(FindFirstFileExW(path, FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0));
    path[length + 1] = L'\0';
    if (!search) {
        path[length] = L'\0';
        return false;
    }
    do {
        const wchar_t* name = entry.cFileName;
        if (name[0] == L'.' && (!name[1] || (name[1] == L'.' && !name[2]))) continue;
        size_t n = WideLength(name);
        for (size_t i = 0; i <= n; ++i) path[length + 1 + i] = name[i];
        DWORD attributes = entry.dwFileAttributes;
        bool isFolder = attributes & FILE_ATTRIBUTE_DIRECTORY;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            // The link itself goes, whatever it points at.
            if (isFolder)
                RemoveDirectoryW(path);
            else
                DeleteFileW(path);
        } else if (isFolder) {
            if (!subfolder[0])
                for (size_t i = 0; i <= n; ++i) subfolder[i] = name[i];
        } else {
            if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path);
        }
    } while (FindNextFileW(search.get(), &entry));
    path[length] = L'\0';
    return subfolder[0] != L'\0';
}

}  // namespace

// Depth first without recursion: a program may nest folders deeper than
// any stack would go. Each pass goes down to the first folder that holds
// no folder, removes it and starts again from its parent.
bool DeleteFolderTree(const wchar_t* root) {
    UniqueHeapBlock buffer(HeapAlloc(GetProcessHeap(), 0, kLongPath * sizeof(wchar_t)));
    if (!buffer) return false;
    auto* path = static_cast<wchar_t*>(buffer.get());
    // The program may have made paths longer than MAX_PATH inside.
    path[0] = L'\0';
    bool local = root[0] && root[1] == L':';
    if (local) AppendWide(path, kLongPath, L"\\\\?\\");
    if (!AppendWide(path, kLongPath, root)) return false;
    const size_t rootLength = WideLength(path);
    size_t length = rootLength;
    for (;;) {
        wchar_t subfolder[MAX_PATH];
        if (EmptyFilesOf(path, length, subfolder)) {
            path[length] = L'\\';
            size_t n = WideLength(subfolder);
            for (size_t i = 0; i <= n; ++i) path[length + 1 + i] = subfolder[i];
            length += 1 + n;
            continue;
        }
        if (!RemoveDirectoryW(path)) return false;
        if (length == rootLength) return true;
        while (length > rootLength && path[length] != L'\\') --length;
        path[length] = L'\0';
    }
}

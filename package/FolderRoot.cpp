// The folder of a folder program's own, and the leftovers of earlier runs.
//
// A run leaves its folder when the program is handed over (by design), when
// the saver is killed (a preview Display Properties no longer shows), when
// it crashes or the machine loses power, or when a process outside the
// saver's reach keeps a file open. Each leftover holds a whole copy of the
// program and one of the names. So every start first deletes the leftovers
// of the name whose saver and program are gone, and only those:
// - a folder a saver made holds its mark (kFolderMarkName), written after
//   its life was named, and is owned by the user: any other folder of the
//   name is no leftover;
// - its life is a named event, named after the folder's identity, that the
//   saver holds and hands to every program it makes: the system deletes it
//   once the last of them has ended, however it ended;
// - a running saver holds its folder without delete sharing, so the open
//   for deletion fails there too.
#include <cstring>

#include "FolderCopy.h"
#include "ModuleNames.h"
#include "NtFiles.h"
#include "Text.h"

const wchar_t kFolderMarkName[] = L".scrkit-folder";

namespace {

constexpr int kMaxFolderNames = 99;  // <name>, <name>-2, ... <name>-99
constexpr char kMark[] = "scrkit folder\r\n";
constexpr size_t kMarkLength = sizeof kMark - 1;
constexpr size_t kMarkNameLength = sizeof kFolderMarkName / sizeof(wchar_t) - 1;

size_t WideLength(const wchar_t* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// The folder's name without the blanks and dots it ends in: the system drops
// them when it makes a folder by its ordinary path, and keeps them in the
// paths below it and in a \\?\ path, so that the folder made and the one
// written into and deleted would differ. A name of dots alone is "saver".
// The name's length; 0 when that does not fit in room characters.
size_t TrimFolderName(wchar_t* name, size_t room) {
    size_t length = WideLength(name);
    while (length > 0 && (name[length - 1] == L' ' || name[length - 1] == L'.')) --length;
    name[length] = L'\0';
    if (length > 0) return length;
    static const wchar_t kFallback[] = L"saver";
    if (room <= 5) return 0;
    for (size_t i = 0; i <= 5; ++i) name[i] = kFallback[i];
    return 5;
}

// name[base...] = "-n" for n from 2 on; nothing for 1.
void NameNumber(wchar_t* name, size_t base, int n) {
    size_t at = base;
    if (n > 1) {
        name[at++] = L'-';
        if (n > 9) name[at++] = static_cast<wchar_t>(L'0' + n / 10);
        name[at++] = static_cast<wchar_t>(L'0' + n % 10);
    }
    name[at] = L'\0';
}

wchar_t FoldAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; }

// Whether name is base or base-N (N from 2 to 99, as NameNumber writes it),
// letters compared as the file system compares the ASCII ones.
bool IsNameOfOurs(const wchar_t* name, size_t length, const wchar_t* base, size_t baseLength) {
    if (length < baseLength) return false;
    for (size_t i = 0; i < baseLength; ++i)
        if (FoldAscii(name[i]) != FoldAscii(base[i])) return false;
    if (length == baseLength) return true;
    const wchar_t* number = name + baseLength;
    size_t digits = length - baseLength - 1;
    if (number[0] != L'-' || digits < 1 || digits > 2 || number[1] < L'1' || number[1] > L'9') return false;
    if (digits == 1) return number[1] >= L'2';
    return number[2] >= L'0' && number[2] <= L'9';
}

// The name of a folder's life: its volume and file identity, as the system
// gives them for the folder held.
bool LifeName(HANDLE folder, char (&name)[64]) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(folder, &information)) return false;
    return str::Format(name, sizeof name, "Local\\scrkit-folder-%08lx-%08lx%08lx", information.dwVolumeSerialNumber,
                       information.nFileIndexHigh, information.nFileIndexLow) > 0;
}

bool HasMark(HANDLE folder) {
    UniqueKernelHandle mark;
    if (!nt::OpenChild(folder, kFolderMarkName, kMarkNameLength,
                       {GENERIC_READ, FILE_SHARE_READ, FILE_OPEN, FILE_NON_DIRECTORY_FILE, 0, nullptr}, mark))
        return false;
    char text[kMarkLength + 1];
    DWORD got = 0;
    return ReadFile(mark.get(), text, sizeof text, &got, nullptr) && got == kMarkLength &&
           memcmp(text, kMark, kMarkLength) == 0;
}

// Alive unless the system says no such life exists.
bool Alive(HANDLE folder) {
    char name[64];
    if (!LifeName(folder, name)) return true;
    HANDLE life = OpenEventA(SYNCHRONIZE, FALSE, name);
    if (life) {
        CloseHandle(life);
        return true;
    }
    return GetLastError() != ERROR_FILE_NOT_FOUND;
}

struct Leftovers {
    HANDLE temp;
    const wchar_t* base;
    size_t baseLength;
};

// A folder of the name whose saver and program are gone is deleted; any
// other entry stays as it is.
bool ReclaimIfLeftOver(void* context, const nt::Listed& entry) {
    const auto& leftovers = *static_cast<const Leftovers*>(context);
    const DWORD link = FILE_ATTRIBUTE_REPARSE_POINT;
    if ((entry.attributes & (FILE_ATTRIBUTE_DIRECTORY | link)) != FILE_ATTRIBUTE_DIRECTORY ||
        !IsNameOfOurs(entry.name, entry.length, leftovers.base, leftovers.baseLength))
        return true;
    UniqueKernelHandle folder;
    const ACCESS_MASK access =
        DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | READ_CONTROL;
    if (!nt::OpenChild(leftovers.temp, entry.name, entry.length,
                       {access, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN, FILE_DIRECTORY_FILE, 0, nullptr},
                       folder))
        return true;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(folder.get(), &information) || (information.dwFileAttributes & link) ||
        !nt::OwnedByUs(folder.get()) || !HasMark(folder.get()) || Alive(folder.get()))
        return true;
    nt::DeleteFolderAt(folder.get(), kFolderMarkName);
    return true;
}

// Names the new folder's life, then marks it: a saver that finds the mark
// finds the life too.
void MarkOurs(FolderCopy& folder) {
    char name[64];
    if (!LifeName(folder.rootHold.get(), name)) return;
    folder.life.reset(CreateEventA(nullptr, TRUE, FALSE, name));
    if (!folder.life || GetLastError() == ERROR_ALREADY_EXISTS) return;
    UniqueKernelHandle mark;
    DWORD wrote = 0;
    if (nt::OpenChild(folder.rootHold.get(), kFolderMarkName, kMarkNameLength,
                      {GENERIC_WRITE, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE, FILE_ATTRIBUTE_HIDDEN, nullptr}, mark))
        WriteFile(mark.get(), kMark, kMarkLength, &wrote, nullptr);
}

}  // namespace

bool FolderCopy::CreateRoot() {
    auto fail = [this](DWORD error) {
        root[0] = L'\0';
        rootHold.reset();
        SetLastError(error);
        return false;
    };
    DWORD tempLength = GetTempPathW(MAX_PATH - 4, root);  // room for "-99"
    if (tempLength == 0 || tempLength >= MAX_PATH - 4 ||
        !MultiByteToWideChar(CP_ACP, 0, DisplayName, -1, root + tempLength,
                             static_cast<int>(MAX_PATH - 4 - tempLength)))
        return fail(ERROR_FILENAME_EXCED_RANGE);
    wchar_t* name = root + tempLength;
    size_t baseLength = TrimFolderName(name, MAX_PATH - 4 - tempLength);
    if (baseLength == 0) return fail(ERROR_FILENAME_EXCED_RANGE);

    nt::OwnSecurity security;
    if (!nt::MakeOwnSecurity(security)) return fail(GetLastError() ? GetLastError() : ERROR_ACCESS_DENIED);
    wchar_t tempPath[MAX_PATH];
    for (size_t i = 0; i < tempLength; ++i) tempPath[i] = root[i];
    tempPath[tempLength] = L'\0';
    UniqueFileHandle temp(CreateFileW(tempPath, FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!temp) return fail(GetLastError());

    wchar_t mask[MAX_PATH];
    for (size_t i = 0; i <= baseLength; ++i) mask[i] = name[i];
    mask[baseLength] = L'*';
    mask[baseLength + 1] = L'\0';
    Leftovers leftovers{temp.get(), name, baseLength};
    nt::ListFolder(temp.get(), mask, ReclaimIfLeftOver, &leftovers);

    // Created new, with its own permissions, and held from its making:
    // what is held is the folder made, and nothing another user put there.
    const ACCESS_MASK access = FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_TRAVERSE | DELETE |
                               FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | READ_CONTROL;
    for (int n = 1;; ++n) {
        NameNumber(name, baseLength, n);
        NTSTATUS status = 0;
        if (nt::OpenChild(temp.get(), name, WideLength(name),
                          {access, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE, FILE_DIRECTORY_FILE,
                           FILE_ATTRIBUTE_NORMAL, &security.descriptor},
                          rootHold, &status))
            break;
        if (status != nt::kNameCollision || n == kMaxFolderNames) return fail(GetLastError());
    }
    MarkOurs(*this);
    return true;
}

void FolderCopy::ShareLifeWith(HANDLE process) const {
    HANDLE copy = nullptr;
    // Inherited by what the program starts with its handles.
    if (life) DuplicateHandle(GetCurrentProcess(), life.get(), process, &copy, SYNCHRONIZE, TRUE, 0);
}

void FolderCopy::DeleteRoot() {
    // The mark goes last: a folder that could not all go is known again.
    if (rootHold) nt::DeleteFolderAt(rootHold.get(), kFolderMarkName);
    rootHold.reset();
    life.reset();
    root[0] = L'\0';
}

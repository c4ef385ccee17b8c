#include "NtFiles.h"

#include <cstddef>
#include <cstring>

#include "SystemProc.h"

namespace nt {

namespace {

constexpr ULONG kFileBasicInformation = 4;
constexpr ULONG kFileDispositionInformation = 13;
constexpr ULONG kFileIdBothDirectoryInformation = 37;
constexpr ULONG kFileDispositionInformationEx = 64;
constexpr ULONG kTokenUser = 1;
constexpr ULONG kTokenOwner = 4;
constexpr NTSTATUS kCannotDelete = static_cast<NTSTATUS>(0xC0000121);  // STATUS_CANNOT_DELETE: read-only

// FILE_DISPOSITION_INFORMATION_EX's flags (Windows 10 1709 and 1809 on):
// the name goes at once, even while a process that shares deletion has the
// file open, and a read-only file goes without its attribute cleared.
constexpr ULONG kDispositionDelete = 0x1;
constexpr ULONG kDispositionPosixSemantics = 0x2;
constexpr ULONG kDispositionIgnoreReadOnly = 0x10;

struct BasicInformation {
    LARGE_INTEGER creation, lastAccess, lastWrite, change;  // 0: unchanged
    ULONG attributes;
};

struct IdBothDirectoryEntry {  // FILE_ID_BOTH_DIR_INFORMATION
    ULONG nextEntryOffset;
    ULONG fileIndex;
    LARGE_INTEGER creation, lastAccess, lastWrite, change, endOfFile, allocation;
    ULONG attributes;
    ULONG nameLength;  // bytes
    ULONG eaSize;
    CCHAR shortNameLength;
    WCHAR shortName[12];
    LARGE_INTEGER fileId;
    WCHAR name[1];
};

// Deeper than any program makes its folders; deeper ones stay.
constexpr int kMaxDepth = 64;
constexpr ULONG kListingBytes = 16384;

Calls calls;
int loaded;  // 0: not yet tried, 1: found, -1: missing

template <typename Function>
bool Find(HMODULE ntdll, const char* name, Function& out) {
    out = ProcIn<Function>(ntdll, name);
    return out != nullptr;
}

ULONG SidLength(const void* sid) { return 8 + 4u * static_cast<const BYTE*>(sid)[1]; }

// The token's SID of that kind (TOKEN_USER and TOKEN_OWNER both begin with
// the SID's address) into sid; false when it cannot be read.
bool TokenSid(ULONG kind, BYTE (&sid)[SECURITY_MAX_SID_SIZE]) {
    const Calls* c = Load();
    HANDLE token = nullptr;
    if (!c || c->openProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) < 0) return false;
    alignas(8) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    ULONG got = 0;
    bool ok = c->queryInformationToken(token, kind, buffer, sizeof buffer, &got) >= 0;
    CloseHandle(token);
    if (!ok) return false;
    const void* found = *reinterpret_cast<void* const*>(buffer);
    if (SidLength(found) > sizeof sid) return false;
    memcpy(sid, found, SidLength(found));
    return true;
}

bool SetInformation(HANDLE file, void* information, ULONG size, ULONG kind, NTSTATUS* status = nullptr) {
    IO_STATUS_BLOCK io{};
    NTSTATUS s = Load()->setInformationFile(file, &io, information, size, kind);
    if (status) *status = s;
    return s >= 0;
}

bool SetAttributes(HANDLE file, DWORD attributes) {
    BasicInformation basic{};
    basic.attributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetInformation(file, &basic, sizeof basic, kFileBasicInformation);
}

// Marks the entry held for deletion. Without the newer disposition (before
// Windows 10, Wine) one the program made read-only (Windows refuses to
// delete it) gets the attribute cleared first, but never a link's (that
// would change what it points at) nor a file's with other names (they
// would lose it too); still not deleted, the entry gets it back.
bool MarkDeleted(HANDLE entry, const BY_HANDLE_FILE_INFORMATION& information) {
    ULONG flags = kDispositionDelete | kDispositionPosixSemantics | kDispositionIgnoreReadOnly;
    if (SetInformation(entry, &flags, sizeof flags, kFileDispositionInformationEx)) return true;
    BOOLEAN remove = TRUE;
    NTSTATUS status = 0;
    if (SetInformation(entry, &remove, sizeof remove, kFileDispositionInformation, &status)) return true;
    DWORD attributes = information.dwFileAttributes;
    bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (status != kCannotDelete ||
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT)) != FILE_ATTRIBUTE_READONLY ||
        (!isFolder && information.nNumberOfLinks > 1))
        return false;
    DWORD settable = attributes & ~FILE_ATTRIBUTE_DIRECTORY;
    if (!SetAttributes(entry, settable & ~FILE_ATTRIBUTE_READONLY)) return false;
    if (SetInformation(entry, &remove, sizeof remove, kFileDispositionInformation)) return true;
    SetAttributes(entry, settable);
    return false;
}

bool DeleteChildren(HANDLE folder, int depth, const wchar_t* keep = nullptr);

struct DeleteVisit {
    HANDLE folder;
    int depth;
    const wchar_t* keep;  // a name left for last, or null
};

bool SameName(const wchar_t* name, size_t length, const wchar_t* other) {
    size_t i = 0;
    while (i < length && other[i] && name[i] == other[i]) ++i;
    return i == length && !other[i];
}

// Counts what the folder still holds besides "." and "..".
bool CountEntry(void* context, const Listed& entry) {
    bool dots = entry.name[0] == L'.' && (entry.length == 1 || (entry.length == 2 && entry.name[1] == L'.'));
    if (!dots) ++*static_cast<size_t*>(context);
    return true;
}

// The listed entry, opened by its name in the folder held: what was listed
// is what is deleted, and only a real folder is entered. An entry that is
// not the one listed (swapped since, or a link the system followed) is left.
bool DeleteChild(void* context, const Listed& listed) {
    const auto& visit = *static_cast<const DeleteVisit*>(context);
    HANDLE folder = visit.folder;
    const wchar_t* name = listed.name;
    size_t length = listed.length;
    if (name[0] == L'.' && (length == 1 || (length == 2 && name[1] == L'.'))) return true;
    if (visit.keep && SameName(name, length, visit.keep)) return true;
    if (beforeOpen) beforeOpen(name, length);
    UniqueKernelHandle child;
    const ULONG share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const ACCESS_MASK access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    // Listing a folder needs its read access, which a file held without
    // read sharing refuses.
    if (!OpenChild(folder, name, length, {access | FILE_LIST_DIRECTORY, share, FILE_OPEN, 0, 0, nullptr}, child) &&
        !OpenChild(folder, name, length, {access, share, FILE_OPEN, 0, 0, nullptr}, child))
        return true;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(child.get(), &information)) return true;
    uint64_t heldId = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    if (listed.fileId != 0 && listed.fileId != heldId) return true;
    const DWORD link = FILE_ATTRIBUTE_REPARSE_POINT;
    if ((listed.attributes ^ information.dwFileAttributes) & (link | FILE_ATTRIBUTE_DIRECTORY)) return true;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(information.dwFileAttributes & link) &&
        visit.depth < kMaxDepth)
        DeleteChildren(child.get(), visit.depth + 1);
    MarkDeleted(child.get(), information);
    return true;
}

bool DeleteChildren(HANDLE folder, int depth, const wchar_t* keep) {
    DeleteVisit visit{folder, depth, keep};
    return ListFolder(folder, nullptr, DeleteChild, &visit);
}

}  // namespace

void (*beforeOpen)(const wchar_t* name, size_t length) = nullptr;

bool ListFolder(HANDLE folder, const wchar_t* mask, bool (*visit)(void* context, const Listed& entry), void* context) {
    const Calls* c = Load();
    UniqueHeapBlock block(c ? HeapAlloc(GetProcessHeap(), 0, kListingBytes) : nullptr);
    if (!block) return false;
    UNICODE_STRING pattern{};
    if (mask) {
        size_t length = 0;
        while (mask[length]) ++length;
        pattern.Length = pattern.MaximumLength = static_cast<USHORT>(length * sizeof(wchar_t));
        pattern.Buffer = const_cast<wchar_t*>(mask);
    }
    for (BOOLEAN restart = TRUE;; restart = FALSE) {
        IO_STATUS_BLOCK io{};
        // The mask counts on the first call only; the system keeps it.
        NTSTATUS status = c->queryDirectoryFile(folder, nullptr, nullptr, nullptr, &io, block.get(), kListingBytes,
                                                kFileIdBothDirectoryInformation, FALSE,
                                                mask && restart ? &pattern : nullptr, restart);
        if (status < 0) return !restart || status == static_cast<NTSTATUS>(0xC000000F);  // no (more) such entries
        for (auto* at = static_cast<BYTE*>(block.get());;) {
            const auto& entry = *reinterpret_cast<const IdBothDirectoryEntry*>(at);
            Listed listed{entry.name, entry.nameLength / sizeof(wchar_t), entry.attributes,
                          static_cast<uint64_t>(entry.fileId.QuadPart)};
            if (!visit(context, listed)) return true;
            if (!entry.nextEntryOffset) break;
            at += entry.nextEntryOffset;
        }
    }
}

const Calls* Load() {
    if (loaded == 0) {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        bool found = ntdll && Find(ntdll, "NtCreateFile", calls.createFile) &&
                     Find(ntdll, "NtSetInformationFile", calls.setInformationFile) &&
                     Find(ntdll, "NtQueryDirectoryFile", calls.queryDirectoryFile) &&
                     Find(ntdll, "NtQuerySecurityObject", calls.querySecurityObject) &&
                     Find(ntdll, "NtOpenProcessToken", calls.openProcessToken) &&
                     Find(ntdll, "NtQueryInformationToken", calls.queryInformationToken) &&
                     Find(ntdll, "RtlNtStatusToDosError", calls.errorOf);
        loaded = found ? 1 : -1;
    }
    return loaded > 0 ? &calls : nullptr;
}

bool OpenChild(HANDLE parent, const wchar_t* name, size_t length, const Open& how, UniqueKernelHandle& out,
               NTSTATUS* status, ULONG_PTR* information) {
    out.reset();
    const Calls* c = Load();
    if (!c || length == 0 || length > 32767) {
        SetLastError(c ? ERROR_INVALID_NAME : ERROR_CALL_NOT_IMPLEMENTED);
        return false;
    }
    UNICODE_STRING text;
    text.Length = text.MaximumLength = static_cast<USHORT>(length * sizeof(wchar_t));
    text.Buffer = const_cast<wchar_t*>(name);
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, parent, how.security);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    NTSTATUS s = c->createFile(
        &handle, how.access | SYNCHRONIZE, &object, &io, nullptr, how.attributes, how.share, how.disposition,
        how.options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT, nullptr, 0);
    if (status) *status = s;
    if (s < 0) {
        SetLastError(c->errorOf(s));
        return false;
    }
    if (information) *information = io.Information;
    out.reset(handle);
    return true;
}

bool MakeOwnSecurity(OwnSecurity& security) {
    static const BYTE kSystem[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};  // S-1-5-18
    if (!TokenSid(kTokenUser, security.user)) return false;
    const void* sids[] = {security.user, kSystem};
    auto* acl = reinterpret_cast<ACL*>(security.acl);
    BYTE* at = security.acl + sizeof(ACL);
    for (const void* sid : sids) {
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(at);
        ULONG sidLength = SidLength(sid);
        ace->Header.AceType = ACCESS_ALLOWED_ACE_TYPE;
        ace->Header.AceFlags = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
        ace->Header.AceSize = static_cast<WORD>(offsetof(ACCESS_ALLOWED_ACE, SidStart) + sidLength);
        ace->Mask = FILE_ALL_ACCESS;
        memcpy(&ace->SidStart, sid, sidLength);
        at += ace->Header.AceSize;
    }
    acl->AclRevision = ACL_REVISION;
    acl->Sbz1 = 0;
    acl->AclSize = static_cast<WORD>(at - security.acl);
    acl->AceCount = 2;
    acl->Sbz2 = 0;
    SECURITY_DESCRIPTOR& d = security.descriptor;
    memset(&d, 0, sizeof d);
    d.Revision = SECURITY_DESCRIPTOR_REVISION;
    d.Control = SE_DACL_PRESENT | SE_DACL_PROTECTED;
    d.Dacl = acl;
    return true;
}

// What this process makes is owned by its user, or by the token's default
// owner where that differs (the Administrators of an elevated token).
bool OwnedByUs(HANDLE entry) {
    alignas(8) BYTE buffer[sizeof(SECURITY_DESCRIPTOR_RELATIVE) + SECURITY_MAX_SID_SIZE];
    ULONG needed = 0;
    const Calls* c = Load();
    if (!c || c->querySecurityObject(entry, OWNER_SECURITY_INFORMATION, buffer, sizeof buffer, &needed) < 0)
        return false;
    const auto* d = reinterpret_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(buffer);
    if (!(d->Control & SE_SELF_RELATIVE) || d->Owner == 0 || d->Owner + 8 > sizeof buffer) return false;
    const BYTE* sid = buffer + d->Owner;
    if (d->Owner + SidLength(sid) > sizeof buffer) return false;
    for (ULONG kind : {kTokenUser, kTokenOwner}) {
        BYTE ours[SECURITY_MAX_SID_SIZE];
        if (TokenSid(kind, ours) && SidLength(sid) == SidLength(ours) && memcmp(sid, ours, SidLength(ours)) == 0)
            return true;
    }
    return false;
}

bool DeleteFolderAt(HANDLE folder, const wchar_t* last) {
    if (!Load()) return false;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(folder, &information)) return false;
    DeleteChildren(folder, 0, last);
    if (last) {
        size_t left = 0;
        if (!ListFolder(folder, nullptr, CountEntry, &left) || left > 1) return false;
        DeleteVisit visit{folder, 0, nullptr};
        size_t length = 0;
        while (last[length]) ++length;
        DeleteChild(&visit, Listed{last, length, 0, 0});
    }
    return MarkDeleted(folder, information);
}

}  // namespace nt

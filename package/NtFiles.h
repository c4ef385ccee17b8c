#pragma once
// Files and folders named relative to a folder the caller holds open, through
// the system's native calls (ntdll, found at run time). A name so opened
// cannot be redirected by a junction or a rename of a folder above it
// between a check and a use, as a path walked again from the drive can.
#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstdint>

#include "UniqueHandle.h"

namespace nt {

// The calls used, null where the system lacks one; all of them on every
// Windows NT and in Wine.
struct Calls {
    NTSTATUS(NTAPI* createFile)
    (PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID,
     ULONG);
    NTSTATUS(NTAPI* setInformationFile)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
    NTSTATUS(NTAPI* queryDirectoryFile)
    (HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG, BOOLEAN, PUNICODE_STRING, BOOLEAN);
    NTSTATUS(NTAPI* querySecurityObject)(HANDLE, ULONG, PVOID, ULONG, PULONG);
    NTSTATUS(NTAPI* openProcessToken)(HANDLE, ACCESS_MASK, PHANDLE);
    NTSTATUS(NTAPI* queryInformationToken)(HANDLE, ULONG, PVOID, ULONG, PULONG);
    ULONG(NTAPI* errorOf)(NTSTATUS);
};
// Loaded on first use; null when ntdll lacks one of them.
const Calls* Load();

constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035);  // STATUS_OBJECT_NAME_COLLISION
constexpr NTSTATUS kSharingViolation = static_cast<NTSTATUS>(0xC0000043);
constexpr ULONG kOpened = 1;  // IO_STATUS_BLOCK.Information of an entry that was there (FILE_OPENED)

// One open or create of parent's child name (length UTF-16 units, no
// separator); folder handles are for synchronous use, and a link is opened
// itself, never followed. On failure out is empty and GetLastError() says
// why; *status (when given) holds the native status.
struct Open {
    ACCESS_MASK access;
    ULONG share;
    ULONG disposition;  // FILE_CREATE, FILE_OPEN, FILE_OPEN_IF
    ULONG options;      // FILE_DIRECTORY_FILE, FILE_NON_DIRECTORY_FILE, ...
    ULONG attributes;   // of a new entry
    void* security;     // of a new entry; null: inherited
};
bool OpenChild(HANDLE parent, const wchar_t* name, size_t length, const Open& how, UniqueKernelHandle& out,
               NTSTATUS* status = nullptr, ULONG_PTR* information = nullptr);

// A new folder's security descriptor: full control for the user this
// process runs as and for SYSTEM, nothing inherited from the folder it is
// made in (a shared C:\Temp lets other users write into what lies in it).
struct OwnSecurity {
    SECURITY_DESCRIPTOR descriptor;
    BYTE acl[sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE)];
    BYTE user[SECURITY_MAX_SID_SIZE];
};
// False when the user cannot be told.
bool MakeOwnSecurity(OwnSecurity& security);
// Whether the entry's owner is the one this process gives what it makes.
bool OwnedByUs(HANDLE entry);

// Each entry of the folder whose name matches mask (wildcards as the system
// takes them; null: every entry), "." and ".." included, in the system's
// order; visit returns false to stop. False when the folder cannot be listed.
struct Listed {
    const wchar_t* name;
    size_t length;
    DWORD attributes;
    uint64_t fileId;  // 0 where the file system has none
};
bool ListFolder(HANDLE folder, const wchar_t* mask, bool (*visit)(void* context, const Listed& entry), void* context);

// Deletes everything the folder holds, then the folder itself (the handle
// needs DELETE and FILE_LIST_DIRECTORY; it is left open). A junction or link
// found inside is removed itself, never entered; a read-only entry goes too,
// but a file's attribute shared with names outside (hard links) is never
// cleared. The entry named last (when given) goes only once all else has
// gone, and then with the folder. False when the folder could not be deleted.
bool DeleteFolderAt(HANDLE folder, const wchar_t* last = nullptr);
// Test-only: called with each listed name before the deletion opens it, so
// that a test can stand where another user stands on Windows who swaps a
// folder for a junction between the listing and the open.
extern void (*beforeOpen)(const wchar_t* name, size_t length);

}  // namespace nt

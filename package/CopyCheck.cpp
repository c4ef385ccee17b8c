#include "CopyCheck.h"

#include <cstring>

#include "OwnFiles.h"
#include "UniqueHandle.h"
#include "cFile.h"

namespace {

using Result = CopyCheck::Result;

constexpr DWORD kCompareBlock = 65536;
// Starting the threads, each with its two opens, costs about 13 ms under
// Wine (and a megabyte of working set each while the saver runs), what one
// thread takes to compare some 30 MiB: a smaller program is compared on the
// calling thread.
constexpr DWORD kCompareAlone = 32u << 20;

// Whether count bytes of the held file from heldAt equal the package's from
// packageAt; ReadFailed keeps the system's error.
Result CompareBlocks(HANDLE package, uint64_t packageAt, HANDLE held, uint64_t heldAt, DWORD count) {
    UniqueHeapBlock ours(HeapAlloc(GetProcessHeap(), 0, kCompareBlock));
    UniqueHeapBlock theirs(HeapAlloc(GetProcessHeap(), 0, kCompareBlock));
    if (!ours || !theirs) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return Result::ReadFailed;
    }
    // Each handle reads on from one position: positioned reads of a handle
    // opened for synchronous use go much slower under Wine.
    if (!SeekFile(package, packageAt) || !SeekFile(held, heldAt)) return Result::ReadFailed;
    for (DWORD done = 0; done < count;) {
        DWORD n = count - done < kCompareBlock ? count - done : kCompareBlock;
        if (!ReadFileExactly(package, ours.get(), n) || !ReadFileExactly(held, theirs.get(), n))
            return Result::ReadFailed;
        if (memcmp(ours.get(), theirs.get(), n) != 0) return Result::Different;
        done += n;
    }
    return Result::Same;
}

}  // namespace

DWORD WINAPI CopyCheck::ComparePart(void* parameter) {
    auto* part = static_cast<Part*>(parameter);
    UniqueFileHandle package;
    {
        const OwnFileView view;  // the runtime's own file; the held copy lies in the temp folder
        package.reset(
            CreateFileA(part->packagePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    }
    UniqueFileHandle held(
        CreateFileA(part->heldPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    part->result = package && held
                       ? CompareBlocks(package.get(), part->packageAt, held.get(), part->heldAt, part->count)
                       : Result::ReadFailed;
    part->error = part->result == Result::ReadFailed ? GetLastError() : 0;
    return 0;
}

void CopyCheck::Begin(HANDLE package, const char* packagePath, uint64_t packageAt, HANDLE held, const char* heldPath,
                      DWORD count) {
    Finish();
    begun_ = true;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(held, &size)) {
        Ended(Result::ReadFailed);
        return;
    }
    if (size.QuadPart != count) {
        Ended(Result::Different);
        return;
    }
    if (count < kCompareAlone) {
        Ended(CompareBlocks(package, packageAt, held, 0, count));
        return;
    }
    DWORD share = (count / kThreads) & ~(kCompareBlock - 1);
    for (int i = 0; i < kThreads; ++i) {
        DWORD begin = share * static_cast<DWORD>(i);
        parts_[i] = {packagePath,        heldPath, packageAt + begin, begin, i == kThreads - 1 ? count - begin : share,
                     Result::ReadFailed, 0};
    }
    inParts_ = true;
    // A part whose thread cannot start is compared here.
    for (Part& part : parts_) {
        HANDLE thread = CreateThread(nullptr, 0, ComparePart, &part, 0, nullptr);
        if (thread)
            threads_[started_++] = thread;
        else
            ComparePart(&part);
    }
}

void CopyCheck::Ended(Result result) {
    result_ = result;
    error_ = result == Result::ReadFailed ? GetLastError() : 0;
}

CopyCheck::Result CopyCheck::Finish() {
    if (started_) WaitForMultipleObjects(static_cast<DWORD>(started_), threads_, TRUE, INFINITE);
    for (; started_ > 0; --started_) CloseHandle(threads_[started_ - 1]);
    if (inParts_) {
        inParts_ = false;
        result_ = Result::Same;
        for (const Part& part : parts_) {
            if (part.result == Result::ReadFailed) {
                result_ = Result::ReadFailed;
                error_ = part.error;
                break;
            }
            if (part.result == Result::Different) result_ = Result::Different;
        }
    }
    Result result = result_;
    result_ = Result::Same;  // what a Finish without a Begin finds
    begun_ = false;
    SetLastError(error_);
    return result;
}

#pragma once
// Whether the held copy of the program holds exactly the package's bytes,
// read again from both files. Reading the copy back is what the check costs,
// and reads of one file from the page cache go as many times faster as there
// are threads reading it: a large copy is compared on threads of the check's
// own, while its caller goes on (the saver makes the program's process
// meanwhile, which cannot run before the check has ended); a small one at
// once. The caller holds both files against writers and renames, and keeps
// both paths as they are, from Begin until Finish: the threads open the
// files by name.
#include <windows.h>

#include <cstdint>

class CopyCheck {
public:
    enum class Result { Same, Different, ReadFailed };

    CopyCheck() = default;
    ~CopyCheck() { Finish(); }
    CopyCheck(const CopyCheck&) = delete;
    CopyCheck& operator=(const CopyCheck&) = delete;

    // Compares the whole held file with count bytes of the package from packageAt.
    void Begin(HANDLE package, const char* packagePath, uint64_t packageAt, HANDLE held, const char* heldPath,
               DWORD count);
    // From Begin until Finish.
    bool Begun() const { return begun_; }
    // True from a Begin whose threads still compare until Finish.
    bool Pending() const { return started_ > 0; }
    // Waits until the comparison has ended; ReadFailed keeps the system's
    // error. Same when none was begun.
    Result Finish();

private:
    static constexpr int kThreads = 4;
    // One part of the comparison, on a thread with handles of its own: two
    // threads reading through one handle would take turns.
    struct Part {
        const char* packagePath;
        const char* heldPath;
        uint64_t packageAt;
        uint64_t heldAt;
        DWORD count;
        Result result;
        DWORD error;
    };
    static DWORD WINAPI ComparePart(void* parameter);
    void Ended(Result result);  // the comparison ended on the caller's thread

    Part parts_[kThreads]{};
    HANDLE threads_[kThreads]{};
    int started_ = 0;       // threads that compare
    bool inParts_ = false;  // the parts hold the result
    bool begun_ = false;
    Result result_ = Result::Same;
    DWORD error_ = 0;  // the system's, with ReadFailed
};

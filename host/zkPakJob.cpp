// The package descriptor's job, which ties the hosted program, and whatever
// it starts, to the saver's process. However that process ends (closed,
// killed with TerminateProcess as Display Properties ends a preview it no
// longer shows, or crashed) the system closes the job's handle and ends the
// programs in it; nothing is left on the user's screen.
#include "zkPak.h"

#include <tlhelp32.h>

#include "OwnFiles.h"
#include "SystemProc.h"
#include "Text.h"
#ifdef SCRKIT_SEAMS
#include <cstdlib>
#include <cstring>

#include "Seams.h"
#endif

namespace {

bool SetKillOnClose(HANDLE job, bool kill) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = kill ? JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE : 0;
    return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) != 0;
}

UniqueKernelHandle CreateProgramJob() {
    UniqueKernelHandle job(CreateJobObjectA(nullptr, nullptr));  // not inherited: the program must not hold it open
    if (job && !SetKillOnClose(job.get(), true)) job.reset();
    return job;
}

// A saver that runs in a job of its own (a shell or a tool may start it in
// one) can put the program into a second job only where jobs nest
// (Windows 8 on, Wine); where the outer job's owner allows it, the program
// leaves that job instead and the question does not arise.
bool OwnJobAllowsBreakaway() {
    BOOL inJob = FALSE;
    if (!IsProcessInJob(GetCurrentProcess(), nullptr, &inJob) || !inJob) return false;
    JOBOBJECT_BASIC_LIMIT_INFORMATION own{};
    if (!QueryInformationJobObject(nullptr, JobObjectBasicLimitInformation, &own, sizeof own, nullptr)) return false;
    return (own.LimitFlags & JOB_OBJECT_LIMIT_BREAKAWAY_OK) != 0;
}

// Suspended, so that the program cannot start a process of its own before it
// is in the job.
DWORD ProgramStartFlags() { return CREATE_SUSPENDED | (OwnJobAllowsBreakaway() ? CREATE_BREAKAWAY_FROM_JOB : 0); }

#ifdef SCRKIT_SEAMS
// Test builds only: the job support of an older system (Seams.h).
bool SeamJobs(const char* kind) {
    const char* jobs = getenv(kSeamJobsVariable);
    return jobs && strcmp(jobs, kind) == 0;
}

// Test builds only: the saver stops right after the process is made, for the test to end it there.
void SeamStopOnceMade() {
    const char* name = getenv(kSeamMadeEventVariable);
    if (!name || !*name) return;
    if (HANDLE made = OpenEventA(EVENT_MODIFY_STATE, FALSE, name)) SetEvent(made);
    Sleep(INFINITE);
}
#endif

bool JobListMissing() {
#ifdef SCRKIT_SEAMS
    if (SeamJobs(kSeamJobsOld) || SeamJobs(kSeamJobsRefused) || SeamJobs(kSeamJobsStuck)) return true;
#endif
    return false;
}

bool JoinRefused() {
#ifdef SCRKIT_SEAMS
    if (SeamJobs(kSeamJobsRefused) || SeamJobs(kSeamJobsStuck)) {
        SetLastError(ERROR_ACCESS_DENIED);  // what Windows 7 says to a process already in a job
        return true;
    }
#endif
    return false;
}

// The attribute list that makes a process inside a job (Windows 10 on, Wine).
// The calls are loaded at run time: Windows XP has none of them.
class JobAttribute {
public:
    explicit JobAttribute(HANDLE job) : job_(job) {
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        auto init = ProcIn<Init>(kernel, "InitializeProcThreadAttributeList");
        auto update = ProcIn<Update>(kernel, "UpdateProcThreadAttribute");
        remove_ = ProcIn<Remove>(kernel, "DeleteProcThreadAttributeList");
        if (!init || !update || !remove_ || JobListMissing()) return;
        SIZE_T size = 0;
        init(nullptr, 1, 0, &size);
        list_ = size ? HeapAlloc(GetProcessHeap(), 0, size) : nullptr;
        if (!list_ || !init(list_, 1, 0, &size)) {
            Free();
            return;
        }
        made_ = true;
        // Refused by a system that has the list but not this attribute (Windows 7, 8).
        if (!update(list_, 0, kJobList, &job_, sizeof job_, nullptr, nullptr)) Free();
    }
    ~JobAttribute() { Free(); }
    JobAttribute(const JobAttribute&) = delete;
    JobAttribute& operator=(const JobAttribute&) = delete;

    void* list() const { return list_; }

private:
    using Init = BOOL(WINAPI*)(void*, DWORD, DWORD, SIZE_T*);
    using Update = BOOL(WINAPI*)(void*, DWORD, DWORD_PTR, void*, SIZE_T, void*, SIZE_T*);
    using Remove = void(WINAPI*)(void*);
    static constexpr DWORD_PTR kJobList = 0x0002000D;  // PROC_THREAD_ATTRIBUTE_JOB_LIST

    void Free() {
        if (made_) remove_(list_);
        if (list_) HeapFree(GetProcessHeap(), 0, list_);
        list_ = nullptr;
        made_ = false;
    }

    HANDLE job_;
    void* list_ = nullptr;
    bool made_ = false;
    Remove remove_ = nullptr;
};

// STARTUPINFOEXA, which the headers of a Windows XP target leave out.
struct StartupWithAttributes {
    STARTUPINFOA startup;
    void* attributes;
};
constexpr DWORD kExtendedStartup = 0x00080000;  // EXTENDED_STARTUPINFO_PRESENT

// One process of the tree the program started: its id, and a handle that
// keeps the id from going to another process meanwhile.
struct TreeProcess {
    DWORD id;
    HANDLE handle;
};
constexpr int kMaxTree = 64;

bool InTree(const TreeProcess* tree, int count, DWORD id) {
    for (int i = 0; i < count; ++i)
        if (tree[i].id == id) return true;
    return false;
}

ULONGLONG CreationTime(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Adds to the tree the processes whose parent is in it and that were made
// after the program (a parent's id may have gone to an unrelated process
// since); false when nothing was added.
bool AddChildren(TreeProcess* tree, int& count, ULONGLONG programCreated) {
    UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return false;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    bool added = false;
    for (BOOL more = Process32First(snapshot.get(), &entry); more && count < kMaxTree;
         more = Process32Next(snapshot.get(), &entry)) {
        if (InTree(tree, count, entry.th32ProcessID) || !InTree(tree, count, entry.th32ParentProcessID)) continue;
        HANDLE child =
            OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, entry.th32ProcessID);
        if (!child) continue;
        if (CreationTime(child) < programCreated) {
            CloseHandle(child);
            continue;
        }
        tree[count++] = {entry.th32ProcessID, child};
        added = true;
    }
    return added;
}

}  // namespace

// The program beside a runtime without a package lies where the runtime
// does; an extracted one in the temp folder, which keeps the meaning the
// system gives its name. None of the saver's handles are the program's business.
bool zkPak::StartProcess(char* commandLine, const char* directory, DWORD flags, STARTUPINFOA& startup,
                         PROCESS_INFORMATION& info) const {
    const OwnFileView view(ProgramBesideRuntime());
    return CreateProcessA(programPath, commandLine, nullptr, nullptr, FALSE, flags, nullptr, directory, &startup,
                          &info) != 0;
}

int zkPak::MakeProgramProcess(char* commandLine, const char* directory, STARTUPINFOA& startup,
                              PROCESS_INFORMATION& info) {
    if (!programJob) programJob = CreateProgramJob();
    if (programJob && MakeInJob(commandLine, directory, startup, info)) {
        jobJoined = true;
        ClearJobRecord();
        return 1;
    }
    return MakeThenJoin(commandLine, directory, startup, info);
}

// Inside the job from its first moment: ending the saver at any time ends it.
bool zkPak::MakeInJob(char* commandLine, const char* directory, STARTUPINFOA& startup, PROCESS_INFORMATION& info) {
    const JobAttribute attribute(programJob.get());
    if (!attribute.list()) return false;
    StartupWithAttributes extended{startup, attribute.list()};
    extended.startup.cb = sizeof extended;
    if (!StartProcess(commandLine, directory, ProgramStartFlags() | kExtendedStartup, extended.startup, info))
        return false;
#ifdef SCRKIT_SEAMS
    SeamStopOnceMade();
#endif
    return true;
}

// Without the attribute the process is made first and put into the job
// after. Meanwhile it is made as our debuggee: should the saver be ended in
// between, the system ends the process with it (a debugger's end ends what
// it debugs). Once the process is in its job it is let go, before it has
// run any code of its own, and so never runs debugged.
int zkPak::MakeThenJoin(char* commandLine, const char* directory, STARTUPINFOA& startup, PROCESS_INFORMATION& info) {
    if (!StartProcess(commandLine, directory, ProgramStartFlags() | DEBUG_ONLY_THIS_PROCESS, startup, info)) return 0;
#ifdef SCRKIT_SEAMS
    SeamStopOnceMade();
#endif
    jobJoined = programJob && !JoinRefused() && AssignProcessToJobObject(programJob.get(), info.hProcess);
    if (jobJoined)
        ClearJobRecord();
    else
        NoteJobRefused(GetLastError());
    if (DebugActiveProcessStop(info.dwProcessId)) return 1;
    // Still debugged it would wait for us at its first exception, and end with this thread.
    DWORD error = GetLastError();
    TerminateProcess(info.hProcess, 0);
    WaitForSingleObject(info.hProcess, kEndWaitMs);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    info = PROCESS_INFORMATION{};
    SetLastError(error);
    return 0;
}

// A program outside our job (Windows 7 refuses a second job to a process in
// one) is ended with what it started when the saver ends; the settings file
// says why, beside the Execute command's record.
void zkPak::NoteJobRefused(DWORD systemError) {
    char reason[256];
    if (!SystemMessage(systemError, reason, sizeof reason))
        str::Format(reason, sizeof reason, "error %lu", systemError);
    char line[256];
    str::CopyOneLine(line, sizeof line, reason);
    char file[kMaxPath];
    own::WriteText(kJobRecordSection, "Error", line, SiblingPath(file, ".ini"));
}

// The record goes once a run's program is in its job again; read first, so
// that a settings file is written only when it holds one.
void zkPak::ClearJobRecord() const {
    char file[kMaxPath];
    char line[8];
    SiblingPath(file, ".ini");
    if (own::ReadText(kJobRecordSection, "Error", "", line, sizeof line, file) > 0)
        own::WriteText(kJobRecordSection, nullptr, nullptr, file);
}

bool zkPak::JobHoldsPrograms() const {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    return programJob &&
           QueryInformationJobObject(programJob.get(), JobObjectBasicAccountingInformation, &accounting,
                                     sizeof accounting, nullptr) &&
           accounting.ActiveProcesses > 0;
}

// The program and the processes it started, their children and theirs,
// ended; true when all of them have ended within the bound. A process whose
// parent ended before it was seen cannot be told from any other.
bool zkPak::EndProgramTree(bool (*wait)(HANDLE, DWORD)) {
    if (!process) return true;
    TreeProcess tree[kMaxTree];
    int count = 0;
    tree[count++] = {processId, nullptr};
    const ULONGLONG programCreated = CreationTime(process);
    while (AddChildren(tree, count, programCreated)) {}
    TerminateProcess(process, 0);
    for (int i = 1; i < count; ++i) TerminateProcess(tree[i].handle, 0);
    DWORD started = GetTickCount();
    bool ended = wait(process, kEndWaitMs);
    for (int i = 1; i < count; ++i) {
        DWORD elapsed = GetTickCount() - started;
        DWORD left = elapsed < kEndWaitMs ? kEndWaitMs - elapsed : 0;
        if (!wait(tree[i].handle, left)) ended = false;
        CloseHandle(tree[i].handle);
    }
#ifdef SCRKIT_SEAMS
    if (SeamJobs(kSeamJobsStuck)) ended = false;
#endif
    return ended;
}

void zkPak::LetProgramGo() {
    handedOver = true;
    if (programJob) SetKillOnClose(programJob.get(), false);
    // The saver made it topmost to keep other windows from coming between.
    if (programWindow)
        SetWindowPos(programWindow, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// The package descriptor's job, which ties the hosted program, and whatever
// it starts, to the saver's process. However that process ends (closed,
// killed with TerminateProcess as Display Properties ends a preview it no
// longer shows, or crashed) the system closes the job's handle and ends the
// programs in it; nothing is left on the user's screen.
#include "zkPak.h"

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

}  // namespace

// Suspended, so that the program cannot start a process of its own before it
// is in the job.
DWORD zkPak::ProgramStartFlags() {
    return CREATE_SUSPENDED | (OwnJobAllowsBreakaway() ? CREATE_BREAKAWAY_FROM_JOB : 0);
}

// Without a job (none could be made, or the saver's own job does not nest)
// the program runs all the same; only the saver's own close ends it then.
void zkPak::JoinProgramJob(HANDLE process) {
    if (!programJob) programJob = CreateProgramJob();
    if (programJob) AssignProcessToJobObject(programJob.get(), process);
}

bool zkPak::JobHoldsPrograms() const {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    return programJob &&
           QueryInformationJobObject(programJob.get(), JobObjectBasicAccountingInformation, &accounting,
                                     sizeof accounting, nullptr) &&
           accounting.ActiveProcesses > 0;
}

void zkPak::LetProgramGo() {
    handedOver = true;
    if (programJob) SetKillOnClose(programJob.get(), false);
    // The saver made it topmost to keep other windows from coming between.
    if (programWindow)
        SetWindowPos(programWindow, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// The job that ends the program with the saver, on this system and, through
// the seam runtime (Seams.h), on older ones: before Windows 10 no process can
// be made inside a job, and Windows 7 lets no second job take a program of a
// saver that runs in a job of its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <string>

#include "FolderSaver.h"
#include "PackagedSaver.h"
#include "Seams.h"
#include "TestInput.h"
#include "TestProcess.h"

namespace {

struct JobCase {
    const char* jobs;  // the seam's job support; "" for this system's own
    const char* what;
};
const JobCase kJobCases[] = {
    {"", "made inside its job (Windows 10 on, Wine)"},
    {kSeamJobsOld, "made first, then put into its job (before Windows 10)"},
    {kSeamJobsRefused, "refused a job (Windows 7, the saver in a job of its own)"},
};

// The processes of that executable name now running.
int ProcessesNamed(const std::string& exeName) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    int count = 0;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (!lstrcmpiA(entry.szExeFile, exeName.c_str())) ++count;
    CloseHandle(snapshot);
    return count;
}

std::string ExeName(const PackagedSaver& saver) { return saver.name + ".dat"; }

// The seam's environment for the saver started while it lives.
class SeamEnvironment {
public:
    SeamEnvironment(const char* jobs, const char* madeEvent) {
        SetEnvironmentVariableA(kSeamJobsVariable, *jobs ? jobs : nullptr);
        SetEnvironmentVariableA(kSeamMadeEventVariable, madeEvent);
    }
    ~SeamEnvironment() {
        SetEnvironmentVariableA(kSeamJobsVariable, nullptr);
        SetEnvironmentVariableA(kSeamMadeEventVariable, nullptr);
    }
    SeamEnvironment(const SeamEnvironment&) = delete;
    SeamEnvironment& operator=(const SeamEnvironment&) = delete;
};

// Ended right after it made its program's process, before anything else
// happened to it, as Display Properties ends a preview or a user ends a
// saver at any moment of its start: the system ends the program with it.
TEST(ProgramJob, ASaverEndedRightAfterItMadeItsProgramLeavesNoProcessOfIt) {
    for (const JobCase& c : kJobCases) {
        SCOPED_TRACE(c.what);
        TestDir dir("jobgap");
        PackagedSaver saver(dir, "Job Gap");
        saver.runtime = SeamRuntimeFile();
        ASSERT_TRUE(saver.Write());
        ASSERT_EQ(0, ProcessesNamed(ExeName(saver))) << "left by an earlier run";
        const std::string eventName = "scrkitProgramMade" + std::to_string(GetCurrentProcessId());
        HANDLE made = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
        ASSERT_NE(nullptr, made);
        SettleCursor(kCursorX, kCursorY);
        std::optional<RunningProcess> process;
        {
            const SeamEnvironment seam(c.jobs, eventName.c_str());
            process.emplace(saver.path, saver.CommandLine("/s"));
        }
        ASSERT_TRUE(process->started());
        ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(made, kPatienceMs));
        CloseHandle(made);
        EXPECT_EQ(1, ProcessesNamed(ExeName(saver))) << "the program's process was made";

        HANDLE saverProcess = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process->id());
        ASSERT_NE(nullptr, saverProcess);
        ASSERT_TRUE(TerminateProcess(saverProcess, 1));
        WaitForSingleObject(saverProcess, kPatienceMs);
        CloseHandle(saverProcess);
        EXPECT_TRUE(WaitUntil([&] { return ProcessesNamed(ExeName(saver)) == 0; }, kPatienceMs))
            << "the program's process outlived the saver";
    }
}

// On the older systems the program runs as on this one (never debugged), and
// a key ends it with the copy it started; a program refused its job is ended
// with its tree, and the settings file says why it ran outside a job.
TEST(ProgramJob, OnOlderSystemsTheProgramAndTheCopyItStartedEndWithTheSaver) {
    for (const JobCase& c : kJobCases) {
        SCOPED_TRACE(c.what);
        FullScreenRun run("jobolder", "&ChildCopy=1");
        PackagedSaver& saver = run.saver;
        saver.runtime = SeamRuntimeFile();
        {
            const SeamEnvironment seam(c.jobs, "");
            ASSERT_TRUE(run.Start());
        }
        ASSERT_TRUE(SaverReady(saver));
        EXPECT_EQ("0", saver.LogValue("start ", "debugged"));
        ASSERT_TRUE(saver.WaitForLog("child ", kPatienceMs));
        EXPECT_EQ(2, ProcessesNamed(ExeName(saver))) << "the program and its copy run";

        char record[256] = "";
        GetPrivateProfileStringA("AssignProcessToJobObject", "Error", "", record, sizeof record,
                                 saver.settingsFile.c_str());
        if (c.jobs == kSeamJobsRefused)
            EXPECT_STRNE("", record) << "nothing says that the program runs outside its job";
        else
            EXPECT_STREQ("", record);

        EXPECT_TRUE(run.EndsOnAKey());
        EXPECT_TRUE(WaitUntil([&] { return ProcessesNamed(ExeName(saver)) == 0; }, kPatienceMs))
            << "the program or its copy runs on";
    }
}

// A folder program that may still run when the saver ends (refused its job,
// and a process of its tree not seen to end within the bound, as one the
// system cannot end) keeps its folder, for a later start to reclaim, rather
// than have it deleted under it; once its tree has ended the folder goes.
TEST(ProgramJob, AFolderProgramThatMayStillRunKeepsItsFolder) {
    struct Case {
        const char* jobs;
        bool kept;
    };
    const Case cases[] = {{kSeamJobsRefused, false}, {kSeamJobsStuck, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jobs);
        SettleCursor(kCursorX, kCursorY);
        FolderSaver run("jobfolder");
        run.saver.runtime = SeamRuntimeFile();
        ASSERT_TRUE(run.Write());
        std::optional<RunningProcess> process;
        {
            const SeamEnvironment seam(c.jobs, "");
            process.emplace(run.saver.path, run.saver.CommandLine("/s"));
        }
        ASSERT_TRUE(SaverReady(run.saver));
        Send(KeyStroke(VK_SPACE));
        EXPECT_TRUE(process->WaitForExit(kPatienceMs));
        EXPECT_TRUE(run.saver.WaitForLog("close", kPatienceMs));
        EXPECT_EQ(c.kept, FolderThere(run.folder));
        EXPECT_EQ(c.kept, FileThere(run.folder + "\\bin\\probe.exe"));
    }
}

}  // namespace

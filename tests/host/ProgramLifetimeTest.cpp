// The hosted program lives no longer than the saver's process, however that
// process ends, unless the user stepped into it: then it outlives the saver
// as an ordinary window.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "PackagedSaver.h"
#include "TestInput.h"
#include "TestProcess.h"

namespace {

// The probe the saver started, opened to wait for its end.
HANDLE OpenProbe(const PackagedSaver& saver) {
    std::vector<DWORD> ids = saver.ProbeIds();
    return ids.empty() ? nullptr : OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, ids.back());
}

bool Kill(const RunningProcess& process) {
    HANDLE handle = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process.id());
    if (!handle) return false;
    bool killed = TerminateProcess(handle, 1) && WaitForSingleObject(handle, kPatienceMs) == WAIT_OBJECT_0;
    CloseHandle(handle);
    return killed;
}

// Killed the way Display Properties ends a preview it no longer shows, or as
// a crash ends it: the saver has no chance to close its program.
TEST(ProgramLifetime, AKilledFullScreenSaverTakesItsProgramWithIt) {
    FullScreenRun run("killed");
    PackagedSaver& saver = run.saver;
    ASSERT_TRUE(run.Start());
    RunningProcess& process = run.process();
    ASSERT_TRUE(SaverReady(saver));
    HANDLE probe = OpenProbe(saver);
    ASSERT_NE(nullptr, probe);

    ASSERT_TRUE(Kill(process));
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(probe, kPatienceMs)) << "the program ended too";
    CloseHandle(probe);
    EXPECT_TRUE(WaitUntil([] { return FindVisibleWindow("scrkitProbe") == nullptr; }, kPatienceMs))
        << "nothing on the screen";
    EXPECT_EQ(0, saver.CountLog("close")) << "ended by the system, not asked";
}

// A shell or a tool may start the saver inside a job of its own: the saver
// still starts its program and still takes it along when it is killed,
// whether the outer job lets the program leave it or keeps it (jobs nest).
TEST(ProgramLifetime, ASaverInsideAJobStillTakesItsProgramWithIt) {
    enum Membership { InOuterJob, Either };
    struct Case {
        const char* what;
        DWORD outerLimits;
        Membership program;
    };
    const Case cases[] = {
        {"the outer job keeps its processes", 0, InOuterJob},
        // On Windows the program leaves the outer job; Wine tells a process
        // nothing of its own job's limits, so there it stays (nested).
        {"the outer job lets them leave", JOB_OBJECT_LIMIT_BREAKAWAY_OK, Either},
    };
    TestDir dir("injob");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettleCursor(kCursorX, kCursorY);
        PackagedSaver saver(dir, "Blue Sea");
        ASSERT_TRUE(saver.Write());
        HANDLE outer = CreateJobObjectA(nullptr, nullptr);
        ASSERT_NE(nullptr, outer);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = c.outerLimits;
        ASSERT_TRUE(SetInformationJobObject(outer, JobObjectExtendedLimitInformation, &limits, sizeof limits));

        std::string line = saver.CommandLine("/s");
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(CreateProcessA(saver.path.c_str(), &line[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                                   nullptr, &startup, &info));
        EXPECT_TRUE(AssignProcessToJobObject(outer, info.hProcess));
        ResumeThread(info.hThread);
        CloseHandle(info.hThread);

        EXPECT_TRUE(SaverReady(saver)) << "the program was started";
        HANDLE probe = OpenProbe(saver);
        ASSERT_NE(nullptr, probe);
        BOOL inOuter = FALSE;
        EXPECT_TRUE(IsProcessInJob(probe, outer, &inOuter));
        if (c.program == InOuterJob) {
            EXPECT_TRUE(inOuter) << "a job that keeps its processes keeps the program";
        }

        EXPECT_TRUE(TerminateProcess(info.hProcess, 1));
        EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(info.hProcess, kPatienceMs));
        EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(probe, kPatienceMs))
            << "the program ended too";
        CloseHandle(probe);
        CloseHandle(info.hProcess);
        CloseHandle(outer);
    }
}

TEST(ProgramLifetime, AHandedOverProgramOutlivesTheSaverAndIsNoLongerTopmost) {
    FullScreenRun run("outlives");
    PackagedSaver& saver = run.saver;
    saver.trailer.interactiveFlags = OnKey;
    ASSERT_TRUE(run.Start());
    RunningProcess& process = run.process();
    ASSERT_TRUE(SaverReady(saver));
    HWND program = FindVisibleWindow("scrkitProbe");
    ASSERT_TRUE(GetWindowLongA(program, GWL_EXSTYLE) & WS_EX_TOPMOST) << "topmost while the saver runs";
    HANDLE probe = OpenProbe(saver);
    ASSERT_NE(nullptr, probe);

    Send(KeyStroke('Q'));
    ASSERT_TRUE(process.WaitForExit(kPatienceMs));
    // The end of the saver's process would end a program still tied to it
    // within this time.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(probe, 3000)) << "it keeps running";
    CloseHandle(probe);
    EXPECT_TRUE(IsWindow(program));
    EXPECT_FALSE(GetWindowLongA(program, GWL_EXSTYLE) & WS_EX_TOPMOST) << "an ordinary window again";
    DWORD_PTR answer = 0;
    EXPECT_TRUE(SendMessageTimeoutA(program, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kPatienceMs, &answer))
        << "and it answers";
    EXPECT_EQ(0, saver.CountLog("close"));
}

}  // namespace

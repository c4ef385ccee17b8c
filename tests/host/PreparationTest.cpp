// What happens before the program runs, full screen: the hooks are in from
// the saver's start on, so that input while the program is still extracted
// and made (seconds for a large folder) closes the saver, and the program
// made meanwhile never runs; and it never runs without the black background
// under it. Neither a slow extraction nor a refused window can be brought
// about from outside, so the seam runtime stands in (Seams.h, the settings
// file's "Seams" section).
#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <string>

#include "PackagedSaver.h"
#include "TestInput.h"
#include "TestProcess.h"

namespace {

// A process the saver made that has not ended; none once it has ended what it made.
bool ProcessOfItsOwnRuns(DWORD saverId) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return true;
    bool runs = false;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more && !runs; more = Process32Next(snapshot, &entry)) {
        if (entry.th32ParentProcessID != saverId) continue;
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID);
        if (!process) continue;
        runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return runs;
}

// The seam's events: the test lets the preparation go with the first, the
// saver says with the second that it stands.
struct HeldPreparation {
    explicit HeldPreparation(const std::string& name)
        : go(CreateEventA(nullptr, TRUE, FALSE, name.c_str())),
          held(CreateEventA(nullptr, TRUE, FALSE, (name + "-held").c_str())) {}
    ~HeldPreparation() {
        CloseHandle(go);
        CloseHandle(held);
    }
    HANDLE go, held;
};

// The key that closes the saver, with the package's interaction settings it meets.
struct KeyCase {
    const char* what;
    uint32_t interactive;
};
const KeyCase kKeys[] = {
    {"a key that closes", 0},
    {"a key that would hand over", OnKey},
};

void OnSeamRuntime(FullScreenRun& run, uint32_t interactive) {
    run.saver.runtime = SeamRuntimeFile();
    run.saver.trailer.interactiveFlags = interactive;
}

// A key while the program is prepared: the saver closes, also where the key
// would hand over (a program the user has not seen is not the user's), and
// the program made meanwhile is ended without having run. The preparation
// stands until the hooks hear the key; the test lets it go too, so that a
// saver whose hooks came later would go on and show what it does then.
TEST(Preparation, AKeyWhileTheProgramIsPreparedClosesTheSaverAndTheProgramNeverRuns) {
    for (const KeyCase& c : kKeys) {
        SCOPED_TRACE(c.what);
        FullScreenRun run("preparekey");
        OnSeamRuntime(run, c.interactive);
        const std::string name = "scrkitTestPreparation" + std::to_string(GetCurrentProcessId());
        run.saver.Set("Seams", "HoldPreparation", name);
        HeldPreparation preparation(name);
        ASSERT_TRUE(preparation.go && preparation.held);
        ASSERT_TRUE(run.Start());
        ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(preparation.held, kPatienceMs))
            << "the preparation stands";
        Send(KeyStroke(VK_SPACE));
        SetEvent(preparation.go);
        ASSERT_TRUE(run.process().WaitForExit(kPatienceMs)) << "the key closes the saver";
        EXPECT_FALSE(FileThere(run.saver.log)) << "the program ran";
        EXPECT_FALSE(FileThere(run.saver.extracted));
        EXPECT_FALSE(FileThere(run.saver.parameters));
    }
}

// The system refuses the background window: the failure shows, and the
// program, made meanwhile, is ended without having run; it would stand over
// the desktop, never found, placed or ended until the close. The key that
// ends the failure hands nothing over: nothing ran.
TEST(Preparation, WithoutTheBackgroundTheProgramNeverRuns) {
    for (const KeyCase& c : kKeys) {
        SCOPED_TRACE(c.what);
        FullScreenRun run("preparenoblack");
        OnSeamRuntime(run, c.interactive);
        run.saver.Set("Seams", "NoBackground", "1");
        ASSERT_TRUE(run.Start());
        HWND saverWindow = OpaqueSaverWindow();
        ASSERT_NE(nullptr, saverWindow) << "the saver window turns opaque for the failure text";
        EXPECT_EQ(nullptr, FindVisibleWindow("zkSaverBackground"));
        ASSERT_TRUE(RunTick(saverWindow));
        EXPECT_FALSE(ProcessOfItsOwnRuns(run.process().id())) << "the program made runs";
        Send(KeyStroke(VK_SPACE));
        ASSERT_TRUE(run.process().WaitForExit(kPatienceMs));
        EXPECT_FALSE(FileThere(run.saver.log)) << "the program ran";
        EXPECT_FALSE(FileThere(run.saver.extracted));
        EXPECT_FALSE(FileThere(run.saver.parameters));
    }
}

}  // namespace

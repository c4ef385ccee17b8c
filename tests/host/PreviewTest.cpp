// The saver inside a Display Properties preview pane (a window of ours
// standing in for it): the program runs inside it only with RunPreview,
// otherwise the pane shows the runtime's icon on black.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "PackagedSaver.h"
#include "TestProcess.h"

namespace {

HWND MakePane(int width, int height) {
    static ATOM atom = [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        windowClass.lpszClassName = "scrkitTestPane";
        return RegisterClassA(&windowClass);
    }();
    if (!atom) return nullptr;
    return CreateWindowExA(0, "scrkitTestPane", "", WS_POPUP | WS_VISIBLE, 300, 200, width, height, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

std::string Handle(HWND window) { return std::to_string(reinterpret_cast<uintptr_t>(window)); }

HWND ChildOf(HWND parent, const char* className) { return FindWindowExA(parent, nullptr, className, nullptr); }

class Preview : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(nullptr, pane = MakePane(152, 112)); }
    void TearDown() override { DestroyWindow(pane); }
    TestDir dir{"preview"};
    HWND pane = nullptr;
};

TEST_F(Preview, WithRunPreviewTheProgramFillsThePane) {
    PackagedSaver saver(dir, "Blue Sea");
    saver.trailer.settingsFlags = RunPreview;
    saver.Set("Screensaver", "Sound", "0");
    ASSERT_TRUE(saver.Write());
    RunningProcess process(saver.path, saver.CommandLine("/p " + Handle(pane)));
    ASSERT_TRUE(saver.WaitForLog("window ", kStartMs));

    // Started hidden at the pane's size, and told it is a preview without sound.
    EXPECT_EQ("0", saver.LogValue("start ", "show"));
    EXPECT_EQ("7", saver.LogValue("start ", "flags"));
    EXPECT_EQ("0,0", saver.LogValue("start ", "pos"));
    EXPECT_EQ("152x112", saver.LogValue("start ", "size"));
    EXPECT_EQ("SS_Mode=P&SS_Sound=2&SS_RunCount=1", saver.LogValue("cfgtext ", ""));

    HWND saverWindow = nullptr, program = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            saverWindow = ChildOf(pane, "CSaverWin");
            program = saverWindow ? ChildOf(saverWindow, "scrkitProbe") : nullptr;
            return program != nullptr;
        },
        kStartMs))
        << "the program's window becomes a child of the saver window";
    EXPECT_FALSE(IsWindowEnabled(saverWindow));
    EXPECT_FALSE(IsWindowEnabled(program)) << "the pane's input stays with its dialog";
    RECT rect;
    GetWindowRect(program, &rect);
    POINT origin{0, 0};
    ClientToScreen(saverWindow, &origin);
    EXPECT_EQ(origin.x, rect.left);
    EXPECT_EQ(origin.y, rect.top);
    EXPECT_EQ(152, rect.right - rect.left);
    EXPECT_EQ(112, rect.bottom - rect.top);

    // The pane's dialog ends the preview by destroying the pane.
    DestroyWindow(pane);
    pane = nullptr;
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
}

// Display Properties ends a preview it no longer shows with TerminateProcess:
// the program in the pane ends with the saver.
TEST_F(Preview, AKilledPreviewTakesItsProgramWithIt) {
    PackagedSaver saver(dir, "Blue Sea");
    saver.trailer.settingsFlags = RunPreview;
    ASSERT_TRUE(saver.Write());
    RunningProcess process(saver.path, saver.CommandLine("/p " + Handle(pane)));
    ASSERT_TRUE(WaitUntil(
        [&] {
            HWND saverWindow = ChildOf(pane, "CSaverWin");
            return saverWindow && ChildOf(saverWindow, "scrkitProbe");
        },
        kStartMs));
    std::vector<DWORD> ids = saver.ProbeIds();
    ASSERT_EQ(1u, ids.size());
    HANDLE probe = OpenProcess(SYNCHRONIZE, FALSE, ids[0]);
    ASSERT_NE(nullptr, probe);
    HANDLE handle = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process.id());
    ASSERT_NE(nullptr, handle);
    ASSERT_TRUE(TerminateProcess(handle, 1));
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(handle, kPatienceMs));
    CloseHandle(handle);
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(probe, kPatienceMs)) << "the program ended too";
    CloseHandle(probe);
    EXPECT_EQ(0, saver.CountLog("close")) << "ended by the system, not asked";
}

// Wine never draws a window of another process inside one of ours, so the
// icon's pixels are checked in-process (PreviewDrawTest); here what the
// user's files and processes show. The program would be extracted while the
// saver window is made, before it exists; it is not, since nothing runs it.
TEST_F(Preview, WithoutRunPreviewNothingIsStartedOrExtracted) {
    PackagedSaver saver(dir, "Blue Sea");
    ASSERT_TRUE(saver.Write());
    RunningProcess process(saver.path, saver.CommandLine("/p:" + Handle(pane)));
    HWND saverWindow = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (saverWindow = ChildOf(pane, "CSaverWin")) != nullptr; }, kStartMs));
    // A tick would start the program, writing its parameter file first.
    ASSERT_TRUE(RunTick(saverWindow));
    ASSERT_TRUE(RunTick(saverWindow));
    EXPECT_FALSE(FileThere(saver.extracted)) << "the program was extracted";
    EXPECT_FALSE(FileThere(saver.parameters)) << "the program was started";
    EXPECT_FALSE(FileThere(saver.log));
    RECT rect;
    GetWindowRect(saverWindow, &rect);
    EXPECT_EQ(152, rect.right - rect.left);
    EXPECT_EQ(112, rect.bottom - rect.top);

    DestroyWindow(pane);
    pane = nullptr;
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    EXPECT_FALSE(FileThere(saver.extracted));
}

// From the end of the copy the extracted program is held: no other process
// can write, rename or delete it while the saver runs, so the file a later
// start runs is the one copied. Bytes that are no program never start, so
// nothing but the hold stands in the way.
TEST_F(Preview, TheExtractedProgramIsHeldAgainstOtherProcesses) {
    PackagedSaver saver(dir, "Blue Sea");
    saver.trailer.settingsFlags = RunPreview;
    saver.program = std::string(4096, 'x');
    ASSERT_TRUE(saver.Write());
    RunningProcess process(saver.path, saver.CommandLine("/p:" + Handle(pane)));
    // The saver answers messages once its window's creation, and with it the
    // extraction, has ended.
    HWND saverWindow = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (saverWindow = ChildOf(pane, "CSaverWin")) != nullptr; }, kStartMs));
    DWORD_PTR answer = 0;
    ASSERT_NE(0, SendMessageTimeoutA(saverWindow, WM_NULL, 0, 0, SMTO_NORMAL, kStartMs, &answer));
    ASSERT_TRUE(saver.program == ReadBytes(saver.extracted));
    SetLastError(0xdeadbeef);
    HANDLE writer = CreateFileA(saver.extracted.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, writer) << "opened for writing";
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    const std::string moved = saver.extracted + ".moved";
    EXPECT_FALSE(MoveFileA(saver.extracted.c_str(), moved.c_str())) << "renamed";
    EXPECT_FALSE(DeleteFileA(saver.extracted.c_str())) << "deleted";
    EXPECT_TRUE(saver.program == ReadBytes(saver.extracted)) << "the copy changed";
    DeleteFileA(moved.c_str());

    DestroyWindow(pane);
    pane = nullptr;
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    EXPECT_TRUE(DeleteFileA(saver.extracted.c_str())) << "the hold ends with the run";
}

TEST_F(Preview, InputNeverClosesAPreview) {
    PackagedSaver saver(dir, "Blue Sea");
    ASSERT_TRUE(saver.Write());
    RunningProcess process(saver.path, saver.CommandLine("/p " + Handle(pane)));
    HWND saverWindow = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (saverWindow = ChildOf(pane, "CSaverWin")) != nullptr; }, kStartMs));
    PostMessageA(saverWindow, WM_KEYDOWN, 'A', 0);
    PostMessageA(saverWindow, WM_LBUTTONDOWN, 0, 0);
    PostMessageA(saverWindow, WM_MOUSEMOVE, 0, MAKELPARAM(500, 500));
    ASSERT_TRUE(RunTick(saverWindow));
    // The input and the tick handled, and a close they asked for: the saver
    // window would be gone.
    ASSERT_TRUE(HandledSoFar(saverWindow));
    EXPECT_TRUE(IsWindow(saverWindow));
    EXPECT_FALSE(process.WaitForExit(0));
}

}  // namespace

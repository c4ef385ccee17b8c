// The sample hosted program started as the saver starts it, full screen and
// in a preview pane, looked at through screenshots of the X display.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TestDir.h"
#include "TestProcess.h"

#ifndef SCRKIT_SAMPLE
#error SCRKIT_SAMPLE must name the built sample
#endif

namespace {

std::string SampleFile() { return WindowsPath(SCRKIT_SAMPLE); }

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// Reads a binary PPM (P6, maxval 255) as ImageMagick writes it.
bool ParsePpm(const std::string& bytes, Image& image) {
    int maxval = 0, used = 0;
    if (sscanf(bytes.c_str(), "P6 %d %d %d%n", &image.width, &image.height, &maxval, &used) != 3 || maxval != 255)
        return false;
    size_t start = static_cast<size_t>(used) + 1;  // one whitespace byte ends the header
    size_t size = static_cast<size_t>(image.width) * image.height * 3;
    if (image.width <= 0 || image.height <= 0 || bytes.size() < start + size) return false;
    image.rgb.assign(bytes.begin() + start, bytes.begin() + start + size);
    return true;
}

// A screenshot of the whole X display by ImageMagick's import, the way a
// user would take one. Wine cannot wait for a Unix process, so the shot is
// written under another name and renamed once complete.
bool Screenshot(Image& image) {
    char name[64];
    snprintf(name, sizeof name, "/tmp/scrkit-sample-%lu", GetCurrentProcessId());
    const std::string unixPath = name, path = WindowsPath(name) + ".ppm";
    DeleteFileA(path.c_str());
    if (!RunUnixCommand("/usr/bin/import -window root -depth 8 ppm:" + unixPath + ".tmp && mv " + unixPath + ".tmp " +
                            unixPath + ".ppm",
                        path))
        return false;
    bool ok = ParsePpm(ReadWholeFile(path), image);
    DeleteFileA(path.c_str());
    return ok;
}

// Share of the rectangle's pixels that are not black: the sample paints none.
double Covered(const Image& image, const RECT& area) {
    int total = 0, lit = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const unsigned char* p = image.At(x, y);
            ++total;
            if (p[0] || p[1] || p[2]) ++lit;
        }
    return total ? static_cast<double>(lit) / total : 0;
}

double Changed(const Image& a, const Image& b, const RECT& area) {
    int total = 0, changed = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            ++total;
            if (memcmp(a.At(x, y), b.At(x, y), 3) != 0) ++changed;
        }
    return total ? static_cast<double>(changed) / total : 0;
}

struct ThreadWindow {  // the sample's window on that thread
    DWORD threadId;
    HWND found;
};

BOOL CALLBACK MatchThread(HWND window, LPARAM param) {
    auto* query = reinterpret_cast<ThreadWindow*>(param);
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    if (GetWindowThreadProcessId(window, nullptr) != query->threadId || strcmp(name, "scrkitWaves") != 0) return TRUE;
    query->found = window;
    return FALSE;
}

class SampleTest : public ::testing::Test {
protected:
    void SetUp() override {
        program = dir / "Blue Sea.dat";
        ASSERT_TRUE(CopyFileTo(SampleFile(), program));
    }
    void TearDown() override {
        if (!info.hProcess) return;
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, kPatienceMs);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }

    // Starts the sample as the saver does and returns its window. Under Wine the
    // idle wait can end a few milliseconds before a full-screen window is listed,
    // so this looks again, with a generous time-out (the saver's tests judge the
    // idle contract; these judge the picture).
    HWND Start(const std::string& parameters, STARTUPINFOA startup) {
        dir.WriteFile("Blue Sea.cfg", parameters);
        startup.cb = sizeof startup;
        if (!CreateProcessA(program.c_str(), nullptr, nullptr, nullptr, TRUE, 0, nullptr, dir.path().c_str(), &startup,
                            &info))
            return nullptr;
        if (WaitForInputIdle(info.hProcess, kPatienceMs) != 0) return nullptr;
        ThreadWindow query{info.dwThreadId, nullptr};
        for (DWORD start = GetTickCount(); GetTickCount() - start < kPatienceMs; Sleep(20)) {
            EnumWindows(MatchThread, reinterpret_cast<LPARAM>(&query));
            if (query.found) break;
        }
        return query.found;
    }

    // Screenshots until the area is painted and then until it has moved on,
    // each for as long as the tests' patience lasts.
    void ExpectAnimated(const RECT& area) {
        Image first, next;
        bool painted = false;
        for (DWORD start = GetTickCount(); !painted && GetTickCount() - start < kPatienceMs;) {
            ASSERT_TRUE(Screenshot(first));
            ASSERT_GE(first.width, area.right);
            ASSERT_GE(first.height, area.bottom);
            painted = Covered(first, area) > 0.99;
        }
        ASSERT_TRUE(painted) << "the sample's window never covered its area";
        bool moved = false;
        for (DWORD start = GetTickCount(); !moved && GetTickCount() - start < kPatienceMs;) {
            ASSERT_TRUE(Screenshot(next));
            moved = Changed(first, next, area) > 0.01;
        }
        EXPECT_TRUE(moved) << "no two frames differ";
    }

    void ExpectClosesOnWmClose(HWND window) {
        PostMessageA(window, WM_CLOSE, 0, 0);
        ASSERT_TRUE(WaitPumping(info.hProcess, kPatienceMs));
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(info.hProcess, &code);
        EXPECT_EQ(0u, code);
    }

    TestDir dir{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    std::string program;
    PROCESS_INFORMATION info{};
};

TEST_F(SampleTest, FullScreenCoversTheScreenAnimatesAndClosesOnWmClose) {
    HWND window = Start("SS_Mode=S&SS_Sound=2&SS_RunCount=1&Speed=4&Text=Hello", STARTUPINFOA{});
    ASSERT_NE(nullptr, window);
    RECT rect{};
    GetWindowRect(window, &rect);
    RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    EXPECT_TRUE(EqualRect(&screen, &rect));
    ExpectAnimated(screen);
    ExpectClosesOnWmClose(window);
}

TEST_F(SampleTest, PreviewDrawsAtThePaneSizeAndClosesInsideThePane) {
    STARTUPINFOA startup{};
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESIZE | STARTF_USEPOSITION;
    startup.wShowWindow = SW_HIDE;
    startup.dwXSize = 152;
    startup.dwYSize = 112;
    HWND window = Start("SS_Mode=P&SS_Sound=2&SS_RunCount=1", startup);
    ASSERT_NE(nullptr, window);
    EXPECT_FALSE(IsWindowVisible(window));
    RECT rect{};
    GetWindowRect(window, &rect);
    const RECT pane{0, 0, 152, 112};
    EXPECT_TRUE(EqualRect(&pane, &rect));

    // Wine 8 does not draw a window of another process inside one of ours, so
    // the picture is judged where the saver found the window, shown in place.
    ShowWindow(window, SW_SHOWNOACTIVATE);
    ExpectAnimated(pane);

    // What the saver then does in a preview pane: a black pane of our own.
    WNDCLASSA paneClass{};
    paneClass.lpfnWndProc = DefWindowProcA;
    paneClass.hInstance = GetModuleHandleA(nullptr);
    paneClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    paneClass.lpszClassName = "scrkitTestPane";
    RegisterClassA(&paneClass);
    HWND host = CreateWindowExA(0, "scrkitTestPane", "", WS_POPUP | WS_VISIBLE, 300, 200, 200, 150, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(nullptr, host);
    EnableWindow(window, FALSE);
    SetParent(window, host);
    MoveWindow(window, 0, 0, 200, 150, TRUE);
    EXPECT_EQ(host, GetAncestor(window, GA_PARENT));
    ExpectClosesOnWmClose(window);
    DestroyWindow(host);
}

}  // namespace

// ParseCommandLine against real windows: only a number that names a window
// becomes the parent, and C takes the foreground window.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

#include "RunModes.h"

namespace {

// Holds a real top-level window and its handle as decimal text, so that a test can put a live
// window number on a command line.
class RunModesTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = CreateWindowExA(0, "STATIC", "scrkit parse test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100,
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(nullptr, window);
        number = std::to_string(static_cast<uintptr_t>(reinterpret_cast<uintptr_t>(window)));
    }
    void TearDown() override { DestroyWindow(window); }

    HWND window = nullptr;
    std::string number;
};

TEST_F(RunModesTest, WindowAfterTheSwitch) {
    struct Case {
        std::string text;
        int mode;
        bool parentIsWindow;
    };
    // A number that names no window: a window handle is never this large here.
    const std::string notAWindow = "4000000";
    // Checks the premise of a case below: if this number did name a window, a correct parser would
    // return it and the expected null would fail.
    ASSERT_FALSE(IsWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(4000000))));
    // The separator after the letter may be a blank, a colon, both or nothing. In /preview more
    // letters stand between P and the number, so no window is read. The /s and /x rows carry a
    // live number and still expect no parent.
    const Case cases[] = {
        {"/p " + number, ModePreview, true},
        {"/p:" + number, ModePreview, true},
        {"/p" + number, ModePreview, true},
        {"/P: " + number, ModePreview, true},
        {"/l " + number, ModePreview, true},
        {"-L " + number, ModePreview, true},
        {"/p", ModePreview, false},
        {"/p abc", ModePreview, false},
        {"/p " + notAWindow, ModePreview, false},
        {"/preview " + number, ModePreview, false},
        {"/a " + number, ModeChangePassword, true},
        {"/a", ModeChangePassword, false},
        {"/s " + number, ModeFullScreen, false},
        {"/x " + number, ModeConfigure, false},
        {"", ModeConfigure, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SaverArgs args;
        args.parentWindow = reinterpret_cast<HWND>(1);  // must be overwritten
        EXPECT_EQ(c.mode, ParseCommandLine(c.text.c_str(), args));
        EXPECT_EQ(c.mode, args.mode);
        EXPECT_EQ(c.parentIsWindow ? window : nullptr, args.parentWindow);
    }
    // Zero gives null, and the text is passed without the switch letter in front of it.
    EXPECT_EQ(nullptr, ParseWindowHandle(":0"));
    EXPECT_EQ(window, ParseWindowHandle((":" + number).c_str()));
}

TEST_F(RunModesTest, ConfigureTakesTheForegroundWindowAndEveryModeRecordsIt) {
    // The system may refuse this request, so the test compares with whatever window is in front
    // afterwards and needs only that there is one.
    SetForegroundWindow(window);
    HWND foreground = GetForegroundWindow();
    ASSERT_NE(nullptr, foreground);
    for (const char* text : {"/c", "-C", "c", "  /c"}) {
        SCOPED_TRACE(text);
        SaverArgs args;
        EXPECT_EQ(ModeConfigure, ParseCommandLine(text, args));
        EXPECT_EQ(foreground, args.parentWindow);
        EXPECT_EQ(foreground, args.previousForeground);
    }
    // None of these holds the letter C, so the parent stays null while the foreground window is
    // still recorded.
    for (const char* text : {"/x", "", "/", "/s"}) {
        SCOPED_TRACE(text);
        SaverArgs args;
        ParseCommandLine(text, args);
        EXPECT_EQ(nullptr, args.parentWindow);
        EXPECT_EQ(foreground, args.previousForeground);
    }
}

}  // namespace

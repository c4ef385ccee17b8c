// The built runtime started as Windows starts a saver: which command lines
// open the settings dialog, with which title and owner, and which end at once.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "TestDir.h"
#include "TestProcess.h"

namespace {

// Each test starts a copy of the runtime under a saver's file name; the visible window made here
// serves as the foreground window that a dialog may take as owner.
class EntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        saver = dir / "Blue Sea.scr";
        ASSERT_TRUE(CopyFileTo(RuntimeFile(), saver));
        owner = CreateWindowExA(0, "STATIC", "scrkit entry test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(nullptr, owner);
    }
    void TearDown() override { DestroyWindow(owner); }

    // The path holds a blank, so it needs the quotes to stay one program name.
    std::string CommandLine(const std::string& arguments) const { return "\"" + saver + "\" " + arguments; }

    TestDir dir{"entry"};
    std::string saver;
    HWND owner = nullptr;
};

TEST_F(EntryTest, ConfigureFormsOpenTheSettingsDialog) {
    struct Case {
        const char* arguments;
        bool ownedByForeground;  // only the forms with the letter C
    };
    const Case cases[] = {
        {"/c", true}, {"-C", true}, {"c", true}, {"/x", false}, {"", false}, {"/", false}, {"\t/s", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.arguments << '"');
        // Set anew in each round, because the last dialog may have changed the foreground; without
        // the check below, a refused change would show up as a wrong owner.
        SetForegroundWindow(owner);
        ASSERT_EQ(owner, GetForegroundWindow());
        RunningProcess process(saver, CommandLine(c.arguments));
        ASSERT_TRUE(process.started());
        // #32770 is the system's class for dialog boxes, and the title is the file name without
        // its extension.
        HWND dialog = process.WaitForWindow("#32770", "Blue Sea", kPatienceMs);
        ASSERT_NE(nullptr, dialog);
        EXPECT_EQ(c.ownedByForeground ? owner : nullptr, GetWindow(dialog, GW_OWNER));
        // Posted rather than sent, so the test does not wait inside the dialog's procedure.
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        EXPECT_TRUE(process.WaitForExit(kPatienceMs));
        EXPECT_EQ(0u, process.ExitCode());
    }
}

TEST_F(EntryTest, PreviewWithoutAWindowEndsWithoutShowingAnything) {
    // No number, a number taken to name no window, and text that is no number.
    for (const char* arguments : {"/p", "/p 4000000", "/l abc"}) {
        SCOPED_TRACE(arguments);
        RunningProcess process(saver, CommandLine(arguments));
        ASSERT_TRUE(process.started());
        EXPECT_TRUE(process.WaitForExit(kPatienceMs));
        EXPECT_EQ(0u, process.ExitCode());
        EXPECT_EQ(nullptr, FindProcessWindow(process.id(), "#32770", nullptr));
    }
}

}  // namespace

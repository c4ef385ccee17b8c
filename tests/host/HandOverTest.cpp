// With the package's interaction settings the user steps into the program:
// the saver ends, the program stays in front with its files, and the keys
// meant for it arrive as WM_KEYDOWN.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "PackagedSaver.h"
#include "TestInput.h"
#include "TestProcess.h"

namespace {

struct HandOverCase {
    const char* what;
    uint32_t interactive;
    std::vector<int32_t> keys;
    std::vector<INPUT> input;
    bool handsOver;
    int passedKey;  // the code the saver passes on as WM_KEYDOWN, 0 for none
};

TEST(HandOver, TheRightInputLeavesTheProgramRunningInFront) {
    const HandOverCase cases[] = {
        {"OnKey, no keys listed: any key", OnKey, {}, KeyStroke('Q'), true, 'Q'},
        {"OnKey, A listed: A", OnKey, {'A'}, KeyStroke('A'), true, 'A'},
        {"OnKey, A listed: B closes all", OnKey, {'A'}, KeyStroke('B'), false, 0},
        {"OnKey, Alt listed: F10", OnKey, {VK_MENU}, KeyStroke(VK_F10), true, VK_F10},
        {"OnMouse: a click", OnMouse, {}, {Button(MOUSEEVENTF_LEFTDOWN), Button(MOUSEEVENTF_LEFTUP)}, true, 0},
        {"OnMouse: 9 pixels", OnMouse, {}, {MouseTo(kCursorX + 9, kCursorY)}, true, 0},
        {"OnKey only: a click closes all",
         OnKey,
         {},
         {Button(MOUSEEVENTF_LEFTDOWN), Button(MOUSEEVENTF_LEFTUP)},
         false,
         0},
        {"OnMouse only: a key closes all", OnMouse, {}, KeyStroke('Q'), false, 0},
    };
    TestDir dir("handover");
    for (const HandOverCase& c : cases) {
        SCOPED_TRACE(c.what);
        SettleCursor(kCursorX, kCursorY);
        PackagedSaver saver(dir, "Blue Sea");
        saver.trailer.interactiveFlags = c.interactive;
        for (size_t i = 0; i < c.keys.size(); ++i) saver.trailer.keys[i] = c.keys[i];
        ASSERT_TRUE(saver.Write());
        RunningProcess process(saver.path, saver.CommandLine("/s"));
        ASSERT_TRUE(SaverReady(saver));
        HWND program = FindVisibleWindow("scrkitProbe");
        Send(c.input);
        ASSERT_TRUE(process.WaitForExit(kPatienceMs)) << "every input ends the saver";

        if (c.handsOver) {
            // Everything the saver posted to the program is handled by now.
            ASSERT_TRUE(HandledSoFar(program));
            EXPECT_TRUE(IsWindow(program));
            EXPECT_EQ(0, saver.CountLog("close"));
            EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == program; }, kPatienceMs));
            EXPECT_TRUE(FileThere(saver.extracted));
            EXPECT_TRUE(FileThere(saver.parameters));
        } else {
            EXPECT_TRUE(saver.WaitForLog("exit ", kPatienceMs));
            EXPECT_FALSE(FileThere(saver.extracted));
        }
        EXPECT_TRUE(saver.PassedOnAlone(c.passedKey)) << "only the key itself is passed on";
        EXPECT_EQ(0, saver.CountLog("syskeydown")) << "system keys are passed on as WM_KEYDOWN";
    }
}

// Alt is a system key of its own: listed, it hands over and is passed on, and
// a key the user presses while still holding it then reaches the program, now
// in front, by itself. Through the X server, as a keyboard gives it: Wine
// takes the modifiers' state from the X server when the focus moves, and keys
// sent together with the Alt would race the hand-over.
TEST(HandOver, AKeyPressedWhileTheListedAltIsHeldReachesTheProgramInFront) {
    TestDir dir("handoveralt");
    SettleCursor(kCursorX, kCursorY);
    PackagedSaver saver(dir, "Blue Sea");
    saver.trailer.interactiveFlags = OnKey;
    saver.trailer.keys[0] = VK_MENU;
    ASSERT_TRUE(saver.Write());
    RunningProcess process(saver.path, saver.CommandLine("/s"));
    ASSERT_TRUE(SaverReady(saver));
    HWND program = FindVisibleWindow("scrkitProbe");
    ASSERT_TRUE(XInput("keydown alt"));
    const bool inFront =
        process.WaitForExit(kPatienceMs) && WaitUntil([&] { return GetForegroundWindow() == program; }, kPatienceMs);
    ASSERT_TRUE(XInput("key x keyup alt"));  // Alt let go whatever happened
    ASSERT_TRUE(inFront) << "Alt hands over";
    EXPECT_TRUE(saver.WaitForLog("input syskeydown vk=88 ", kPatienceMs)) << ReadBytes(saver.log);
    EXPECT_TRUE(saver.PassedOnAlone(VK_MENU)) << "only the Alt itself is passed on";
    EXPECT_EQ(0, saver.CountLog("syskeydown")) << "passed on as WM_KEYDOWN";
}

// The watch's hooks tell left from right (VK_LSHIFT, VK_LCONTROL); the
// program's window messages and the package's keys know Shift and Ctrl
// (VK_SHIFT, VK_CONTROL). A listed Shift or Ctrl that goes to the program,
// which holds the keyboard, hands over, and the program has it once: typed,
// not passed on again.
TEST(HandOver, AListedShiftOrCtrlTheProgramTakesHandsOver) {
    struct ModifierCase {
        const char* what;
        int32_t listed;
        WORD pressed;
    };
    const ModifierCase cases[] = {
        {"Shift listed, left Shift pressed", VK_SHIFT, VK_LSHIFT},
        {"Ctrl listed, left Ctrl pressed", VK_CONTROL, VK_LCONTROL},
    };
    TestDir dir("handovermodifier");
    for (const ModifierCase& c : cases) {
        SCOPED_TRACE(c.what);
        SettleCursor(kCursorX, kCursorY);
        PackagedSaver saver(dir, "Blue Sea");
        saver.runtime = SeamRuntimeFile();  // its thread stalls on request, so the program keeps the keyboard
        saver.trailer.interactiveFlags = OnKey;
        saver.trailer.keys[0] = c.listed;
        ASSERT_TRUE(saver.Write());
        RunningProcess process(saver.path, saver.CommandLine("/s"));
        ASSERT_TRUE(SaverReady(saver));
        HWND saverWindow = FindVisibleWindow("CSaverWin");
        HWND program = FindVisibleWindow("scrkitProbe");
        ASSERT_TRUE(ProgramInFrontWhileSaverStalls(saverWindow, program, 1500));
        Send(KeyStroke(c.pressed));
        EXPECT_TRUE(InputCameDuringStall(saverWindow)) << "the key came while the saver's thread stood still";
        ASSERT_TRUE(process.WaitForExit(kPatienceMs)) << "the key ends the saver";
        ASSERT_TRUE(HandledSoFar(program));
        EXPECT_TRUE(IsWindow(program)) << "the program runs on";
        EXPECT_EQ(0, saver.CountLog("close"));
        EXPECT_TRUE(FileThere(saver.extracted));
        EXPECT_TRUE(saver.PassedOnAlone(c.listed)) << "the program has the key once";
        saver.EndProbes();
    }
}

}  // namespace

// The program ended at the user's display-off time on the two-monitor
// display: the saver stays black on every monitor, the primary one where the
// program was included. Seams: kSeamPowerTimeouts and kSeamLastInput (Wine
// has no power scheme; Windows would give the values, Seams.h).
#include <gtest/gtest.h>

#include <windows.h>

#include "PackagedSaver.h"
#include "Seams.h"
#include "TestInput.h"
#include "TestProcess.h"
#include "TwoMonitors.h"

namespace {

TEST(TwoMonitorDisplayOff, AtTheDisplayOffTimeEveryMonitorStaysBlack) {
    SettleCursor(kCursorX, kCursorY);
    DesktopWindow desktop;
    ASSERT_TRUE(desktop.Shows(10000)) << "the second monitor does not show the test's window";
    TestDir dir("monitorsoff");
    PackagedSaver saver(dir, "Blue Sea");
    saver.runtime = SeamRuntimeFile();
    ASSERT_TRUE(saver.Write());
    RunningProcess process(saver.path, saver.CommandLine("/s"));
    ASSERT_TRUE(process.started());
    ASSERT_TRUE(SaverReady(saver));
    HWND saverWindow = FindVisibleWindow("CSaverWin");
    ASSERT_NE(nullptr, saverWindow);
    COLORREF centre = ScreenPixel(400, 300);
    ASSERT_GE(GetGValue(centre), 0xBF) << "the probe's colour shows first: " << std::hex << centre;

    ASSERT_TRUE(SendSeam(saverWindow, kSeamPowerTimeouts, 60, 60));
    ASSERT_TRUE(SendSeam(saverWindow, kSeamLastInput, 60 * 1000));
    ASSERT_TRUE(RunTick(saverWindow));
    ASSERT_TRUE(saver.ProbesEnd());
    ASSERT_TRUE(HandledSoFar(saverWindow));
    EXPECT_TRUE(WaitUntil([] { return PointsNotShowing(RGB(0, 0, 0), kPrimary) == 0; }, 5000))
        << PointsNotShowing(RGB(0, 0, 0), kPrimary) << " points of the primary monitor are not black";
    EXPECT_EQ(0, PointsNotShowing(RGB(0, 0, 0))) << "points of the second monitor are not black";
    EXPECT_TRUE(IsWindow(saverWindow));

    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    EXPECT_TRUE(desktop.Shows(5000)) << "the desktop shows again on the second monitor";
}

}  // namespace

// The runtime on a display scaled to 150 % (144 dots per inch, the system
// font one and a half times as large): the settings dialog grows with the
// font and clips nothing, the picture keeps its size in pixels, and the
// full-screen saver covers the whole screen in real pixels.
// Runs in a Wine environment of its own whose LogPixels is 144.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "PackagedSaver.h"
#include "SaverFile.h"
#include "Seams.h"
#include "TestDir.h"
#include "TestInput.h"
#include "TestProcess.h"
#include "resource.h"

namespace {

constexpr int kDpi = 144;

int ScreenDpi() {
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// The dialog's client area in screen coordinates.
RECT ClientOnScreen(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return client;
}

std::string TextOf(HWND window) {
    char text[256] = "";
    GetWindowTextA(window, text, sizeof text);
    std::string shown;
    for (const char* c = text; *c; ++c)
        if (*c != '&' || c[1] == '&') shown += *c;  // the mnemonic marker is not drawn
    return shown;
}

// The size the text takes in the dialog's font (8-point MS Sans Serif, scaled
// by the display's DPI as the dialog manager scales it).
SIZE TextSize(const std::string& text) {
    HDC screen = GetDC(nullptr);
    HFONT font = CreateFontA(-MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
    HGDIOBJ previous = SelectObject(screen, font);
    SIZE size{};
    GetTextExtentPoint32A(screen, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(screen, previous);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
    return size;
}

// The room a button's frame or a check mark takes beside its text.
int TextRoom(HWND control) {
    LONG kind = GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK;
    int room = Width([&] {
        RECT r{};
        GetClientRect(control, &r);
        return r;
    }());
    if (kind == BS_AUTOCHECKBOX || kind == BS_AUTORADIOBUTTON)
        room -= GetSystemMetrics(SM_CXMENUCHECK) + MulDiv(4, kDpi, 96);
    else
        room -= 2 * MulDiv(4, kDpi, 96);  // push button frame, group box line and gap
    return room;
}

class AtHighDpi : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(kDpi, ScreenDpi()) << "this environment's LogPixels"; }
    TestDir dir{"highdpi"};
    std::string saver = dir / "Blue Sea.scr";
};

TEST_F(AtHighDpi, TheSettingsDialogClipsNothing) {
    struct Case {
        const char* what;
        uint32_t flags;
        std::vector<int> shown;  // the controls the form shows
    };
    const Case cases[] = {
        {"check box", TwoWaySound, {IDOK, IDCANCEL, IDC_MUTE_SOUND, IDC_PICTURE}},
        {"radio buttons",
         ThreeWaySound,
         {IDOK, IDCANCEL, IDC_SOUND_GROUP, IDC_SOUND_ALWAYS, IDC_SOUND_ONCE, IDC_SOUND_NEVER, IDC_PICTURE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackageTrailer trailer;
        trailer.settingsFlags = c.flags;
        ASSERT_TRUE(WriteSaver(saver, trailer, ""));
        RunningProcess process(saver, "\"" + saver + "\" /c");
        HWND dialog = WaitForSettingsDialog(process);
        ASSERT_NE(nullptr, dialog);
        const RECT client = ClientOnScreen(dialog);
        RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        RECT frame{};
        GetWindowRect(dialog, &frame);
        EXPECT_TRUE(Inside(frame, screen)) << "the dialog fits on the screen";
        // The template's 198 dialog units are wider than at 96 DPI (about 300 pixels).
        EXPECT_GT(Width(client), MulDiv(198 * 6, kDpi, 96 * 4)) << "the dialog scales with the system font";

        for (int id : c.shown) {
            SCOPED_TRACE(testing::Message() << "control " << id);
            HWND control = GetDlgItem(dialog, id);
            ASSERT_TRUE(IsWindowVisible(control));
            EXPECT_TRUE(Inside(ControlRect(dialog, id), client)) << "inside the dialog";
            std::string text = TextOf(control);
            if (text.empty()) continue;
            SIZE needed = TextSize(text);
            EXPECT_LE(needed.cx, TextRoom(control)) << "\"" << text << "\" fits across";
            RECT own{};
            GetClientRect(control, &own);
            EXPECT_LE(needed.cy, Height(own)) << "\"" << text << "\" fits in height";
        }
        // The group box holds its radio buttons.
        if (c.flags == ThreeWaySound) {
            for (int id : {IDC_SOUND_ALWAYS, IDC_SOUND_ONCE, IDC_SOUND_NEVER})
                EXPECT_TRUE(Inside(ControlRect(dialog, id), ControlRect(dialog, IDC_SOUND_GROUP))) << id;
        }
        SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
        EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    }
}

COLORREF Stripes(int x, int y) { return (x / 3 + y / 2) % 2 ? RGB(250, 40, 10) : RGB(10, 60, 240); }

TEST_F(AtHighDpi, ThePictureKeepsItsSizeInPixels) {
    PackageTrailer trailer;
    trailer.settingsFlags = ThreeWaySound;
    // Larger than the picture button is at this DPI in both directions, so
    // that the button takes exactly the picture's size.
    const int width = 480, height = 420;
    const std::string picture = Bmp24(width, height, Stripes);
    ASSERT_TRUE(WriteSaver(saver, trailer, picture));
    RunningProcess process(saver, "\"" + saver + "\" /c");
    HWND dialog = WaitForSettingsDialog(process);
    ASSERT_NE(nullptr, dialog);
    const RECT button = ControlRect(dialog, 100);
    EXPECT_EQ(width, Width(button));
    EXPECT_EQ(height, Height(button));
    EXPECT_EQ(0u, WaitForPicture(button.left, button.top, DecodeBmp(picture), kPatienceMs)) << "drawn pixel for pixel";
    EXPECT_TRUE(Inside(button, ClientOnScreen(dialog)));
    SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
}

TEST_F(AtHighDpi, TheFullScreenSaverCoversTheScreen) {
    SettleCursor(kCursorX, kCursorY);
    PackagedSaver packaged(dir, "Blue Sea");
    packaged.trailer.settingsFlags = ForceMaximize;
    ASSERT_TRUE(packaged.Write());
    RunningProcess process(packaged.path, packaged.CommandLine("/s"));
    ASSERT_TRUE(SaverReady(packaged));
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    for (const char* className : {"CSaverWin", "zkSaverBackground", "scrkitProbe"}) {
        SCOPED_TRACE(className);
        HWND window = FindVisibleWindow(className);
        ASSERT_NE(nullptr, window);
        RECT rect{};
        GetWindowRect(window, &rect);
        EXPECT_EQ(0, rect.left);
        EXPECT_EQ(0, rect.top);
        EXPECT_EQ(width, rect.right);
        EXPECT_EQ(height, rect.bottom);
    }
    EXPECT_EQ(std::to_string(width) + "x" + std::to_string(height), packaged.LogValue("start ", "size"));
    // What the user sees: the program's green up to the far corner of its
    // client area, inside the frame of a window as large as the screen.
    const RECT client = ClientOnScreen(FindVisibleWindow("scrkitProbe"));
    EXPECT_GT(client.right, width * 9 / 10);
    EXPECT_GT(client.bottom, height * 9 / 10);
    // Through the saver window of alpha 1: at most one level darker.
    auto green = [](COLORREF c) { return GetRValue(c) + GetBValue(c) <= 2 && GetGValue(c) >= 0xBF; };
    COLORREF seen = 0;
    EXPECT_TRUE(WaitUntil([&] { return green(seen = ScreenPixel(client.right - 1, client.bottom - 1)); }, kPatienceMs))
        << std::hex << seen;
    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
}

// On a laptop at 150 % (the system's scale) with a monitor at 100 % beside
// it, Windows gives this system-DPI-aware runtime scaled (logical) points
// from GetCursorPos and in its window messages, and its low-level hooks
// physical ones: the start and a hook's move at that very spot then lie
// hundreds of pixels apart. Wine scales no monitor apart from the system,
// so the seam runtime is told the physical start as GetPhysicalCursorPos
// would give it there (kSeamPhysicalStart: two thirds of the logical one)
// and its watch is fed a hook's move (kSeamHookMove): at the physical start
// nothing closes; 9 pixels from it the saver closes.
TEST_F(AtHighDpi, AHookMoveCountsFromTheStartInItsOwnPixels) {
    struct MoveCase {
        const char* what;
        int offset;
        bool closes;
    };
    const MoveCase cases[] = {
        {"at the physical start", 0, false},
        {"8 pixels from it", 8, false},
        {"9 pixels from it", 9, true},
    };
    const int physicalX = kCursorX * 96 / kDpi, physicalY = kCursorY * 96 / kDpi;
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.what);
        SettleCursor(kCursorX, kCursorY);
        PackagedSaver packaged(dir, "Blue Sea");
        packaged.runtime = SeamRuntimeFile();
        ASSERT_TRUE(packaged.Write());
        RunningProcess process(packaged.path, packaged.CommandLine("/s"));
        ASSERT_TRUE(SaverReady(packaged));
        HWND saverWindow = FindVisibleWindow("CSaverWin");
        ASSERT_EQ(1, SendSeam(saverWindow, kSeamPhysicalStart, 0, MAKELPARAM(physicalX, physicalY)));
        ASSERT_EQ(1, SendSeam(saverWindow, kSeamHookMove, 0, MAKELPARAM(physicalX + c.offset, physicalY)));
        ASSERT_TRUE(RunTick(saverWindow));  // the tick handles what the watch heard
        ASSERT_TRUE(HandledSoFar(saverWindow));
        EXPECT_EQ(c.closes, !IsWindow(saverWindow));
        if (IsWindow(saverWindow)) Send(KeyStroke(VK_SPACE));
        EXPECT_TRUE(process.WaitForExit(kPatienceMs));
        packaged.EndProbes();
    }
}

}  // namespace

// The settings dialog's picture on a display of more than 256 colours: the
// package's picture (or the default one) drawn unscaled at the button's
// corner, the layout grown to fit it, and hostile pictures giving none.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "SaverFile.h"
#include "TestDir.h"
#include "TestProcess.h"
#include "resource.h"

namespace {

const int kMoved[] = {IDOK,           IDCANCEL,       IDC_MUTE_SOUND, IDC_SOUND_GROUP, IDC_SOUND_ALWAYS,
                      IDC_SOUND_ONCE, IDC_SOUND_NEVER};

// Where the dialog's parts are, relative to the dialog window's corner.
struct Layout {
    RECT dialog{};
    RECT button{};
    RECT moved[7]{};
    RECT buttonOnScreen{};
};

RECT Relative(const RECT& r, const RECT& origin) {
    return RECT{r.left - origin.left, r.top - origin.top, r.right - origin.left, r.bottom - origin.top};
}
LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }

Layout Measure(HWND dialog) {
    Layout layout;
    GetWindowRect(dialog, &layout.dialog);
    layout.buttonOnScreen = ControlRect(dialog, 100);
    layout.button = Relative(layout.buttonOnScreen, layout.dialog);
    for (int i = 0; i < 7; ++i) layout.moved[i] = Relative(ControlRect(dialog, kMoved[i]), layout.dialog);
    return layout;
}

class PictureTest : public ::testing::Test {
protected:
    TestDir dir{"picture"};
    std::string saver = dir / "Blue Sea.scr";

    // Opens the dialog of a saver with that picture and offset, measures
    // it, and when `expected` has pixels waits for them at the button's corner.
    // False when the dialog could not be shown at all.
    bool Open(const std::string& picture, uint32_t offset, const Picture* expected, Layout& layout, size_t& wrong) {
        PackageTrailer trailer;
        trailer.settingsFlags = ThreeWaySound;
        trailer.pictureOffset = offset;
        if (!WriteSaver(saver, trailer, picture)) return false;
        RunningProcess process(saver, "\"" + saver + "\" /c");
        HWND dialog = process.started() ? WaitForSettingsDialog(process) : nullptr;
        if (!dialog) return false;
        layout = Measure(dialog);
        if (expected) {
            wrong = WaitForPicture(layout.buttonOnScreen.left, layout.buttonOnScreen.top, *expected, kPatienceMs);
        } else {
            // An empty owner-drawn button: one colour all over.
            Picture shown = CaptureScreen(layout.buttonOnScreen);
            wrong = 0;
            for (COLORREF c : shown.pixels) wrong += c != shown.pixels[0];
        }
        SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
        EXPECT_TRUE(process.WaitForExit(kPatienceMs));
        EXPECT_EQ(0u, process.ExitCode());
        return true;
    }
};

COLORREF Gradient(int x, int y) { return RGB((x * 7) & 0xFF, (y * 5) & 0xFF, ((x + y) * 3) & 0xFF); }

TEST_F(PictureTest, ThePictureIsDrawnUnscaledAndTheLayoutGrowsToFitIt) {
    // The template's layout, from a picture offset that leads to no BMP.
    Layout plain;
    size_t unevenPixels = 0;
    ASSERT_TRUE(Open("", 2, nullptr, plain, unevenPixels));
    EXPECT_EQ(0u, unevenPixels) << "the empty button shows something";
    const LONG bw = Width(plain.button), bh = Height(plain.button);
    ASSERT_LT(bw, 300);
    ASSERT_LT(bh, 175);

    struct Case {
        const char* what;
        std::string picture;  // empty: none in the package, the default one is shown
    };
    const Case cases[] = {
        {"wider and taller", Bmp24(bw + 57, bh + 31, Gradient)},
        {"wider only", Bmp24(bw + 40, bh - 20, Gradient)},
        {"smaller", Bmp24(bw - 30, bh - 25, Gradient)},
        {"8 bits, 88 colours", Bmp8(298, 194, Table88(), Pattern88)},
        {"default", ""},
    };
    const Picture defaultPicture = DecodeBmp(ReadWholeFile(WindowsPath(SCRKIT_DEFAULT_PICTURE)));
    ASSERT_EQ(300, defaultPicture.width);
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture expected = c.picture.empty() ? defaultPicture : DecodeBmp(c.picture);
        ASSERT_GT(expected.width, 0);
        Layout fitted;
        size_t wrong = 0;
        ASSERT_TRUE(Open(c.picture, 0, &expected, fitted, wrong));
        EXPECT_EQ(0u, wrong) << "pixels that differ from the picture";

        const LONG dx = std::max(0L, expected.width - bw), dy = std::max(0L, expected.height - bh);
        EXPECT_EQ(plain.button.left, fitted.button.left);
        EXPECT_EQ(plain.button.top, fitted.button.top);
        EXPECT_EQ(bw + dx, Width(fitted.button));
        EXPECT_EQ(bh + dy, Height(fitted.button));
        for (int i = 0; i < 7; ++i) {
            SCOPED_TRACE(testing::Message() << "control " << kMoved[i]);
            EXPECT_EQ(plain.moved[i].left + dx, fitted.moved[i].left);
            EXPECT_EQ(plain.moved[i].top, fitted.moved[i].top);
            EXPECT_EQ(Width(plain.moved[i]), Width(fitted.moved[i]));
            EXPECT_EQ(Height(plain.moved[i]), Height(fitted.moved[i]));
        }
        EXPECT_EQ(Width(plain.dialog) + dx, Width(fitted.dialog));
        EXPECT_EQ(Height(plain.dialog) + dy, Height(fitted.dialog));
        EXPECT_EQ((screenWidth - Width(fitted.dialog)) / 2, fitted.dialog.left);
        EXPECT_EQ((screenHeight - Height(fitted.dialog)) / 2, fitted.dialog.top);
    }
}

// Pixel data that ends early is no error for the loader (the rest stays zero):
// the dialog's concern is only that it opens and ends normally.
TEST_F(PictureTest, APictureCutShortStillLeavesAWorkingDialog) {
    std::string truncated = Bmp24(200, 150, Gradient);
    truncated.resize(54 + 1000);  // then the program and the trailer, then the end of the file
    Layout shown;
    size_t ignored = 0;
    ASSERT_TRUE(Open(truncated, 0, nullptr, shown, ignored));
    EXPECT_LE(200, Width(shown.button));
}

TEST_F(PictureTest, HostilePicturesGiveNoPictureAndTheTemplateLayout) {
    Layout plain;
    size_t uneven = 0;
    ASSERT_TRUE(Open("", 2, nullptr, plain, uneven));

    std::string huge = Bmp24(4, 4, Gradient);
    huge[18] = huge[22] = '\0';
    huge[20] = huge[24] = 0x10;  // 1048576 x 1048576
    std::string brokenRle = Bmp8(64, 64, Table88(), Pattern88);
    brokenRle[30] = 1;  // BI_RLE8 over bytes that are no run-length stream
    struct Case {
        const char* what;
        std::string picture;
        uint32_t offset;  // 0: where the picture is put
    };
    const Case cases[] = {
        {"huge dimensions", huge, 0},
        {"broken run-length data", brokenRle, 0},
        {"offset past the end", "", 0x7FFFFFF0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout shown;
        ASSERT_TRUE(Open(c.picture, c.offset, nullptr, shown, uneven));
        EXPECT_EQ(0u, uneven) << "the empty button shows something";
        EXPECT_EQ(Width(plain.dialog), Width(shown.dialog));
        EXPECT_EQ(Height(plain.dialog), Height(shown.dialog));
        EXPECT_EQ(Width(plain.button), Width(shown.button));
        EXPECT_EQ(plain.moved[0].left, shown.moved[0].left);
    }
}

}  // namespace

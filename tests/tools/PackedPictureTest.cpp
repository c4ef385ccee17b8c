// A saver packed from a PNG, run as Windows runs it: its settings dialog
// shows the converted picture, pixel for pixel, in its picture button.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "RunPacker.h"
#include "SaverFile.h"
#include "TestProcess.h"
#include "Trailer.h"

namespace {

std::string PackedPicture(const std::string& scr) {
    if (scr.size() < kTrailerSize) return "";
    PackageTrailer t;
    uint8_t bytes[kTrailerSize];
    memcpy(bytes, scr.data() + scr.size() - kTrailerSize, kTrailerSize);
    if (!DecodeTrailer(bytes, t) || !t.pictureOffset || t.programOffset <= t.pictureOffset) return "";
    return scr.substr(t.pictureOffset, t.programOffset - t.pictureOffset);
}

// ImageMagick's decoding (red, green, blue, alpha) on the dialog's grey.
Picture OnGrey(const std::string& rgba, int width, int height) {
    Picture p;
    if (rgba.size() != static_cast<size_t>(width) * height * 4) return p;
    p.width = width;
    p.height = height;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const int alpha = static_cast<uint8_t>(rgba[i + 3]);
        auto channel = [&](int c) {
            return (static_cast<uint8_t>(rgba[i + c]) * alpha + 240 * (255 - alpha) + 127) / 255;
        };
        p.pixels.push_back(RGB(channel(0), channel(1), channel(2)));
    }
    return p;
}

class PackedPictureTest : public ::testing::Test {
protected:
    ScratchDir dir{"packedpicture"};
    std::string saver = dir / "Blue Sea.scr";
    const std::string pictures = SCRKIT_PICTURES;

    // Packs the picture and opens the saver's settings dialog; the button's
    // rectangle on the screen, and the pixels that differ from expected.
    void ShowDialog(const std::vector<std::string>& pictureArgs, const Picture& expected, RECT& button, size_t& wrong) {
        std::vector<std::string> args = {
            "pack", "--runtime", RuntimeFile(), "--program", WindowsPath(SCRKIT_TINY_PROGRAM), "-o", saver};
        args.insert(args.end(), pictureArgs.begin(), pictureArgs.end());
        RunResult packed = RunPacker(args, dir.path());
        ASSERT_EQ(0, packed.exitCode) << packed.err;
        ASSERT_GT(expected.width, 0);
        RunningProcess process(saver, "\"" + saver + "\" /c");
        ASSERT_TRUE(process.started());
        HWND dialog = WaitForSettingsDialog(process);
        ASSERT_NE(nullptr, dialog);
        button = ControlRect(dialog, 100);
        wrong = WaitForPicture(button.left, button.top, expected, kPatienceMs);
        SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
        EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    }
};

TEST_F(PackedPictureTest, APngWithTransparencyShowsOnTheDialogsGrey) {
    const Picture expected = OnGrey(ReadFileBytes(pictures + "/few-alpha-png.rgba"), 301, 187);
    RECT button{};
    size_t wrong = 0;
    ShowDialog({"--picture", pictures + "/few-alpha.png"}, expected, button, wrong);
    EXPECT_EQ(0u, wrong) << "pixels that differ from the PNG on grey";
    EXPECT_LE(301, button.right - button.left);
}

TEST_F(PackedPictureTest, AFittedPhotographShowsAtItsNewSize) {
    // 1000 x 600 into 320 x 240: 320 x 192; the dialog's button grows to it.
    RECT button{};
    size_t wrong = 0;
    Picture expected;
    {
        // What the packer wrote, known only after packing: pack once to learn it.
        RunResult packed = RunPacker({"pack", "--runtime", RuntimeFile(), "--program", WindowsPath(SCRKIT_TINY_PROGRAM),
                                      "--picture", pictures + "/large.png", "--picture-fit", "320x240", "-o", saver},
                                     dir.path());
        ASSERT_EQ(0, packed.exitCode) << packed.err;
        expected = DecodeBmp(PackedPicture(ReadFileBytes(saver)));
        ASSERT_EQ(320, expected.width);
        ASSERT_EQ(192, expected.height);
    }
    ShowDialog({"--picture", pictures + "/large.png", "--picture-fit", "320x240"}, expected, button, wrong);
    EXPECT_EQ(0u, wrong) << "pixels that differ from the packed picture";
    EXPECT_EQ(320, button.right - button.left);
    EXPECT_EQ(192, button.bottom - button.top);
}

}  // namespace

// A screen saver made by the packer, read by the runtime's own loader.
#include <gtest/gtest.h>

#include <windows.h>

#include "ModuleNames.h"
#include "RunPacker.h"
#include "Text.h"
#include "zkPak.h"

namespace fs = std::filesystem;

namespace {

std::string WindowsPath(std::string path) {
    // An absolute Unix path becomes a path on drive Z:, where Wine normally maps the root:
    // "/a/b.exe" turns into "Z:\a\b.exe". A path that starts otherwise only has its slashes
    // turned, and an empty one stays empty.
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

TEST(LoadPacked, RuntimeExtractsWhatThePackerPacked) {
    ScratchDir dir("loadpacked");
    std::string runtime = WindowsPath(SCRKIT_RUNTIME);
    std::string program = WindowsPath(SCRKIT_TINY_PROGRAM);
    std::string picture = dir / "art.bmp";
    WriteFileBytes(picture, MakeBmp());
    std::string output = dir / "Packed Waves.scr";
    RunResult r = RunPacker({"pack", "--runtime", runtime, "--program", program, "--picture", picture, "--run-preview",
                             "--sound", "two-way", "--on-key", "--key", "Esc", "--execute-key", "F5",
                             "--execute-command", "http://example.invalid/", "-o", output},
                            dir.path());
    ASSERT_EQ(0, r.exitCode) << r.err;

    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string dat = std::string(temp) + "Packed Waves.dat";
    // A copy left by an earlier run would satisfy the comparison of bytes below even if Load wrote
    // nothing, so it goes first.
    DeleteFileA(dat.c_str());
    // The settings file says Sound=1 while the package says two-way: the checks below expect
    // SoundOnce in pak.sound, with TwoWaySound still set in settingsFlags.
    WriteFileBytes(dir / "Packed Waves.ini", "[Screensaver]\r\nSound=1\r\n");

    ASSERT_TRUE(str::Copy(RuntimePath, output.c_str()));
    zkPak pak;
    EXPECT_EQ(1, pak.Load(true));
    EXPECT_EQ(dat, pak.programPath);
    EXPECT_EQ(ReadFileBytes(program), ReadFileBytes(dat));
    EXPECT_EQ(RunPreview | TwoWaySound, pak.settingsFlags);
    EXPECT_EQ(static_cast<uint32_t>(OnKey), pak.interactiveFlags);
    // Keys are held as Windows virtual-key codes: 27 is Esc and 116 is F5.
    EXPECT_EQ(27, pak.keys[0]);
    EXPECT_EQ(116, pak.executeKey);
    EXPECT_STREQ("http://example.invalid/", pak.executeCommand);
    EXPECT_STREQ("Packed Waves", pak.appName);
    EXPECT_EQ(SoundOnce, pak.sound);
    // The picture follows the runtime directly, so its offset equals the runtime's size.
    EXPECT_EQ(static_cast<uint32_t>(fs::file_size(runtime)), pak.pictureOffset);
    DeleteFileA(dat.c_str());
}

}  // namespace

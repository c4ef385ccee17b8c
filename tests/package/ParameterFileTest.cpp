// The parameter text with the settings file's user values, and the ".cfg" file.
#include <gtest/gtest.h>

#include <string>

#include "ModuleNames.h"
#include "ParameterFile.h"
#include "TestDir.h"
#include "Text.h"
#include "zkPak.h"

namespace {

// Each test writes its settings file into a fresh folder, then compares the text that
// BuildCommandText returns, or the file that WriteParameterFile leaves, character by character.
class ParameterFileTest : public ::testing::Test {
protected:
    TestDir dir{"params"};
    // The settings file is looked up beside RuntimePath with its extension replaced, so "Blue
    // Sea.ini" in the test folder is the one read. The .scr itself is never created.
    void SetUp() override { str::Copy(RuntimePath, (dir / "Blue Sea.scr").c_str()); }
};

TEST_F(ParameterFileTest, UserValuesThatFitAreAppendedAndOthersSkipped) {
    std::string v(255, 'v');
    dir.WriteFile("Blue Sea.ini", "[User]\r\nSS_User0=" + v + "\r\nSS_User1=" + v + "\r\nSS_User2=" + v +
                                      "\r\nSS_User3=" + v + "\r\nSS_User4=" + v + "\r\n");
    // Load is not called: the user values reach the text through BuildCommandText alone.
    zkPak pak;
    int runCount = 1;
    char text[kCommandTextSize];
    BuildCommandText(text, true, pak, runCount);
    // The fixed part takes 34 characters and three values add 765, giving 799. A fourth would make
    // 1054, so it is dropped whole rather than cut.
    EXPECT_EQ(799u, std::string(text).size());
    EXPECT_EQ("SS_Mode=S&SS_Sound=0&SS_RunCount=1" + v + v + v, text);
}

// The settings file's reader would cut a longer value to 255 characters:
// it is left out whole instead, and the values after it still come.
TEST_F(ParameterFileTest, AUserValueLongerThan255CharactersIsLeftOutWhole) {
    std::string fits = "&a=" + std::string(252, 'a');
    std::string tooLong = "&b=" + std::string(297, 'b');
    dir.WriteFile("Blue Sea.ini", "[User]\r\nSS_User0=" + fits + "\r\nSS_User1=" + tooLong + "\r\nSS_User2=" +
                                      std::string("&c=") + std::string(253, 'c') + "\r\nSS_User3=&d=1\r\n");
    zkPak pak;
    int runCount = 1;
    char text[kCommandTextSize];
    BuildCommandText(text, true, pak, runCount);
    EXPECT_EQ("SS_Mode=S&SS_Sound=0&SS_RunCount=1" + fits + "&d=1", std::string(text));
}

TEST_F(ParameterFileTest, SoundOnceChangesOnlyInMemory) {
    // SS_User1 is missing on purpose: a gap in the numbering must not end the list.
    dir.WriteFile("Blue Sea.ini", "[Screensaver]\r\nSound=1\r\n[User]\r\nSS_User0=&Lang=EN\r\nSS_User2=&Size=2\r\n");
    zkPak pak;
    pak.ReadSound();
    int runCount = 1;
    char text[kCommandTextSize];
    BuildCommandText(text, true, pak, runCount);
    EXPECT_STREQ("SS_Mode=S&SS_Sound=1&SS_RunCount=1&Lang=EN&Size=2", text);
    // The first call reported sound 1 and then moved pak to 2 and the run count on, so the same
    // call now gives different text.
    BuildCommandText(text, true, pak, runCount);
    EXPECT_STREQ("SS_Mode=S&SS_Sound=2&SS_RunCount=2&Lang=EN&Size=2", text);
    // The default 9 differs from the expected 1, so a lost entry would fail here too.
    EXPECT_EQ(1u, GetPrivateProfileIntA("Screensaver", "Sound", 9, (dir / "Blue Sea.ini").c_str()));
}

TEST_F(ParameterFileTest, FileHoldsExactlyTheTextAndReplacesAReadOnlyLeftover) {
    std::string program = dir / "Blue Sea.dat";
    std::string cfg = dir.WriteFile("Blue Sea.cfg", "an older and longer text");
    // Windows refuses to open a read-only file for writing, so the leftover's attribute has to be
    // dealt with before the new text can go in.
    SetFileAttributesA(cfg.c_str(), FILE_ATTRIBUTE_READONLY);
    WriteParameterFile(program.c_str(), "SS_Mode=S&SS_Sound=0&SS_RunCount=1");
    EXPECT_EQ("SS_Mode=S&SS_Sound=0&SS_RunCount=1", ReadWholeFile(cfg));

    // A path without a dot gets the extension appended.
    std::string bare = dir / "NODOT";
    WriteParameterFile(bare.c_str(), "x");
    char path[kMaxPath];
    ASSERT_TRUE(ParameterFilePath(path, bare.c_str()));
    EXPECT_EQ(bare + ".cfg", path);
    EXPECT_EQ("x", ReadWholeFile(path));
}

}  // namespace

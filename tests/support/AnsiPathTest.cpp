// Wide paths the system gives, in the ANSI form the runtime hands on.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "AnsiPath.h"
#include "ForeignNames.h"
#include "TestDir.h"

namespace {

TEST(AnsiPath, OnlyATextThatComesBackUnchangedIsTaken) {
    const struct {
        const wchar_t* text;
        bool taken;
        const char* what;
    } cases[] = {
        {L"C:\\Savers\\Blue Sea.scr", true, "plain letters"},
        {L"C:\\Users\\Jos\u00e9\\Temp\\", true, "a letter of the Western code page"},
        {L"C:\\Users\\\u0414\u043c\u0438\u0442\u0440\u0438\u0439\\Temp\\", false, "Cyrillic: no ANSI form"},
        {L"C:\\\u0141\u00f3d\u017a", false, "letters a best fit would change into others"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts non-empty, so that the empty text after a refusal shows that the call cleared it.
        char out[kMaxPath] = "x";
        EXPECT_EQ(c.taken, AnsiTextOf(c.text, out, kMaxPath));
        if (c.taken)
            EXPECT_EQ(LossyAnsiOf(c.text), out);
        else
            EXPECT_STREQ("", out);
    }
    char small[8] = "x";
    // The path has 14 characters and needs 15 bytes, but only 8 are offered.
    EXPECT_FALSE(AnsiTextOf(L"C:\\a long path", small, sizeof small)) << "never cut";
    EXPECT_STREQ("", small);
}

TEST(AnsiPath, AFolderTheCodePageLacksIsGivenInItsShortFormOrNotAtAll) {
    TestDir dir("ansipath");
    const ForeignFolder folder(dir.path(), L"\u0414\u043c\u0438\u0442\u0440\u0438\u0439");
    ASSERT_NE("", folder.ansi);
    char out[kMaxPath];
    ASSERT_TRUE(AnsiPathOf(folder.wide.c_str(), out));
    EXPECT_EQ(folder.ansi, out);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(out)) << "names the folder";

    ASSERT_TRUE(AnsiPathOf(WideOf(dir.path()).c_str(), out));
    EXPECT_EQ(dir.path(), out) << "a path the code page holds stays as it is";

    // The pointer is shared by later calls, so it is put back straight after this one. The check
    // between is an EXPECT, since a failing ASSERT would return and leave the replacement in
    // place.
    path::shortPathOf = NoShortNames;
    EXPECT_FALSE(AnsiPathOf(folder.wide.c_str(), out));
    path::shortPathOf = GetShortPathNameW;
    EXPECT_STREQ("", out);
    EXPECT_FALSE(AnsiPathOf((folder.wide + L"\\missing").c_str(), out)) << "no short form of what does not exist";
}

}  // namespace

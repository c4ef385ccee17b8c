// A Japanese system (ANSI code page 932, this executable runs under
// LC_ALL=ja_JP.UTF-8): the second byte of some characters is the
// backslash's, 0x5C, as in "ソ" (0x83 0x5C) and "表" (0x95 0x5C). A saver
// named so finds its own file, its settings beside it and its program in the
// temp folder, and leaves nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "FolderSaver.h"
#include "ForeignNames.h"
#include "PackagedSaver.h"
#include "TestInput.h"
#include "TestProcess.h"

namespace {

TEST(CodePage932, ASaverNamedInCharactersEndingInTheBackslashsByteRuns) {
    ASSERT_EQ(932u, GetACP()) << "the test runs under a Japanese locale";
    const std::string name = LossyAnsiOf(L"\u30bd\u30d5\u30c8\u8868");  // "ソフト表"
    ASSERT_EQ(std::string("\x83\x5C", 2), name.substr(0, 2));
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder program" : "a single program");
        SettleCursor(kCursorX, kCursorY);
        FolderSaver run("codepage932", name);
        PackagedSaver& saver = run.saver;
        if (folder) {
            ASSERT_TRUE(run.Write());
        } else {
            saver.trailer.settingsFlags = 0;  // the probe alone, with its log where the folder's goes
            ASSERT_TRUE(saver.Write());
        }
        RunningProcess process(saver.path, saver.CommandLine("/s"));
        ASSERT_TRUE(SaverReady(saver)) << "the program started";
        const std::string expected = folder ? run.folder + "\\bin\\probe.exe" : saver.extracted;
        EXPECT_EQ(expected, saver.LogValue("start ", "exe"));
        Send(KeyStroke(VK_SPACE));
        EXPECT_TRUE(process.WaitForExit(kPatienceMs)) << "a key ended the saver";
        EXPECT_FALSE(FileThere(saver.extracted));
        EXPECT_FALSE(FileThere(saver.parameters));
        EXPECT_FALSE(FolderThere(run.folder));
    }
}

}  // namespace

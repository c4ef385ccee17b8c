// A user whose profile folder is named in a script the system's ANSI code
// page lacks (a Cyrillic name on a Western Windows): the temp folder and
// the saver's own folder (Downloads, Desktop) have names the ANSI functions
// give as "?". The real saver runs there all the same: it extracts its
// program through the short 8.3 forms, reads its settings beside itself,
// the program finds its parameter file beside itself, and nothing is left.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "ForeignNames.h"
#include "HostileSaver.h"
#include "PackagedSaver.h"
#include "TestInput.h"
#include "TestProcess.h"

namespace {

std::string StemOf(const std::string& path) {
    std::string name = path.substr(path.rfind('\\') + 1);
    return name.substr(0, name.rfind('.'));
}

TEST(CodePage, ASaverInAFolderNamedInAnotherScriptRunsWithATempFolderNamedSoToo) {
    const struct {
        const wchar_t* file;
        const char* what;
    } cases[] = {
        {L"Blue Sea.scr", "a saver of a Latin name in a Cyrillic folder"},
        {L"Волны.scr", "a saver named in Cyrillic: it goes by its short name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir dir("codepage");
        ForeignFolder downloads(dir.path(), L"Загрузки");
        ForeignFolder temp(dir.path(), L"Дмитрий\\Temp");
        ASSERT_NE("", downloads.ansi);
        ASSERT_NE("", temp.ansi);
        // Made before the temp folder changes: it looks up this process's own.
        PackagedSaver saver(dir, "Blue Sea");
        saver.path = downloads.ansi + "\\written.scr";
        ASSERT_TRUE(saver.Write());
        const std::wstring saverFile = downloads.wide + L"\\" + c.file;
        ASSERT_TRUE(MoveFileW(WideOf(saver.path).c_str(), saverFile.c_str()));
        saver.path = ShortAnsiOf(saverFile);
        ASSERT_EQ(std::string::npos, LossyAnsiOf(saverFile).find("written"));
        // The runtime goes by its long name where the code page holds it.
        const std::string stem =
            LossyAnsiOf(c.file).find('?') == std::string::npos ? StemOf(LossyAnsiOf(c.file)) : StemOf(saver.path);
        saver.settingsFile = downloads.ansi + "\\" + stem + ".ini";
        saver.extracted = temp.ansi + "\\" + stem + ".dat";
        saver.parameters = temp.ansi + "\\" + stem + ".cfg";
        saver.log = temp.ansi + "\\probe.log";
        saver.Set("User", "SS_User0", "&Seen=1");

        ScopedWideTempFolder scope(temp.wide);
        char ansiTemp[MAX_PATH] = "";
        GetTempPathA(MAX_PATH, ansiTemp);
        ASSERT_NE(std::string::npos, std::string(ansiTemp).find('?')) << "the ANSI temp path names nothing";
        SettleCursor(kCursorX, kCursorY);
        RunningProcess run(saverFile, L"\"" + saverFile + L"\" /s");
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(SaverReady(saver)) << "the program started";
        EXPECT_EQ(saver.extracted, saver.LogValue("start ", "exe")) << "from the temp folder, under its short form";
        EXPECT_EQ("SS_Mode=S&SS_Sound=0&SS_RunCount=1&Seen=1", saver.LogValue("cfgtext ", ""))
            << "the saver read its settings beside itself, the program its parameters beside itself";
        EXPECT_TRUE(saver.program == ReadBytes(saver.extracted));
        Send(KeyStroke(VK_SPACE));
        EXPECT_TRUE(run.WaitForExit(kPatienceMs)) << "a key ended the saver";
        EXPECT_FALSE(FileThere(saver.extracted));
        EXPECT_FALSE(FileThere(saver.parameters));
    }
}

}  // namespace

// The runtime's names as a started program sees them: the probe is copied
// under a saver's file name and started the way Windows starts a saver.
#include <gtest/gtest.h>

#include <string>

#include "ForeignNames.h"
#include "TestDir.h"
#include "TestProcess.h"

#ifndef NAMES_PROBE
#error NAMES_PROBE must name the probe program
#endif

namespace {

std::string ProbeFile() { return WindowsPath(NAMES_PROBE); }

struct Names {
    std::string runtimePath, displayName;
};

Names RunProbeAs(const std::string& path) {
    ProcessResult result = RunProcess(path, "\"" + path + "\" /s", kPatienceMs);
    EXPECT_TRUE(result.started && result.exited) << path;
    Names names;
    size_t first = result.output.find('\n');
    if (first == std::string::npos) return names;
    size_t second = result.output.find('\n', first + 1);
    names.runtimePath = result.output.substr(0, first);
    names.displayName = result.output.substr(first + 1, second - first - 1);
    for (std::string* s : {&names.runtimePath, &names.displayName})
        if (!s->empty() && s->back() == '\r') s->pop_back();
    return names;
}

TEST(ModuleNames, DisplayNameComesFromTheLongFileName) {
    TestDir dir("names");
    struct Case {
        const char* file;
        const char* displayName;
    };
    const Case cases[] = {
        {"Ocean Waves.scr", "Ocean Waves"},
        {"My.Saver.scr", "My.Saver"},  // only the last extension goes
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string file = dir / c.file;
        ASSERT_TRUE(CopyFileTo(ProbeFile(), file));
        Names names = RunProbeAs(file);
        EXPECT_EQ(c.displayName, names.displayName);
        EXPECT_EQ(file, names.runtimePath);
    }
}

TEST(ModuleNames, StartedThroughItsShortPath) {
    TestDir dir("shortname");
    std::string file = dir / "Ocean Waves Deluxe.scr";
    ASSERT_TRUE(CopyFileTo(ProbeFile(), file));
    char shortPath[MAX_PATH] = "";
    ASSERT_NE(0u, GetShortPathNameA(file.c_str(), shortPath, MAX_PATH));
    std::string shortName = shortPath;
    ASSERT_EQ(std::string::npos, shortName.find(' ')) << shortName;

    Names names = RunProbeAs(shortName);
    EXPECT_EQ("Ocean Waves Deluxe", names.displayName);
    // The directories stay as the system gave them (Wine gives them long);
    // the last part is the long name, and the path still names the file.
    ASSERT_GT(names.runtimePath.size(), 23u);
    EXPECT_EQ("\\Ocean Waves Deluxe.scr", names.runtimePath.substr(names.runtimePath.size() - 23));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(names.runtimePath.c_str()));
}

// A runtime in a folder named in Cyrillic (a Russian user's Desktop on a
// Western Windows), where GetModuleFileNameA gives "?" for every letter:
// its path is the short form of that folder with its long name, or its
// short name where the code page cannot hold the long one either; the path
// names the runtime's file for every ANSI function. (Wine gives the long
// path to a program started through its short one, as here; Windows gives
// the path it was started by.)
TEST(ModuleNames, ARuntimeInAFolderNamedInAnotherScriptNamesItsOwnFile) {
    const struct {
        const wchar_t* file;
        const char* displayName;  // null: the short name's stem
    } cases[] = {
        {L"Ocean Waves.scr", "Ocean Waves"},
        {L"Волны.scr", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(LossyAnsiOf(c.file));
        TestDir dir("foreignnames");
        ForeignFolder desktop(dir.path(), L"Рабочий стол");
        ASSERT_NE("", desktop.ansi);
        const std::wstring file = desktop.wide + L"\\" + c.file;
        ASSERT_TRUE(CopyFileW(WideOf(ProbeFile()).c_str(), file.c_str(), FALSE));
        const std::string shortPath = ShortAnsiOf(file);
        ASSERT_NE("", shortPath);
        Names names = RunProbeAs(shortPath);
        std::string shortName = shortPath.substr(shortPath.rfind('\\') + 1);
        EXPECT_EQ(c.displayName ? c.displayName : shortName.substr(0, shortName.rfind('.')), names.displayName);
        EXPECT_EQ(std::string::npos, names.runtimePath.find('?')) << names.runtimePath;
        EXPECT_EQ(desktop.ansi, names.runtimePath.substr(0, names.runtimePath.rfind('\\')));
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(names.runtimePath.c_str())) << names.runtimePath;
    }
}

}  // namespace

// The settings dialog of the real runtime, driven as a user drives it: which
// sound controls it shows for the package's flags and the stored choice, what
// OK stores, and that every way of cancelling leaves the settings file alone.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "SaverFile.h"
#include "TestDir.h"
#include "TestInput.h"
#include "TestProcess.h"
#include "resource.h"

namespace {

const int kSoundControls[] = {IDC_MUTE_SOUND, IDC_SOUND_GROUP, IDC_SOUND_ALWAYS, IDC_SOUND_ONCE, IDC_SOUND_NEVER};
// The sound controls each form shows.
const std::vector<int> kTwoWayForm = {IDC_MUTE_SOUND};
const std::vector<int> kThreeWayForm = {IDC_SOUND_GROUP, IDC_SOUND_ALWAYS, IDC_SOUND_ONCE, IDC_SOUND_NEVER};
const std::vector<int> kNoForm = {};

class SettingsDialogTest : public ::testing::Test {
protected:
    TestDir dir{"settings"};
    std::string saver = dir / "Blue Sea.scr";
    std::string settings = dir / "Blue Sea.ini";

    // Writes the saver and, when stored is not null, a settings file holding it.
    void Prepare(uint32_t flags, const char* stored) {
        PackageTrailer trailer;
        trailer.settingsFlags = flags;
        ASSERT_TRUE(WriteSaver(saver, trailer, ""));
        DeleteFileA(settings.c_str());
        if (stored) dir.WriteFile("Blue Sea.ini", std::string("[Screensaver]\r\nSound=") + stored + "\r\n");
    }
    std::string CommandLine() const { return "\"" + saver + "\" /c"; }
};

HWND WaitForDialog(const RunningProcess& process) { return process.WaitForWindow("#32770", "Blue Sea", kPatienceMs); }

bool Visible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }
bool Checked(HWND dialog, int id) { return SendMessageA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
void Click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

TEST_F(SettingsDialogTest, SoundFormsShowTheStoredChoiceAndOkStoresTheChosenOne) {
    struct Case {
        uint32_t flags;
        const char* stored;               // null: no settings file
        const std::vector<int>& visible;  // the sound controls shown
        int checked;                      // the one checked control, 0 for none
        int click;                        // clicked before OK, 0 for none
        const char* afterOk;
    };
    const Case cases[] = {
        {TwoWaySound, "2", kTwoWayForm, IDC_MUTE_SOUND, 0, "2"},
        {TwoWaySound, "1", kTwoWayForm, 0, 0, "0"},  // only 2 means muted; OK normalises
        {TwoWaySound, "0", kTwoWayForm, 0, IDC_MUTE_SOUND, "2"},
        {TwoWaySound, "2", kTwoWayForm, IDC_MUTE_SOUND, IDC_MUTE_SOUND, "0"},
        {ThreeWaySound, "0", kThreeWayForm, IDC_SOUND_ALWAYS, 0, "0"},
        {ThreeWaySound, "1", kThreeWayForm, IDC_SOUND_ONCE, 0, "1"},
        {ThreeWaySound, "2", kThreeWayForm, IDC_SOUND_NEVER, 0, "2"},
        {ThreeWaySound, "3", kThreeWayForm, IDC_SOUND_ALWAYS, 0, "0"},
        {ThreeWaySound, "-1", kThreeWayForm, IDC_SOUND_ALWAYS, 0, "0"},
        {ThreeWaySound, nullptr, kThreeWayForm, IDC_SOUND_ALWAYS, IDC_SOUND_NEVER, "2"},
        {ThreeWaySound, "2", kThreeWayForm, IDC_SOUND_NEVER, IDC_SOUND_ONCE, "1"},
        {ThreeWaySound, "1", kThreeWayForm, IDC_SOUND_ONCE, IDC_SOUND_ALWAYS, "0"},
        {TwoWaySound | ThreeWaySound, "2", kTwoWayForm, IDC_MUTE_SOUND, 0, "2"},  // the check box wins
        {TwoWaySound | ThreeWaySound, "0", kTwoWayForm, 0, IDC_MUTE_SOUND, "2"},
        {0, "07", kNoForm, 0, 0, "7"},  // rewritten unchanged, as the runtime writes numbers
        {0, nullptr, kNoForm, 0, 0, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " stored " << (c.stored ? c.stored : "(none)")
                                        << " click " << c.click);
        Prepare(c.flags, c.stored);
        RunningProcess process(saver, CommandLine());
        ASSERT_TRUE(process.started());
        HWND dialog = WaitForDialog(process);
        ASSERT_NE(nullptr, dialog);

        for (int id : kSoundControls) {
            bool shown = std::find(c.visible.begin(), c.visible.end(), id) != c.visible.end();
            EXPECT_EQ(shown, Visible(dialog, id)) << "control " << id;
            EXPECT_EQ(shown, IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE) << "control " << id;
            if (id != IDC_SOUND_GROUP) {
                EXPECT_EQ(id == c.checked, Checked(dialog, id)) << "control " << id;
            }
        }
        if (c.click) Click(dialog, c.click);
        Click(dialog, IDOK);
        ASSERT_TRUE(process.WaitForExit(kPatienceMs));
        EXPECT_EQ(c.afterOk, StoredSound(settings));
    }
}

TEST_F(SettingsDialogTest, CancellingAfterAChangeLeavesTheSettingsFileByteIdentical) {
    enum How { CancelButton, EscapeKey, CloseBox };
    struct Case {
        How how;
        uint32_t flags;
        int click;
    };
    const Case cases[] = {
        {CancelButton, ThreeWaySound, IDC_SOUND_NEVER},
        {EscapeKey, ThreeWaySound, IDC_SOUND_ALWAYS},
        {CloseBox, TwoWaySound, IDC_MUTE_SOUND},
        {CancelButton, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "way " << c.how << " flags " << c.flags);
        Prepare(c.flags, "01");
        const std::string before = ReadWholeFile(settings);
        RunningProcess process(saver, CommandLine());
        ASSERT_TRUE(process.started());
        HWND dialog = WaitForDialog(process);
        ASSERT_NE(nullptr, dialog);
        if (c.click) {
            Click(dialog, c.click);
            ASSERT_TRUE(Checked(dialog, c.click));
        }
        switch (c.how) {
        case CancelButton: Click(dialog, IDCANCEL); break;
        case EscapeKey:
            SetForegroundWindow(dialog);
            Send(KeyStroke(VK_ESCAPE));
            break;
        case CloseBox: PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); break;
        }
        ASSERT_TRUE(process.WaitForExit(kPatienceMs));
        EXPECT_EQ(before, ReadWholeFile(settings));
    }
}

// The runtime cannot read its own file while another handle may delete it:
// the dialog opens all the same, as for a runtime without package.
TEST_F(SettingsDialogTest, ARuntimeThatCannotReadItsFileStillOffersTheDialog) {
    Prepare(ThreeWaySound, "1");
    HANDLE blocker = CreateFileA(saver.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, blocker);
    {
        RunningProcess process(saver, CommandLine());
        ASSERT_TRUE(process.started());
        HWND dialog = WaitForDialog(process);
        ASSERT_NE(nullptr, dialog);
        for (int id : kSoundControls) EXPECT_FALSE(Visible(dialog, id)) << "control " << id;
        Click(dialog, IDOK);
        EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    }
    CloseHandle(blocker);
    EXPECT_EQ("0", StoredSound(settings));
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The files of the modules that process has loaded, in lower case.
std::vector<std::string> LoadedModules(HANDLE process) {
    std::vector<std::string> files;
    HMODULE modules[512];
    DWORD needed = 0;
    if (!EnumProcessModules(process, modules, sizeof modules, &needed)) return files;
    for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 512; ++i) {
        char name[MAX_PATH] = "";
        if (GetModuleFileNameExA(process, modules[i], name, MAX_PATH)) files.push_back(Lower(name));
    }
    return files;
}

// The system's visual styles come with the common controls of version 6,
// which only a program that asks for them in its manifest gets: the system
// then makes the dialog's buttons from that library (the runtime itself
// links no common controls). The owner-drawn picture button stays owner-drawn.
TEST_F(SettingsDialogTest, TheDialogsControlsComeFromTheCommonControls6) {
    Prepare(ThreeWaySound, "1");
    RunningProcess process(saver, CommandLine());
    ASSERT_TRUE(process.started());
    HWND dialog = WaitForDialog(process);
    ASSERT_NE(nullptr, dialog);
    HANDLE handle = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process.id());
    ASSERT_NE(nullptr, handle);
    std::vector<std::string> common;
    for (const std::string& file : LoadedModules(handle))
        if (file.size() >= 12 && file.compare(file.size() - 12, 12, "comctl32.dll") == 0) common.push_back(file);
    CloseHandle(handle);
    ASSERT_EQ(1u, common.size()) << "one common-controls library";
    EXPECT_NE(std::string::npos, common[0].find("common-controls")) << common[0] << ": the side-by-side assembly";
    EXPECT_NE(std::string::npos, common[0].find("_6.0.")) << common[0] << ": version 6";
    EXPECT_EQ(BS_OWNERDRAW, GetWindowLongA(GetDlgItem(dialog, 100), GWL_STYLE) & BS_TYPEMASK);
    Click(dialog, IDCANCEL);
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
}

}  // namespace

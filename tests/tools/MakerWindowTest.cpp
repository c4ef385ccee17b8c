// The maker window as an author meets it: scrkit.exe started from Explorer
// with no file (a console of its own), driven through its controls by id as
// a user fills them, its saver compared with the one `scrkit pack` writes
// from the same choices.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "MakerIds.h"
#include "PackChoices.h"
#include "PackedFile.h"
#include "RunPacker.h"
#include "TestInput.h"
#include "TestProcess.h"

namespace fs = std::filesystem;

namespace {

std::wstring Wide(const std::string& text) { return Utf8Path(text).wstring(); }
std::string Utf8(const std::wstring& text) { return fs::path(text).u8string(); }

// Waits, serving this thread's messages, until the condition holds.
template <typename Condition>
bool WaitUntil(Condition condition) {
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    bool held = condition();
    for (DWORD start = GetTickCount(); !held && GetTickCount() - start < kPatienceMs; held = condition())
        WaitPumping(never, 20);
    CloseHandle(never);
    return held;
}

std::wstring WindowText(HWND window) {
    std::wstring text(32768, L'\0');
    LRESULT length = SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]));
    text.resize(static_cast<size_t>(std::max<LRESULT>(length, 0)));
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

size_t IndexOf(const char* option) {
    const PackChoice* choice = FindPackChoice(option);
    EXPECT_NE(nullptr, choice) << option;
    return choice ? static_cast<size_t>(choice - PackChoices().data()) : 0;
}

// A top-level dialog of the process other than the ones given, visible.
HWND OtherDialogOf(DWORD processId, const std::vector<HWND>& known) {
    for (HWND window = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); window;
         window = FindWindowExW(nullptr, window, L"#32770", nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == processId && IsWindowVisible(window) &&
            std::find(known.begin(), known.end(), window) == known.end())
            return window;
    }
    return nullptr;
}

// scrkit.exe as a double click in Explorer starts it: no arguments, a console of its own.
class Maker {
public:
    Maker() {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_SHOWMINNOACTIVE;
        std::wstring packer = Wide(PackerPath());
        std::wstring line = L"\"" + packer + L"\"";
        if (!CreateProcessW(packer.c_str(), &line[0], nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr,
                            &startup, &process_))
            return;
        WaitUntil([&] {
            return (window_ = FindProcessWindow(process_.dwProcessId, "#32770", "scrkit: make a screen saver")) !=
                   nullptr;
        });
    }
    ~Maker() {
        if (!process_.hProcess) return;
        if (IsWindow(window_)) PostMessageW(window_, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process_.hProcess, kPatienceMs) != WAIT_OBJECT_0)
            TerminateProcess(process_.hProcess, 99);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    Maker(const Maker&) = delete;
    Maker& operator=(const Maker&) = delete;

    HWND window() const { return window_; }
    HANDLE process() const { return process_.hProcess; }
    DWORD id() const { return process_.dwProcessId; }
    HWND Item(int id) const { return GetDlgItem(window_, id); }
    HWND Choice(const char* option) const { return Item(maker::ChoiceControl(IndexOf(option))); }

    void Set(const char* option, const std::string& text) const {
        SendMessageW(Choice(option), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(text).c_str()));
    }
    void Tick(const char* option, bool on) const {
        SendMessageW(Choice(option), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    void Select(const char* option, const std::string& value) const {
        SendMessageW(Choice(option), CB_SELECTSTRING, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(Wide(value).c_str()));
    }
    std::string Text(const char* option) const { return Utf8(WindowText(Choice(option))); }
    bool Ticked(const char* option) const { return SendMessageW(Choice(option), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    std::string Messages() const { return Utf8(WindowText(Item(maker::kMessages))); }
    bool Alive() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT && IsWindow(window_); }

    // Presses Make and waits for what it says when done.
    std::string Make() const {
        SendMessageW(window_, WM_COMMAND, MAKEWPARAM(maker::kMake, BN_CLICKED),
                     reinterpret_cast<LPARAM>(Item(maker::kMake)));
        std::string said;
        WaitUntil([&] {
            said = Messages();
            return said.rfind("Making ", 0) != 0 && IsWindowEnabled(Item(maker::kMake));
        });
        return said;
    }
    // Opens a saver through the window's Open button and its file dialog, as a user types the name there.
    std::string Open(const std::string& saver) const {
        PostMessageW(window_, WM_COMMAND, MAKEWPARAM(maker::kOpen, BN_CLICKED),
                     reinterpret_cast<LPARAM>(Item(maker::kOpen)));
        HWND files = nullptr;
        if (!WaitUntil([&] { return (files = OtherDialogOf(id(), {window_})) != nullptr; })) return "no file dialog";
        HWND name = nullptr;
        WaitUntil([&] {
            // The file name: cmb13 (an edit, or a combo box with its edit inside), or edt1 in older dialogs.
            for (int id : {0x47C, 0x480}) {
                name = GetDlgItem(files, id);
                while (name && ClassOf(name) != L"Edit") name = GetWindow(name, GW_CHILD);
                if (name) return true;
            }
            return false;
        });
        if (!name) {
            std::string children;
            for (HWND c = GetWindow(files, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                children += std::to_string(GetDlgCtrlID(c)) + ":" + Utf8(ClassOf(c)) + " ";
            return "no file name in the file dialog " + Utf8(WindowText(files)) + " " + children;
        }
        SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(saver).c_str()));
        PostMessageW(files, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(files, IDOK)));
        std::string said;
        WaitUntil([&] {
            said = Messages();
            return !IsWindow(files) && (said.rfind("opened ", 0) == 0 || said.rfind("scrkit: ", 0) == 0);
        });
        return said;
    }

private:
    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
};

// One author's choices: set in the window by option, and the same as pack's arguments.
struct Choices {
    std::vector<std::pair<const char*, std::string>> texts;  // edits and the sound list
    std::vector<std::pair<const char*, bool>> ticks;

    void FillIn(const Maker& maker) const {
        for (const auto& text : texts) {
            if (FindPackChoice(text.first)->kind == ChoiceKind::OneOf)
                maker.Select(text.first, text.second);
            else
                maker.Set(text.first, text.second);
        }
        for (const auto& tick : ticks) maker.Tick(tick.first, tick.second);
    }
    // As the command line takes them, given as the window gives them: an
    // unticked switch is its --no- form, no keys --no-keys; an empty field is
    // left out (pack's default, the same as the window's empty one without a
    // settings file).
    std::vector<std::string> Arguments() const {
        std::vector<std::string> args;
        for (const auto& text : texts) {
            const PackChoice* choice = FindPackChoice(text.first);
            if (choice->kind == ChoiceKind::Names) {
                if (text.second.empty()) args.push_back(choice->clear);
                for (size_t at = 0; at < text.second.size();) {
                    size_t comma = std::min(text.second.find(',', at), text.second.size());
                    std::string name = text.second.substr(at, comma - at);
                    name.erase(0, name.find_first_not_of(' '));
                    args.insert(args.end(), {text.first, name});
                    at = comma + 1;
                }
            } else if (!text.second.empty()) {
                args.insert(args.end(), {text.first, text.second});
            }
        }
        for (const auto& tick : ticks) args.push_back(tick.second ? tick.first : FindPackChoice(tick.first)->clear);
        return args;
    }
};

class MakerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        WritePackInputs(dir);
        fs::create_directories(Utf8Path(dir / "Game"));
        WriteFileBytes(dir / "Game/Game.exe", MakePe(2, false, 30000));
        fs::create_directories(Utf8Path(dir / "Game/data"));
        WriteFileBytes(dir / "Game/data/level.txt", "the first level");
    }
    RunResult RunCli(const std::vector<std::string>& args) const {
        RunResult r = RunPacker(args, dir.path());
        for (std::string* text : {&r.out, &r.err})
            for (size_t at = text->find("\r\n"); at != std::string::npos; at = text->find("\r\n", at))
                text->erase(at, 1);
        return r;
    }

    ScratchDir dir{"maker-window"};
    std::string output = dir / "Ocean Waves.scr";
};

TEST_F(MakerWindowTest, MakesTheSaverPackWritesFromTheSameChoices) {
    Maker maker;
    ASSERT_NE(nullptr, maker.window()) << "no maker window opened";
    const Choices cases[] = {
        {{{"--runtime", dir / "runtime.scr"},
          {"--program", dir / "Game.exe"},
          {"--picture", dir / "art.bmp"},
          {"--picture-fit", "2x2"},
          {"--output", output},
          {"--sound", "three-way"},
          {"--key", "F5, Caps Lock"},
          {"--execute-key", "F12"},
          {"--execute-command", "calc"},
          {"--app-name", "Waves"}},
         {{"--run-preview", true}, {"--force-maximize", true}, {"--on-key", true}, {"--on-mouse", false}}},
        // A folder program and the defaults: no picture, the title from the saver's name.
        {{{"--runtime", dir / "runtime.scr"},
          {"--program", dir / "Game"},
          {"--main", "Game.exe"},
          {"--picture", ""},
          {"--picture-fit", ""},
          {"--output", output},
          {"--sound", "none"},
          {"--key", ""},
          {"--execute-key", ""},
          {"--execute-command", ""},
          {"--app-name", ""}},
         {{"--run-preview", false}, {"--force-maximize", false}, {"--on-key", false}, {"--on-mouse", true}}},
    };
    for (const Choices& c : cases) {
        SCOPED_TRACE(c.texts[1].second);
        c.FillIn(maker);
        const std::string said = maker.Make();
        ASSERT_TRUE(fs::exists(Utf8Path(output))) << said;
        const std::string made = ReadFileBytes(output);
        fs::remove(Utf8Path(output));

        std::vector<std::string> args = {"pack"};
        for (const std::string& arg : c.Arguments()) args.push_back(arg);
        RunResult cli = RunCli(args);
        ASSERT_EQ(0, cli.exitCode) << cli.err;
        EXPECT_TRUE(made == ReadFileBytes(output)) << "the window's saver differs from pack's";
        // The window says what the command line prints, warnings first.
        std::string printed = cli.err + cli.out;
        while (!printed.empty() && printed.back() == '\n') printed.pop_back();
        for (size_t at = printed.find('\n'); at != std::string::npos; at = printed.find('\n', at + 2))
            printed.replace(at, 1, "\r\n");
        EXPECT_EQ(printed, said);
        fs::remove(Utf8Path(output));
    }
    EXPECT_TRUE(maker.Alive());
}

// A saver made elsewhere, opened in the window: its choices shown as inspect
// reads them, written again unchanged to the same bytes, and once more with a
// choice changed, keeping what only its settings file carries.
TEST_F(MakerWindowTest, OpensASaverShowsItsChoicesAndWritesItAgain) {
    WriteFileBytes(dir / "package.ini", "[Settings]\nExternal=1\n[Timesink]\nRequired=1\n");
    RunResult packed = RunCli({"pack",
                               "--runtime",
                               dir / "runtime.scr",
                               "--program",
                               dir / "Game.exe",
                               "--picture",
                               dir / "art.bmp",
                               "--settings",
                               dir / "package.ini",
                               "-o",
                               output,
                               "--run-preview",
                               "--on-mouse",
                               "--sound",
                               "two-way",
                               "--key",
                               "Esc",
                               "--key",
                               "Q",
                               "--execute-key",
                               "F12",
                               "--execute-command",
                               "notepad",
                               "--app-name",
                               "Blue Sea"});
    ASSERT_EQ(0, packed.exitCode) << packed.err;
    const std::string original = ReadFileBytes(output);

    Maker maker;
    ASSERT_NE(nullptr, maker.window());
    std::string said = maker.Open(output);
    ASSERT_EQ(0u, said.rfind("opened ", 0)) << said;
    EXPECT_EQ(output, maker.Text("--output"));
    EXPECT_EQ("two-way", maker.Text("--sound"));
    EXPECT_EQ("Escape, Q", maker.Text("--key"));  // as inspect names it
    EXPECT_EQ("F12", maker.Text("--execute-key"));
    EXPECT_EQ("notepad", maker.Text("--execute-command"));
    EXPECT_EQ("Blue Sea", maker.Text("--app-name"));
    EXPECT_TRUE(maker.Ticked("--run-preview"));
    EXPECT_TRUE(maker.Ticked("--on-mouse"));
    EXPECT_FALSE(maker.Ticked("--on-key"));
    EXPECT_FALSE(maker.Ticked("--force-maximize"));
    EXPECT_EQ(ReadFileBytes(dir / "Game.exe"), ReadFileBytes(Utf8Path(maker.Text("--program"))));

    said = maker.Make();
    EXPECT_EQ(0u, said.rfind("wrote " + output, 0)) << said;
    EXPECT_TRUE(original == ReadFileBytes(output)) << "written again, the saver changed";

    maker.Tick("--run-preview", false);
    maker.Set("--key", "");
    said = maker.Make();
    EXPECT_EQ(0u, said.rfind("wrote " + output, 0)) << said;
    PackageTrailer t = TrailerOf(ReadFileBytes(output));
    EXPECT_EQ(External | TwoWaySound, t.settingsFlags);
    EXPECT_EQ(static_cast<uint32_t>(Required), t.timesinkFlags);
    EXPECT_EQ(static_cast<uint32_t>(OnMouse), t.interactiveFlags);
    for (int32_t key : t.keys) EXPECT_EQ(0, key);
    EXPECT_STREQ("notepad", t.executeCommand);
}

// What pack refuses, the window refuses with the same line and writes
// nothing; the window stays for the author to correct it.
TEST_F(MakerWindowTest, RefusedInputIsSaidInTheCommandLinesWordsAndWritesNothing) {
    WriteFileBytes(dir / "broken.png", "\x89PNG\r\n\x1a\n this is no picture");
    const std::string program = ReadFileBytes(dir / "Game.exe");
    struct Row {
        const char* what;
        std::vector<std::pair<const char*, std::string>> texts;
        std::string written;  // the file that must not be made or changed
    } rows[] = {
        {"a broken picture", {{"--picture", dir / "broken.png"}, {"--output", output}}, output},
        {"an output that is an input", {{"--picture", ""}, {"--output", dir / "Game.exe"}}, dir / "Game.exe"},
        {"an unknown key", {{"--key", "Hyper"}, {"--output", output}}, output},
    };
    Maker maker;
    ASSERT_NE(nullptr, maker.window());
    maker.Set("--runtime", dir / "runtime.scr");
    maker.Set("--program", dir / "Game.exe");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Choices choices{row.texts, {}};
        choices.FillIn(maker);
        const std::string said = maker.Make();
        std::vector<std::string> args = {"pack", "--runtime", dir / "runtime.scr", "--program", dir / "Game.exe"};
        for (const std::string& arg : choices.Arguments()) args.push_back(arg);
        RunResult cli = RunCli(args);
        ASSERT_NE(0, cli.exitCode);
        std::string line = cli.err.substr(0, cli.err.find('\n'));
        EXPECT_EQ(line, said);
        EXPECT_EQ(row.written == output ? std::string() : program,
                  fs::exists(Utf8Path(row.written)) ? ReadFileBytes(row.written) : std::string());
        EXPECT_TRUE(maker.Alive());
        maker.Set("--key", "");
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().u8string());
    for (const std::string& name : names) EXPECT_EQ(std::string::npos, name.find(".tmp")) << name;
}

// Stop, and closing the window, stop a pack under way: nothing is written,
// nothing left beside the output; after Stop the window stays.
TEST_F(MakerWindowTest, APackStoppedOrClosedLeavesNothingBehind) {
    WriteFileBytes(dir / "Big.exe", MakePe(2, false, 64 << 20));
    for (UINT stop : {UINT{WM_COMMAND}, UINT{WM_CLOSE}}) {
        SCOPED_TRACE(stop == WM_CLOSE ? "closed" : "stopped");
        Maker maker;
        ASSERT_NE(nullptr, maker.window());
        maker.Set("--runtime", dir / "runtime.scr");
        maker.Set("--program", dir / "Big.exe");
        maker.Set("--output", output);
        // Pressed one after the other, as fast as a user cannot: the pack has not written yet.
        PostMessageW(maker.window(), WM_COMMAND, MAKEWPARAM(maker::kMake, BN_CLICKED), 0);
        PostMessageW(maker.window(), stop, stop == WM_CLOSE ? 0 : MAKEWPARAM(maker::kStop, BN_CLICKED), 0);
        if (stop == WM_CLOSE) {
            EXPECT_TRUE(WaitUntil([&] { return !IsWindow(maker.window()); }));
        } else {
            std::string said;
            const std::string cancelled = "scrkit: cancelled; nothing was written";
            EXPECT_TRUE(WaitUntil([&] { return (said = maker.Messages()) == cancelled; })) << said;
            EXPECT_TRUE(maker.Alive());
        }
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().u8string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ((std::vector<std::string>{"Big.exe", "Game", "Game.exe", "art.bmp", "runtime.scr"}), names);
    }
}

// The control that has the keyboard in the window's thread.
HWND FocusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) ? info.hwndFocus : nullptr;
}

// Files dropped onto the window: the window gets a DROPFILES block in its own
// process, as the shell's drop gives it (Wine does not carry one posted from
// another process, so the test writes it there; the window's DragFinish then
// frees memory it did not allocate, which Wine's heap refuses harmlessly).
HDROP DropInto(HANDLE process, const std::wstring& name) {
    std::string block(sizeof(DROPFILES), '\0');
    auto* drop = reinterpret_cast<DROPFILES*>(&block[0]);
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    block.append(reinterpret_cast<const char*>(name.c_str()), (name.size() + 1) * sizeof(wchar_t));
    block.append(sizeof(wchar_t), '\0');  // the list ends in an empty name
    void* there = VirtualAllocEx(process, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!there || !WriteProcessMemory(process, there, block.data(), block.size(), nullptr)) return nullptr;
    return static_cast<HDROP>(there);
}

TEST_F(MakerWindowTest, DroppedFilesFillTheirChoicesAndASaverOpens) {
    RunResult packed = RunCli({"pack", "--runtime", dir / "runtime.scr", "--program", dir / "Game.exe", "-o", output,
                               "--app-name", "Dropped"});
    ASSERT_EQ(0, packed.exitCode) << packed.err;
    WriteFileBytes(dir / "Game/package.ini", "[Settings]\nForceMaximize=1\n");
    Maker maker;
    ASSERT_NE(nullptr, maker.window());
    struct Row {
        std::string dropped;
        const char* option;  // the choice it fills
        std::string shown;
    } rows[] = {
        {dir / "Game", "--program", dir / "Game"},
        {dir / "Game", "--main", "Game.exe"},  // the one program at the folder's top
        {dir / "Game", "--output", dir / "Game.scr"},
        {dir / "art.bmp", "--picture", dir / "art.bmp"},
        {dir / "Game/package.ini", "--settings", dir / "Game/package.ini"},
        {output, "--app-name", "Dropped"},  // a saver opens
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dropped);
        HDROP drop = DropInto(maker.process(), Wide(row.dropped));
        ASSERT_NE(nullptr, drop);
        PostMessageW(maker.window(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
        std::string shown;
        EXPECT_TRUE(WaitUntil([&] { return (shown = maker.Text(row.option)) == row.shown; })) << shown;
        if (std::string(row.option) == "--settings") {
            EXPECT_TRUE(maker.Ticked("--force-maximize"));
        }
    }
    EXPECT_TRUE(maker.Ticked("--force-maximize") == false);  // the saver's own choices replaced the settings file's
}

// The keyboard alone: a label's access key reaches its field, Tab the
// field's buttons after it, Ctrl+S makes the saver as the Make button does.
TEST_F(MakerWindowTest, TheKeyboardAloneReachesTheChoicesAndMakes) {
    Maker maker;
    ASSERT_NE(nullptr, maker.window());
    maker.Set("--runtime", dir / "runtime.scr");
    maker.Set("--program", dir / "Game.exe");
    maker.Set("--output", output);
    SetForegroundWindow(maker.window());
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == maker.window(); }));
    Send(KeyStroke('V', true));  // Sa&ver to write
    EXPECT_TRUE(WaitUntil([&] { return FocusOf(maker.window()) == maker.Choice("--output"); }));
    Send(KeyStroke(VK_TAB));
    EXPECT_TRUE(
        WaitUntil([&] { return FocusOf(maker.window()) == maker.Item(maker::ChoiceBrowse(IndexOf("--output"))); }));
    Send({Key(VK_CONTROL, false), Key('S', false), Key('S', true), Key(VK_CONTROL, true)});
    std::string said;
    EXPECT_TRUE(WaitUntil([&] { return (said = maker.Messages()).rfind("wrote " + output, 0) == 0; })) << said;
    EXPECT_TRUE(fs::exists(Utf8Path(output)));
}

// Settings (/c) and Test (/s) run the saver just made, as Windows would.
TEST_F(MakerWindowTest, SettingsAndTestRunTheSaverMade) {
    Maker maker;
    ASSERT_NE(nullptr, maker.window());
    maker.Set("--runtime", RuntimeFile());
    maker.Set("--program", WindowsPath(SCRKIT_PROBE));
    maker.Set("--output", output);
    ASSERT_EQ(0u, maker.Make().rfind("wrote ", 0)) << maker.Messages();

    SendMessageW(maker.window(), WM_COMMAND, MAKEWPARAM(maker::kSettings, BN_CLICKED), 0);
    HWND settings = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (settings = FindWindowW(L"#32770", L"Ocean Waves")) != nullptr; }))
        << maker.Messages();
    DWORD saverId = 0;
    GetWindowThreadProcessId(settings, &saverId);
    EXPECT_NE(maker.id(), saverId);
    PostMessageW(settings, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(settings); }));

    SendMessageW(maker.window(), WM_COMMAND, MAKEWPARAM(maker::kTest, BN_CLICKED), 0);
    HWND saver = nullptr;
    int steady = 0;
    // Full screen with its program in front, holding the input for a few ticks: then a key ends it.
    ASSERT_TRUE(WaitUntil([&] {
        saver = FindWindowW(L"CSaverWin", nullptr);
        HWND program = FindWindowW(L"scrkitProbe", nullptr);
        bool ready = saver && IsWindowVisible(saver) && program && GetForegroundWindow() == saver &&
                     (GetWindowLongW(program, GWL_EXSTYLE) & WS_EX_TOPMOST);
        steady = ready ? steady + 1 : 0;
        return steady >= 10;
    })) << maker.Messages();
    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(saver); }));
    EXPECT_TRUE(maker.Alive());
}

std::string DesktopValue(const char* name) {
    char data[1024] = "";
    DWORD size = sizeof data;
    if (RegGetValueA(HKEY_CURRENT_USER, "Control Panel\\Desktop", name, RRF_RT_REG_SZ, nullptr, data, &size) !=
        ERROR_SUCCESS)
        return "(absent)";
    return data;
}

std::vector<std::string> ScreenSaverValues() {
    std::vector<std::string> values;
    for (const char* name : {"SCRNSAVE.EXE", "ScreenSaveActive", "ScreenSaveTimeOut", "ScreenSaverIsSecure"})
        values.push_back(DesktopValue(name));
    return values;
}

// Install does what scrkit install does with the same choices, and says so in
// its words; uninstall puts the user's values back after each.
TEST_F(MakerWindowTest, InstallsTheSaverAsScrkitInstallDoes) {
    const std::vector<std::string> before = ScreenSaverValues();
    Maker maker;
    ASSERT_NE(nullptr, maker.window());
    maker.Set("--runtime", dir / "runtime.scr");
    maker.Set("--program", dir / "Game.exe");
    maker.Set("--output", output);
    ASSERT_EQ(0u, maker.Make().rfind("wrote ", 0)) << maker.Messages();
    auto install = [&](const std::string& timeout, bool secure) {
        SendMessageW(maker.Item(maker::kTimeout), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(timeout).c_str()));
        SendMessageW(maker.Item(maker::kSecure), BM_SETCHECK, secure ? BST_CHECKED : BST_UNCHECKED, 0);
        SendMessageW(maker.window(), WM_COMMAND, MAKEWPARAM(maker::kInstall, BN_CLICKED), 0);
        return maker.Messages();
    };

    RunResult refused = RunCli({"install", output, "--timeout", "0"});
    EXPECT_EQ(refused.err.substr(0, refused.err.find(" (see scrkit --help)")), install("0", false));
    EXPECT_EQ(before, ScreenSaverValues());

    const std::string said = install("120", true);
    const std::vector<std::string> byWindow = ScreenSaverValues();
    EXPECT_EQ("120", byWindow[2]);
    EXPECT_EQ("1", byWindow[3]);
    ASSERT_EQ(0, RunCli({"uninstall"}).exitCode);
    EXPECT_EQ(before, ScreenSaverValues());

    RunResult cli = RunCli({"install", output, "--timeout", "120", "--secure"});
    ASSERT_EQ(0, cli.exitCode) << cli.err;
    EXPECT_EQ(cli.out.substr(0, cli.out.find('\n')), said);
    EXPECT_EQ(byWindow, ScreenSaverValues());
    ASSERT_EQ(0, RunCli({"uninstall"}).exitCode);
    EXPECT_EQ(before, ScreenSaverValues());
}

// Every control of the window on the screen, inside the window, beside no
// other, and its text within it: at the DPI the environment gives (the high
// DPI run sets 144). The window is measured, never compared with positions.
RECT ClientOnScreen(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return client;
}

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

SIZE TextSize(const std::wstring& text, int dpi) {
    HDC screen = GetDC(nullptr);
    // The dialog's font: MS Shell Dlg of 8 points at the display's DPI.
    HFONT font =
        CreateFontW(-MulDiv(8, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Shell Dlg");
    HGDIOBJ previous = SelectObject(screen, font);
    SIZE size{};
    GetTextExtentPoint32W(screen, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(screen, previous);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
    return size;
}

std::wstring Shown(const std::wstring& text) {
    std::wstring shown;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != L'&' || (i + 1 < text.size() && text[i + 1] == L'&')) shown += text[i];
    return shown;
}

void ExpectFits(const Maker& maker, const std::string& screenshot) {
    HDC screenDc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screenDc, LOGPIXELSY);
    ReleaseDC(nullptr, screenDc);
    RECT frame{}, screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    GetWindowRect(maker.window(), &frame);
    EXPECT_TRUE(Inside(frame, screen)) << "the window fits on the screen at " << dpi << " DPI";
    const RECT client = ClientOnScreen(maker.window());
    // 400 dialog units of a font of 8 points: wider than 400 * 1.25 pixels at 96 DPI, and in step with the DPI.
    EXPECT_GT(client.right - client.left, MulDiv(400 * 5, dpi, 96 * 4)) << "the window scales with its font";

    struct Control {
        HWND window;
        RECT rect;
        std::wstring className, text;
        LONG style;
    };
    std::vector<Control> controls;
    for (HWND child = GetWindow(maker.window(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child)) continue;
        Control c{child, {}, ClassOf(child), Shown(WindowText(child)), GetWindowLongW(child, GWL_STYLE)};
        GetWindowRect(child, &c.rect);
        controls.push_back(c);
    }
    ASSERT_GT(controls.size(), PackChoices().size());
    // Each access key (Alt and the underlined letter) leads to one control.
    std::vector<wchar_t> keys;
    for (const Control& c : controls) {
        std::wstring text = WindowText(c.window);
        size_t at = text.find(L'&');
        if (at == std::wstring::npos || at + 1 >= text.size() || c.className == L"Edit") continue;
        wchar_t key = static_cast<wchar_t>(towlower(text[at + 1]));
        EXPECT_EQ(keys.end(), std::find(keys.begin(), keys.end(), key)) << "the access key " << char(key) << " twice";
        keys.push_back(key);
    }
    for (const Control& c : controls) {
        SCOPED_TRACE(Utf8(c.className + L" \"" + c.text + L"\""));
        EXPECT_TRUE(Inside(c.rect, client));
        const bool group = c.className == L"Button" && (c.style & BS_TYPEMASK) == BS_GROUPBOX;
        if ((c.className == L"Static" && (c.style & SS_TYPEMASK) != SS_OWNERDRAW) || c.className == L"Button") {
            LONG room = c.rect.right - c.rect.left;
            LONG kind = c.style & BS_TYPEMASK;
            if (c.className == L"Button" && (kind == BS_AUTOCHECKBOX || kind == BS_CHECKBOX))
                room -= GetSystemMetrics(SM_CXMENUCHECK) + MulDiv(4, dpi, 96);
            else if (c.className == L"Button")
                room -= 2 * MulDiv(4, dpi, 96);  // a push button's frame, a group box's line and gap
            SIZE text = TextSize(c.text, dpi);
            EXPECT_LE(text.cx, room) << "the text is cut";
            EXPECT_LE(text.cy, c.rect.bottom - c.rect.top) << "the text is cut";
        }
        for (const Control& other : controls) {
            if (&other == &c || group || (other.className == L"Button" && (other.style & BS_TYPEMASK) == BS_GROUPBOX))
                continue;
            RECT both{};
            EXPECT_FALSE(IntersectRect(&both, &c.rect, &other.rect)) << "overlaps " << Utf8(other.text);
        }
    }
    // The picture of it, for whoever looks at the run.
    char crop[64];
    snprintf(crop, sizeof crop, "%ldx%ld+%ld+%ld", frame.right - frame.left, frame.bottom - frame.top, frame.left,
             frame.top);
    DeleteFileW(Wide(SCRKIT_SHOTS_WINDOWS "/" + screenshot + ".done").c_str());
    EXPECT_TRUE(RunUnixCommand(std::string("import -window root -crop ") + crop + " '" SCRKIT_SHOTS "/" + screenshot +
                                   "' && touch '" SCRKIT_SHOTS "/" + screenshot + ".done'",
                               SCRKIT_SHOTS_WINDOWS "\\" + screenshot + ".done"));
}

// A 24-bit BMP of a sea: blue rows darkening downwards, a lighter band of waves.
std::string SeaPicture(int width, int height) {
    const int stride = (width * 3 + 3) & ~3;
    std::string bmp(54 + static_cast<size_t>(stride) * height, '\0');
    auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>(value >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<uint32_t>(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    bmp[26] = 1;
    bmp[28] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int top = height - 1 - y;  // rows are stored bottom up
            const bool wave = (top + (x / 6) % 5) % 22 < 3;
            char* pixel = &bmp[54 + static_cast<size_t>(y) * stride + 3 * x];
            pixel[0] = static_cast<char>(wave ? 250 : 230 - top * 120 / height);  // blue
            pixel[1] = static_cast<char>(wave ? 240 : 150 - top * 90 / height);   // green
            pixel[2] = static_cast<char>(wave ? 230 : 40);                        // red
        }
    return bmp;
}

// The preview shows the picture pack would store: at its size, and fitted
// when a fit is given; its caption says the size. Read off the screen.
TEST_F(MakerWindowTest, ThePreviewShowsThePictureAsPackStoresIt) {
    std::string red = SeaPicture(60, 40);
    for (size_t at = 54; at + 2 < red.size(); at += 3) red.replace(at, 3, "\x20\x30\xD0", 3);  // blue 20, red D0
    WriteFileBytes(dir / "Red.bmp", red);
    Maker maker;
    ASSERT_NE(nullptr, maker.window());
    for (const char* fit : {"", "30x30"}) {
        SCOPED_TRACE(fit);
        maker.Set("--picture-fit", fit);
        maker.Set("--picture", dir / "Red.bmp");
        const std::string expected = *fit ? "30 x 20 pixels" : "60 x 40 pixels";
        std::string caption;
        EXPECT_TRUE(WaitUntil([&] {
            caption = Utf8(WindowText(maker.Item(maker::kPreviewCaption)));
            return caption.rfind(expected, 0) == 0;
        })) << caption;
        RECT box{};
        GetWindowRect(maker.Item(maker::kPreview), &box);
        const int x = (box.left + box.right) / 2, y = (box.top + box.bottom) / 2;
        EXPECT_TRUE(WaitUntil([&] {
            HDC screen = GetDC(nullptr);
            COLORREF centre = GetPixel(screen, x, y), beside = GetPixel(screen, x + (*fit ? 16 : 31), y);
            ReleaseDC(nullptr, screen);
            return centre == RGB(0xD0, 0x30, 0x20) && beside != centre;  // the picture ends where its size says
        }));
    }
}

// Filled in as an author would: the screenshot the README shows.
TEST_F(MakerWindowTest, TheWindowFitsItsControls) {
    WriteFileBytes(dir / "Ocean.bmp", SeaPicture(320, 200));
    Maker maker;
    ASSERT_NE(nullptr, maker.window());
    maker.Set("--program", "C:\\Games\\Ocean\\Ocean.exe");
    maker.Set("--picture", dir / "Ocean.bmp");
    maker.Set("--picture-fit", "240x150");
    maker.Set("--output", "C:\\Games\\Ocean\\Ocean Waves.scr");
    maker.Set("--app-name", "Ocean Waves");
    maker.Select("--sound", "two-way");
    maker.Tick("--run-preview", true);
    maker.Set("--key", "F1, Space");
    maker.Set("--execute-key", "F12");
    maker.Set("--execute-command", "https://example.org/ocean");
    SendMessageW(maker.Item(maker::kTimeout), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"300"));
    // The preview follows the picture once typing pauses: its caption says its size.
    std::string caption;
    EXPECT_TRUE(WaitUntil([&] {
        caption = Utf8(WindowText(maker.Item(maker::kPreviewCaption)));
        return caption.rfind("240 x 150 pixels", 0) == 0;
    })) << caption;
    ExpectFits(maker, "maker-window.png");
}

TEST_F(MakerWindowTest, AtHighDpiTheWindowFitsItsControls) {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    ASSERT_EQ(144, dpi) << "this environment's LogPixels";
    Maker maker;
    ASSERT_NE(nullptr, maker.window());
    ExpectFits(maker, "maker-window-144.png");
}

}  // namespace

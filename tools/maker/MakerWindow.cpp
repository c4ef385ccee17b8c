#include "MakerWindow.h"

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Ascii.h"
#include "ChoiceControls.h"
#include "Drop.h"
#include "FileChecks.h"
#include "FileDialogs.h"
#include "Install.h"
#include "MakerIds.h"
#include "MakerLayout.h"
#include "PackChoices.h"
#include "Packer.h"
#include "PicturePreview.h"
#include "Unicode.h"

namespace fs = std::filesystem;

namespace {

using namespace maker;

constexpr UINT kPackProgress = WM_APP + 1;  // wParam: permille written
constexpr UINT kPackDone = WM_APP + 2;      // lParam: the PackJob, handed back
constexpr UINT kPackStart = WM_APP + 3;     // lets the pack's thread run
constexpr UINT_PTR kPreviewTimer = 1;
constexpr UINT kPreviewDelayMs = 250;  // the preview follows typing once it pauses

std::wstring Wide(const std::string& text) { return utf8::ToWide(text); }

std::string Lower(std::string text) {
    for (char& c : text) c = ascii::Lower(c);
    return text;
}

bool IsFolder(const std::string& path) {
    std::error_code error;
    return fs::is_directory(utf8::ToPath(path), error);
}

// A pack on a thread of its own, so that the window keeps answering and can stop it.
struct PackJob {
    HWND window = nullptr;
    PackOptions options;
    std::atomic<bool> stop{false};
    std::vector<std::string> lines;  // what the command line would print
    int lastPermille = -1;
};

DWORD WINAPI RunPackJob(void* parameter) {
    PackJob* job = static_cast<PackJob*>(parameter);
    std::vector<std::string> warnings;
    try {
        uint64_t size = Pack(job->options, warnings, [job](uint64_t written, uint64_t total) {
            int permille = total ? static_cast<int>(written * 1000 / total) : 0;
            if (permille != job->lastPermille) {
                job->lastPermille = permille;
                PostMessageW(job->window, kPackProgress, static_cast<WPARAM>(permille), 0);
            }
            return !job->stop.load();
        });
        for (const std::string& warning : warnings) job->lines.push_back("scrkit: warning: " + warning);
        job->lines.push_back("wrote " + job->options.output + " (" + std::to_string(size) + " bytes)");
    } catch (const std::exception& e) {
        for (const std::string& warning : warnings) job->lines.push_back("scrkit: warning: " + warning);
        job->lines.push_back(std::string("scrkit: ") + e.what());
    } catch (...) {
        job->lines.push_back("scrkit: unexpected failure");
    }
    PostMessageW(job->window, kPackDone, 0, reinterpret_cast<LPARAM>(job));
    return 0;
}

class MakerWindow {
public:
    int Run();

private:
    static INT_PTR CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);

    void Init();
    void Command(int id, int code);
    HWND Item(int id) const { return GetDlgItem(window_, id); }
    HWND ChoiceItem(const char* option) const { return ::ChoiceItem(window_, option); }

    void Say(const std::vector<std::string>& lines);
    void Say(const std::string& line) { Say(std::vector<std::string>{line}); }

    void Make();
    void PackFinished(PackJob* job);
    void SetBusy(bool busy);
    void RunSaver(const wchar_t* mode);
    void InstallSaver();
    void OpenSaver(const std::string& saver);
    void ForgetOpenedParts();
    void ProgramChosen(const std::string& program);
    void SettingsChosen(const std::string& settings);
    void Browse(const PackChoice& choice);
    void BrowseFolder(const PackChoice& choice);
    void Dropped(HDROP drop);
    void UpdatePreview();

    HWND window_ = nullptr;
    std::unique_ptr<PackJob> job_;  // the pack under way, if any
    HANDLE thread_ = nullptr;
    bool closing_ = false;
    PicturePreview preview_;
    std::string openedParts_;  // the folder an opened saver was taken apart into
};

void MakerWindow::Init() {
    FillChoiceLists(window_);
    if (const PackChoice* appName = FindPackChoice("--app-name"))
        SendMessageW(Item(ChoiceControl(ChoiceIndex(*appName))), EM_SETCUEBANNER, TRUE,
                     reinterpret_cast<LPARAM>(L"the saver's file name"));
    if (const PackChoice* runtime = FindPackChoice("--runtime"))
        SendMessageW(Item(ChoiceControl(ChoiceIndex(*runtime))), EM_SETCUEBANNER, TRUE,
                     reinterpret_cast<LPARAM>(L"scrkit.scr beside scrkit.exe"));
    SendMessageW(Item(kProgress), PBM_SETRANGE32, 0, 1000);
    SetWindowTextW(Item(kPreviewCaption), L"No picture: the runtime's own");
    DragAcceptFiles(window_, TRUE);
    Say("Choose the program (or drop it here), then Make.");
}

void MakerWindow::Say(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\r\n") + line;
    SetWindowTextW(Item(kMessages), Wide(text).c_str());
}

void MakerWindow::SetBusy(bool busy) {
    for (const PackChoice& choice : PackChoices()) {
        const size_t i = ChoiceIndex(choice);
        for (int id : {ChoiceControl(i), ChoiceBrowse(i), ChoiceFolder(i)})
            if (HWND control = Item(id)) EnableWindow(control, !busy);
    }
    for (int id : {kOpen, kMake, kTest, kSettings, kInstall}) EnableWindow(Item(id), !busy);
    EnableWindow(Item(kStop), busy);
    if (busy) SetFocus(Item(kStop));
    SendMessageW(Item(kProgress), PBM_SETPOS, 0, 0);
}

void MakerWindow::Make() {
    PackOptions options = ReadChoices(window_);
    // What the command line requires, said in its words.
    for (const PackChoice& choice : PackChoices())
        if (choice.required && choice.path && (options.*choice.path).empty()) {
            Say("scrkit: " + LongOptionName(choice) + " is required");
            return;
        }
    job_ = std::make_unique<PackJob>();
    job_->window = window_;
    job_->options = options;
    SetBusy(true);
    Say("Making " + options.output + " ...");
    // The pack runs once the window has handled what came before its start:
    // a Stop pressed at once (or a close) always finds it not yet written.
    thread_ = CreateThread(nullptr, 0, RunPackJob, job_.get(), CREATE_SUSPENDED, nullptr);
    if (!thread_) {
        SetBusy(false);
        Say("scrkit: cannot start the pack: " + SystemReason(static_cast<int>(GetLastError())));
        job_.reset();
        return;
    }
    PostMessageW(window_, kPackStart, 0, 0);
}

void MakerWindow::PackFinished(PackJob* job) {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
    SetBusy(false);
    Say(job->lines);
    job_.reset();
    if (closing_) DestroyWindow(window_);
}

void MakerWindow::RunSaver(const wchar_t* mode) {
    const std::string saver = ReadChoices(window_).output;
    if (saver.empty() || !fs::is_regular_file(utf8::ToPath(saver))) {
        Say("scrkit: " + (saver.empty() ? std::string("no saver chosen") : saver + " is not made yet") +
            ": press Make first");
        return;
    }
    std::wstring path = Wide(saver);
    std::wstring line = L"\"" + path + L"\" " + mode;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        Say("scrkit: cannot start " + saver + ": " + SystemReason(static_cast<int>(GetLastError())));
        return;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    Say("started " + saver + " " + utf8::FromWide(mode));
}

void MakerWindow::InstallSaver() {
    InstallOptions options;
    options.saver = ReadChoices(window_).output;
    options.secure = SendMessageW(Item(kSecure), BM_GETCHECK, 0, 0) == BST_CHECKED;
    const std::string timeout = Trimmed(TextOf(Item(kTimeout)));
    if (!timeout.empty()) {
        unsigned long seconds = timeout.size() <= 5 ? std::stoul(timeout) : 0;  // ES_NUMBER: digits only
        if (seconds < 1 || seconds > 86400) {
            Say("scrkit: --timeout: Value " + timeout + " not in range 1 to 86400");
            return;
        }
        options.timeout = static_cast<unsigned>(seconds);
    }
    if (options.saver.empty()) {
        Say("scrkit: no saver chosen: choose the saver to write, and Make it first");
        return;
    }
    try {
        Say(Install(options));
    } catch (const std::exception& e) {
        Say(std::string("scrkit: ") + e.what());
    }
}

void MakerWindow::ForgetOpenedParts() {
    if (openedParts_.empty()) return;
    std::error_code ignored;
    fs::remove_all(utf8::ToPath(openedParts_), ignored);
    openedParts_.clear();
}

// The saver taken apart into a folder of the window's own, as unpack does:
// its parts become the inputs, its settings the choices, and Make writes it
// again in its place.
void MakerWindow::OpenSaver(const std::string& saver) {
    wchar_t temp[MAX_PATH + 1] = L"";
    GetTempPathW(MAX_PATH + 1, temp);
    std::string parts;
    for (unsigned n = GetTickCount();; ++n) {
        parts = utf8::FromPath(fs::path(temp) /
                               ("scrkit-maker-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n)));
        std::error_code error;
        if (!fs::exists(utf8::ToPath(parts), error)) break;
    }
    std::vector<std::string> warnings;
    try {
        UnpackedSaver unpacked = UnpackParts(saver, parts, warnings);
        ForgetOpenedParts();
        openedParts_ = parts;
        PackOptions o = ChoicesOfTrailer(unpacked.info.trailer);
        o.runtime = unpacked.runtime;
        o.program = unpacked.program;
        o.main = unpacked.main;
        o.picture = unpacked.picture;
        o.settings = unpacked.settings;
        o.output = saver;
        ShowChoices(window_, o, true);
        UpdatePreview();
        std::vector<std::string> lines;
        lines.reserve(warnings.size() + 1);
        for (const std::string& warning : warnings) lines.push_back("scrkit: warning: " + warning);
        lines.push_back("opened " + saver + ": its parts are in " + parts + "; Make writes it again");
        Say(lines);
    } catch (const std::exception& e) {
        std::error_code ignored;
        fs::remove_all(utf8::ToPath(parts), ignored);
        Say(std::string("scrkit: ") + e.what());
    }
}

void MakerWindow::ProgramChosen(const std::string& program) {
    SetText(ChoiceItem("--program"), program);
    if (TextOf(ChoiceItem("--output")).empty()) SetText(ChoiceItem("--output"), DroppedOutput(program));
    if (!IsFolder(program)) return;
    try {
        SetText(ChoiceItem("--main"), ProgramAtTop(program));
    } catch (const PackError& e) {
        Say(std::string("scrkit: ") + e.what());
    }
}

// The settings a chosen settings file gives, shown as the choices it makes;
// what the author changes after goes over it.
void MakerWindow::SettingsChosen(const std::string& settings) {
    try {
        PackageTrailer trailer;
        ApplySettings(ReadSettingsFile(settings), settings, trailer);
        ShowChoices(window_, ChoicesOfTrailer(trailer), false);
    } catch (const std::exception& e) {
        Say(std::string("scrkit: ") + e.what());
    }
}

void MakerWindow::Browse(const PackChoice& choice) {
    HWND control = Item(ChoiceControl(ChoiceIndex(choice)));
    std::optional<std::string> path = AskForFile(window_, choice.file, TextOf(control));
    if (!path) return;
    if (choice.file == FileRole::Program) return ProgramChosen(*path);
    SetText(control, *path);
    if (choice.file == FileRole::Settings) SettingsChosen(*path);
}

void MakerWindow::BrowseFolder(const PackChoice& choice) {
    std::optional<std::string> folder =
        AskForFolder(window_, L"The folder of the program: every file below it goes into the saver");
    if (folder && choice.file == FileRole::Program) ProgramChosen(*folder);
}

// One file dropped on the window: a saver opens, a picture or settings file
// fills its choice, anything else (a program, a folder) is the program.
void MakerWindow::Dropped(HDROP drop) {
    UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    std::wstring name;
    if (count == 1) {
        name.resize(DragQueryFileW(drop, 0, nullptr, 0) + 1);
        DragQueryFileW(drop, 0, &name[0], static_cast<UINT>(name.size()));
        name.resize(name.size() - 1);
    }
    DragFinish(drop);
    if (count != 1) {
        Say("scrkit: " + std::to_string(count) + " files were dropped at once; drop one at a time");
        return;
    }
    const std::string path = utf8::FromWide(name);
    const std::string extension = Lower(utf8::FromPath(utf8::ToPath(path).extension()));
    if (extension == ".scr") return OpenSaver(path);
    const char* option = nullptr;
    if (extension == ".bmp" || extension == ".dib" || extension == ".png" || extension == ".jpg" ||
        extension == ".jpeg" || extension == ".gif")
        option = "--picture";
    if (extension == ".ini") option = "--settings";
    if (!option) return ProgramChosen(path);
    SetWindowTextW(ChoiceItem(option), name.c_str());
    if (extension == ".ini") SettingsChosen(path);
}

void MakerWindow::UpdatePreview() {
    KillTimer(window_, kPreviewTimer);
    const PackOptions o = ReadChoices(window_);
    SetText(Item(kPreviewCaption), preview_.Update(o.picture, o.pictureFit));
    InvalidateRect(Item(kPreview), nullptr, TRUE);
}

void MakerWindow::Command(int id, int code) {
    if (id == IDCANCEL) {
        // Esc or Close: a pack under way is stopped first, and the window goes once it has.
        if (job_) {
            closing_ = true;
            job_->stop = true;
        } else {
            DestroyWindow(window_);
        }
        return;
    }
    if (job_) {
        if (id == kStop) job_->stop = true;
        return;  // an accelerator reaches here while the buttons are disabled
    }
    if (id == kMake) Make();
    if (id == kTest) RunSaver(L"/s");
    if (id == kSettings) RunSaver(L"/c");
    if (id == kInstall) InstallSaver();
    if (id == kOpen) {
        if (std::optional<std::string> saver = AskForSaver(window_)) OpenSaver(*saver);
    }
    if (id < kFirstChoice) return;
    const size_t index = static_cast<size_t>(id - kFirstChoice) / 4;
    if (index >= PackChoices().size()) return;
    const PackChoice& choice = PackChoices()[index];
    if (id == ChoiceBrowse(index) && code == BN_CLICKED) Browse(choice);
    if (id == ChoiceFolder(index) && code == BN_CLICKED) BrowseFolder(choice);
    const bool picture = choice.path == &PackOptions::picture || choice.path == &PackOptions::pictureFit;
    if (id == ChoiceControl(index) && code == EN_CHANGE && picture)
        SetTimer(window_, kPreviewTimer, kPreviewDelayMs, nullptr);
}

INT_PTR MakerWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: Command(LOWORD(wParam), HIWORD(wParam)); return TRUE;
    case WM_TIMER:
        if (wParam == kPreviewTimer) UpdatePreview();
        return TRUE;
    case WM_DRAWITEM:
        if (wParam == kPreview) preview_.Draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_DROPFILES:
        if (!job_)
            Dropped(reinterpret_cast<HDROP>(wParam));
        else
            DragFinish(reinterpret_cast<HDROP>(wParam));
        return TRUE;
    case kPackProgress: SendMessageW(Item(kProgress), PBM_SETPOS, wParam, 0); return TRUE;
    case kPackStart:
        if (thread_) ResumeThread(thread_);
        return TRUE;
    case kPackDone: PackFinished(reinterpret_cast<PackJob*>(lParam)); return TRUE;
    case WM_CLOSE: Command(IDCANCEL, BN_CLICKED); return TRUE;
    case WM_DESTROY:
        ForgetOpenedParts();
        PostQuitMessage(0);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK MakerWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<MakerWindow*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->window_ = window;
        self->Init();
        SetFocus(self->ChoiceItem("--program"));  // what an author picks first
        return FALSE;
    }
    auto* self = reinterpret_cast<MakerWindow*>(GetWindowLongPtrW(window, DWLP_USER));
    if (!self) return FALSE;
    // No exception may cross into user32: whatever escapes is said in the window.
    try {
        return self->Handle(message, wParam, lParam);
    } catch (const std::exception& e) {
        self->Say(std::string("scrkit: ") + e.what());
    } catch (...) {
        self->Say("scrkit: unexpected failure");
    }
    return TRUE;
}

int MakerWindow::Run() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    DialogTemplate layout = MakerLayout();
    if (!CreateDialogIndirectParamW(GetModuleHandleW(nullptr), layout.get(), nullptr, Proc,
                                    reinterpret_cast<LPARAM>(this)))
        return ExitIo;
    // Ctrl+O opens a saver, Ctrl+S makes it, F5 tries it.
    ACCEL keys[] = {{FCONTROL | FVIRTKEY, 'O', kOpen}, {FCONTROL | FVIRTKEY, 'S', kMake}, {FVIRTKEY, VK_F5, kTest}};
    HACCEL accelerators = CreateAcceleratorTableW(keys, 3);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (window_ && IsWindow(window_) && accelerators && TranslateAcceleratorW(window_, accelerators, &message))
            continue;
        if (window_ && IsWindow(window_) && IsDialogMessageW(window_, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (accelerators) DestroyAcceleratorTable(accelerators);
    return ExitOk;
}

}  // namespace

int RunMakerWindow() {
    FreeConsole();  // the console Explorer made for the packer would stand empty behind the window
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // the folder dialog is a shell one
    MakerWindow window;
    int code = window.Run();
    CoUninitialize();
    return code;
}

#include "MakerWindow.h"

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DialogTemplate.h"
#include "Drop.h"
#include "FileChecks.h"
#include "Install.h"
#include "MakerIds.h"
#include "PackChoices.h"
#include "Packer.h"
#include "Unicode.h"

namespace fs = std::filesystem;

namespace {

using namespace maker;
using namespace dialog_class;

constexpr wchar_t kTitle[] = L"scrkit: make a screen saver";
constexpr UINT kPackProgress = WM_APP + 1;  // wParam: permille written
constexpr UINT kPackDone = WM_APP + 2;      // lParam: the PackJob, handed back
constexpr UINT kPackStart = WM_APP + 3;     // lets the pack's thread run
constexpr UINT_PTR kPreviewTimer = 1;
constexpr UINT kPreviewDelayMs = 250;  // the preview follows typing once it pauses

// The layout, in dialog units: two columns (what goes in, how it behaves)
// above the progress bar and the buttons.
// 400 units: at 144 DPI the window still fits a screen of 1024 pixels.
constexpr short kMargin = 7, kWidth = 400, kHeight = 283;
constexpr short kLeftX = kMargin, kLeftWidth = 228, kRightX = 243, kRightWidth = kWidth - kMargin - kRightX;
constexpr short kLabelWidth = 84, kRightLabelWidth = 62;
constexpr short kEditHeight = 14, kEditStep = 17, kCheckHeight = 10, kCheckStep = 12;
constexpr short kBrowseWidth = 16, kFolderWidth = 36, kGap = 2;
constexpr short kPreviewTop = 150, kPreviewBottom = 244;
constexpr short kProgressY = 249, kButtonY = 262, kButtonHeight = 14, kButtonWidth = 50;

// A choice of the right column: how the saver behaves rather than what goes in.
bool IsBehaviour(const PackChoice& choice) {
    return choice.kind == ChoiceKind::OnOff || choice.kind == ChoiceKind::OneOf || choice.kind == ChoiceKind::Names ||
           (choice.kind == ChoiceKind::Text && choice.text);
}

size_t IndexOf(const PackChoice& choice) { return static_cast<size_t>(&choice - PackChoices().data()); }

std::wstring Wide(const std::string& text) { return utf8::ToWide(text); }

std::string TextOf(HWND control) {
    int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(control, &text[0], length + 1);
    text.resize(static_cast<size_t>(length));
    return utf8::FromWide(text);
}

std::string Trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t"), end = text.find_last_not_of(" \t");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

// Key names are separated by commas in the window: a name may hold a blank ("Caps Lock").
std::vector<std::string> SplitNames(const std::string& text) {
    std::vector<std::string> names;
    size_t at = 0;
    for (;;) {
        size_t comma = text.find(',', at);
        std::string name = Trimmed(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (!name.empty()) names.push_back(name);
        if (comma == std::string::npos) return names;
        at = comma + 1;
    }
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return text;
}

// As pack reads a settings file: a regular file, whole, of at most 1 MiB.
std::string ReadSettingsText(const std::string& path) {
    InputFile in(path);
    if (in.size() > (1 << 20)) throw PackError(ExitInvalid, path + " is too large for a settings file");
    std::string text(static_cast<size_t>(in.size()), '\0');
    if (!text.empty() && in.Read(0, &text[0], text.size()) != text.size())
        throw PackError(ExitIo, "cannot read " + path + ": it ended early (was it changed meanwhile?)");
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

    DialogTemplate Layout() const;
    void Init();
    void Command(int id, int code);
    HWND Item(int id) const { return GetDlgItem(window_, id); }
    HWND ChoiceItem(const char* option) const;

    PackOptions Chosen() const;
    void Show(const PackOptions& options, bool files);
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
    void DrawPreview(const DRAWITEMSTRUCT& item) const;

    HWND window_ = nullptr;
    std::unique_ptr<PackJob> job_;  // the pack under way, if any
    HANDLE thread_ = nullptr;
    bool closing_ = false;
    std::string preview_;  // the picture as pack stores it
    std::string openedParts_;  // the folder an opened saver was taken apart into
};

DialogTemplate MakerWindow::Layout() const {
    DialogTemplate t(kTitle, DS_SHELLFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU |
                                 WS_MINIMIZEBOX | WS_VISIBLE,
                     kWidth, kHeight, L"MS Shell Dlg", 8);
    const DWORD tab = WS_TABSTOP, edit = WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP;
    short left = kMargin, right = kMargin;
    for (const PackChoice& choice : PackChoices()) {
        const size_t i = IndexOf(choice);
        const std::wstring label = Wide(choice.label);
        const bool behaviour = IsBehaviour(choice);
        const short x = behaviour ? kRightX : kLeftX, width = behaviour ? kRightWidth : kLeftWidth;
        short& y = behaviour ? right : left;
        if (choice.kind == ChoiceKind::Switch || choice.kind == ChoiceKind::OnOff) {
            t.Add(kButton, label, BS_AUTOCHECKBOX | tab, x, y, width, kCheckHeight, ChoiceControl(i));
            y += kCheckStep;
            continue;
        }
        const short labelWidth = behaviour ? kRightLabelWidth : kLabelWidth;
        const short fieldX = x + labelWidth + kGap;
        short fieldWidth = width - labelWidth - kGap;
        t.Add(kStatic, label, SS_LEFT, x, y + 3, labelWidth, 8, ChoiceLabel(i));
        if (choice.kind == ChoiceKind::File) {
            fieldWidth -= kBrowseWidth + kGap;
            t.Add(kButton, L"...", BS_PUSHBUTTON | tab, fieldX + fieldWidth + kGap, y, kBrowseWidth, kEditHeight,
                  ChoiceBrowse(i));
            if (choice.file == FileRole::Program) {
                fieldWidth -= kFolderWidth + kGap;
                t.Add(kButton, L"Folder...", BS_PUSHBUTTON | tab, fieldX + fieldWidth + kGap, y, kFolderWidth,
                      kEditHeight, ChoiceFolder(i));
            }
        }
        if (choice.kind == ChoiceKind::OneOf)
            t.Add(kComboBox, L"", CBS_DROPDOWNLIST | WS_VSCROLL | tab, fieldX, y, fieldWidth, 80, ChoiceControl(i));
        else
            t.Add(kEdit, L"", edit, fieldX, y, fieldWidth, kEditHeight, ChoiceControl(i), WS_EX_CLIENTEDGE);
        y += kEditStep;
    }
    // The buttons of file choices come after their edits in the tab order:
    // the template's order is the tab order, so they were added in place.

    // Under the files: the picture as the settings dialog will show it.
    const short previewTop = std::max<short>(left + 2, kPreviewTop);
    t.Add(kButton, L"Picture as the settings dialog shows it", BS_GROUPBOX, kLeftX, previewTop, kLeftWidth,
          kPreviewBottom - previewTop, kPreviewBox);
    t.Add(kStatic, L"", SS_OWNERDRAW, kLeftX + 6, previewTop + 11, kLeftWidth - 12,
          kPreviewBottom - previewTop - 25, kPreview);
    t.Add(kStatic, L"", SS_LEFT | SS_ENDELLIPSIS, kLeftX + 6, kPreviewBottom - 12, kLeftWidth - 12, 8,
          kPreviewCaption);

    // Under the behaviour: what the last action said, then installing.
    const short installY = kPreviewBottom - 28;
    t.Add(kStatic, L"Messages:", SS_LEFT, kRightX, right + 1, kRightWidth, 8, kMessagesLabel);
    t.Add(kEdit, L"", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | tab, kRightX, right + 11,
          kRightWidth, installY - right - 15, kMessages, WS_EX_CLIENTEDGE);
    t.Add(kStatic, L"I&dle time in seconds:", SS_LEFT, kRightX, installY + 3, 80, 8, kTimeoutLabel);
    t.Add(kEdit, L"", edit | ES_NUMBER, kRightX + 82, installY, 36, kEditHeight, kTimeout, WS_EX_CLIENTEDGE);
    t.Add(kButton, L"Ask for the pass&word", BS_AUTOCHECKBOX | tab, kRightX, installY + 18, 94, kCheckHeight,
          kSecure);
    t.Add(kButton, L"&Install", BS_PUSHBUTTON | tab, kWidth - kMargin - kButtonWidth, installY + 16, kButtonWidth,
          kButtonHeight, kInstall);

    t.Add(PROGRESS_CLASSW, L"", 0, kMargin, kProgressY, kWidth - 2 * kMargin, 8, kProgress);
    struct Button {
        const wchar_t* text;
        int id;
        DWORD style;
    } buttons[] = {{L"&Open saver...", kOpen, BS_PUSHBUTTON}, {L"Ma&ke", kMake, BS_DEFPUSHBUTTON},
                   {L"&Test", kTest, BS_PUSHBUTTON},         {L"Settin&gs", kSettings, BS_PUSHBUTTON}};
    short x = kMargin;
    for (const Button& b : buttons) {
        short width = b.id == kOpen ? kButtonWidth + 10 : kButtonWidth;
        t.Add(kButton, b.text, b.style | tab, x, kButtonY, width, kButtonHeight, static_cast<WORD>(b.id));
        x += width + 4;
    }
    t.Add(kButton, L"Stop", BS_PUSHBUTTON | WS_DISABLED | tab, kWidth - kMargin - 2 * kButtonWidth - 4, kButtonY,
          kButtonWidth, kButtonHeight, kStop);
    t.Add(kButton, L"Close", BS_PUSHBUTTON | tab, kWidth - kMargin - kButtonWidth, kButtonY, kButtonWidth,
          kButtonHeight, IDCANCEL);
    return t;
}

HWND MakerWindow::ChoiceItem(const char* option) const {
    const PackChoice* choice = FindPackChoice(option);
    return choice ? Item(ChoiceControl(IndexOf(*choice))) : nullptr;
}

void MakerWindow::Init() {
    for (const PackChoice& choice : PackChoices()) {
        if (choice.kind != ChoiceKind::OneOf) continue;
        HWND combo = Item(ChoiceControl(IndexOf(choice)));
        for (const char* value : choice.values) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(value).c_str()));
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
    }
    if (const PackChoice* appName = FindPackChoice("--app-name"))
        SendMessageW(Item(ChoiceControl(IndexOf(*appName))), EM_SETCUEBANNER, TRUE,
                     reinterpret_cast<LPARAM>(L"the saver's file name"));
    if (const PackChoice* runtime = FindPackChoice("--runtime"))
        SendMessageW(Item(ChoiceControl(IndexOf(*runtime))), EM_SETCUEBANNER, TRUE,
                     reinterpret_cast<LPARAM>(L"scrkit.scr beside scrkit.exe"));
    SendMessageW(Item(kProgress), PBM_SETRANGE32, 0, 1000);
    SetWindowTextW(Item(kPreviewCaption), L"No picture: the runtime's own");
    DragAcceptFiles(window_, TRUE);
    Say("Choose the program (or drop it here), then Make.");
}

PackOptions MakerWindow::Chosen() const {
    PackOptions o;
    for (const PackChoice& choice : PackChoices()) {
        HWND control = Item(ChoiceControl(IndexOf(choice)));
        const std::string text = TextOf(control);
        const bool checked = SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
        switch (choice.kind) {
        case ChoiceKind::File:
        case ChoiceKind::Text:
            if (choice.path)
                o.*choice.path = text;
            else if (!(text.empty() && choice.emptyMeansDefault))
                o.*choice.text = text;
            break;
        case ChoiceKind::OneOf:
            o.*choice.text = text;
            break;
        case ChoiceKind::Switch:
            o.*choice.flag = checked;
            break;
        case ChoiceKind::OnOff:
            o.*choice.onOff = checked;
            break;
        case ChoiceKind::Names:
            o.*choice.names = SplitNames(text);
            o.*choice.cleared = (o.*choice.names).empty();
            break;
        }
    }
    return o;
}

void MakerWindow::Show(const PackOptions& o, bool files) {
    for (const PackChoice& choice : PackChoices()) {
        HWND control = Item(ChoiceControl(IndexOf(choice)));
        switch (choice.kind) {
        case ChoiceKind::File:
        case ChoiceKind::Text:
            if (choice.path && files) SetWindowTextW(control, Wide(o.*choice.path).c_str());
            if (choice.text) SetWindowTextW(control, Wide((o.*choice.text).value_or("")).c_str());
            break;
        case ChoiceKind::OneOf: {
            LRESULT at = SendMessageW(control, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                      reinterpret_cast<LPARAM>(Wide((o.*choice.text).value_or("")).c_str()));
            SendMessageW(control, CB_SETCURSEL, at == CB_ERR ? 0 : at, 0);
            break;
        }
        case ChoiceKind::Switch:
            if (files) SendMessageW(control, BM_SETCHECK, o.*choice.flag ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        case ChoiceKind::OnOff:
            SendMessageW(control, BM_SETCHECK, (o.*choice.onOff).value_or(false) ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        case ChoiceKind::Names:
            SetWindowTextW(control, Wide(JoinNames(o.*choice.names)).c_str());
            break;
        }
    }
    UpdatePreview();
}

void MakerWindow::Say(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\r\n") + line;
    SetWindowTextW(Item(kMessages), Wide(text).c_str());
}

void MakerWindow::SetBusy(bool busy) {
    for (const PackChoice& choice : PackChoices())
        for (int id : {ChoiceControl(IndexOf(choice)), ChoiceBrowse(IndexOf(choice)), ChoiceFolder(IndexOf(choice))})
            if (HWND control = Item(id)) EnableWindow(control, !busy);
    for (int id : {kOpen, kMake, kTest, kSettings, kInstall}) EnableWindow(Item(id), !busy);
    EnableWindow(Item(kStop), busy);
    if (busy) SetFocus(Item(kStop));
    SendMessageW(Item(kProgress), PBM_SETPOS, 0, 0);
}

void MakerWindow::Make() {
    PackOptions options = Chosen();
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
    const std::string saver = Chosen().output;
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
    options.saver = Chosen().output;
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
        parts = utf8::FromPath(fs::path(temp) / ("scrkit-maker-" + std::to_string(GetCurrentProcessId()) + "-" +
                                                 std::to_string(n)));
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
        Show(o, true);
        std::vector<std::string> lines;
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
    SetWindowTextW(ChoiceItem("--program"), Wide(program).c_str());
    if (TextOf(ChoiceItem("--output")).empty())
        SetWindowTextW(ChoiceItem("--output"), Wide(DroppedOutput(program)).c_str());
    if (!IsFolder(program)) return;
    try {
        SetWindowTextW(ChoiceItem("--main"), Wide(ProgramAtTop(program)).c_str());
    } catch (const PackError& e) {
        Say(std::string("scrkit: ") + e.what());
    }
}

// The settings a chosen settings file gives, shown as the choices it makes;
// what the author changes after goes over it.
void MakerWindow::SettingsChosen(const std::string& settings) {
    try {
        PackageTrailer trailer;
        ApplySettings(ReadSettingsText(settings), settings, trailer);
        Show(ChoicesOfTrailer(trailer), false);
    } catch (const std::exception& e) {
        Say(std::string("scrkit: ") + e.what());
    }
}

void MakerWindow::Browse(const PackChoice& choice) {
    struct Filter {
        FileRole role;
        const wchar_t* filter;  // pairs of name and pattern, ending in an empty one
    } filters[] = {
        {FileRole::Program, L"Programs (*.exe)\0*.exe\0All files\0*.*\0"},
        {FileRole::Picture, L"Pictures (BMP, PNG, JPEG, GIF)\0*.bmp;*.dib;*.png;*.jpg;*.jpeg;*.gif\0All files\0*.*\0"},
        {FileRole::Settings, L"Settings files (*.ini)\0*.ini\0All files\0*.*\0"},
        {FileRole::Runtime, L"Runtimes and savers (*.scr)\0*.scr\0All files\0*.*\0"},
        {FileRole::Output, L"Screen savers (*.scr)\0*.scr\0"},
    };
    const wchar_t* filter = L"All files\0*.*\0";
    for (const Filter& f : filters)
        if (f.role == choice.file) filter = f.filter;
    HWND control = Item(ChoiceControl(IndexOf(choice)));
    std::wstring name = Wide(TextOf(control));
    name.resize(32768, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window_;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = &name[0];
    dialog.nMaxFile = static_cast<DWORD>(name.size());
    dialog.lpstrDefExt = choice.file == FileRole::Output ? L"scr" : nullptr;
    dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY |
                   (choice.file == FileRole::Output ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    BOOL chosen = choice.file == FileRole::Output ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
    if (!chosen) return;
    const std::string path = utf8::FromWide(name.c_str());
    if (choice.file == FileRole::Program) return ProgramChosen(path);
    SetWindowTextW(control, Wide(path).c_str());
    if (choice.file == FileRole::Settings) SettingsChosen(path);
}

void MakerWindow::BrowseFolder(const PackChoice& choice) {
    BROWSEINFOW info{};
    info.hwndOwner = window_;
    info.lpszTitle = L"The folder of the program: every file below it goes into the saver";
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
    if (!list) return;
    std::wstring path(MAX_PATH + 1, L'\0');  // the folder dialog gives no longer path
    bool ok = SHGetPathFromIDListW(list, &path[0]);
    CoTaskMemFree(list);
    if (ok && choice.file == FileRole::Program) ProgramChosen(utf8::FromWide(path.c_str()));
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
    const PackOptions o = Chosen();
    std::vector<std::string> notes;  // said by Make, as pack says them
    std::string caption;
    preview_.clear();
    try {
        preview_ = PictureForPackage(o.picture, o.pictureFit, notes);
    } catch (const std::exception& e) {
        caption = std::string("scrkit: ") + e.what();
    }
    if (caption.empty() && preview_.empty()) caption = "No picture: the runtime's own";
    if (caption.empty() && preview_.size() >= 54) {
        const BITMAPINFOHEADER* header = reinterpret_cast<const BITMAPINFOHEADER*>(preview_.data() + 14);
        caption = std::to_string(header->biWidth) + " x " + std::to_string(std::abs(header->biHeight)) + " pixels, " +
                  std::to_string(header->biBitCount) + " bits per pixel";
    }
    SetWindowTextW(Item(kPreviewCaption), Wide(caption).c_str());
    InvalidateRect(Item(kPreview), nullptr, TRUE);
}

void MakerWindow::DrawPreview(const DRAWITEMSTRUCT& item) const {
    const RECT& box = item.rcItem;
    FillRect(item.hDC, &box, GetSysColorBrush(COLOR_BTNFACE));
    if (preview_.size() < 54) return;
    // The bytes are pack's own BMP: file header, info header, colours, rows.
    const auto* file = reinterpret_cast<const BITMAPFILEHEADER*>(preview_.data());
    const auto* info = reinterpret_cast<const BITMAPINFO*>(preview_.data() + sizeof(BITMAPFILEHEADER));
    if (file->bfOffBits >= preview_.size()) return;
    const LONG width = info->bmiHeader.biWidth, height = std::abs(info->bmiHeader.biHeight);
    const LONG boxWidth = box.right - box.left, boxHeight = box.bottom - box.top;
    if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) return;
    // At its size, as the settings dialog shows it; a larger one scaled down to the box.
    double scale = std::min({1.0, static_cast<double>(boxWidth) / width, static_cast<double>(boxHeight) / height});
    int shownWidth = std::max(1, static_cast<int>(width * scale)), shownHeight = std::max(1, static_cast<int>(height * scale));
    int x = box.left + (boxWidth - shownWidth) / 2, y = box.top + (boxHeight - shownHeight) / 2;
    SetStretchBltMode(item.hDC, HALFTONE);
    SetBrushOrgEx(item.hDC, 0, 0, nullptr);
    StretchDIBits(item.hDC, x, y, shownWidth, shownHeight, 0, 0, width, height, preview_.data() + file->bfOffBits, info,
                  DIB_RGB_COLORS, SRCCOPY);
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
        std::wstring name(32768, L'\0');
        OPENFILENAMEW dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = window_;
        dialog.lpstrFilter = L"Screen savers (*.scr)\0*.scr\0";
        dialog.lpstrFile = &name[0];
        dialog.nMaxFile = static_cast<DWORD>(name.size());
        dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_FILEMUSTEXIST;
        if (GetOpenFileNameW(&dialog)) OpenSaver(utf8::FromWide(name.c_str()));
    }
    if (id < kFirstChoice) return;
    const size_t index = static_cast<size_t>(id - kFirstChoice) / 4;
    if (index >= PackChoices().size()) return;
    const PackChoice& choice = PackChoices()[index];
    if (id == ChoiceBrowse(index) && code == BN_CLICKED) Browse(choice);
    if (id == ChoiceFolder(index) && code == BN_CLICKED) BrowseFolder(choice);
    const bool picture = choice.path == &PackOptions::picture || choice.path == &PackOptions::pictureFit;
    if (id == ChoiceControl(index) && code == EN_CHANGE && picture) SetTimer(window_, kPreviewTimer, kPreviewDelayMs, nullptr);
}

INT_PTR MakerWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        Command(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_TIMER:
        if (wParam == kPreviewTimer) UpdatePreview();
        return TRUE;
    case WM_DRAWITEM:
        if (wParam == kPreview) DrawPreview(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_DROPFILES:
        if (!job_) Dropped(reinterpret_cast<HDROP>(wParam));
        else DragFinish(reinterpret_cast<HDROP>(wParam));
        return TRUE;
    case kPackProgress:
        SendMessageW(Item(kProgress), PBM_SETPOS, wParam, 0);
        return TRUE;
    case kPackStart:
        if (thread_) ResumeThread(thread_);
        return TRUE;
    case kPackDone:
        PackFinished(reinterpret_cast<PackJob*>(lParam));
        return TRUE;
    case WM_CLOSE:
        Command(IDCANCEL, BN_CLICKED);
        return TRUE;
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
    DialogTemplate layout = Layout();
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

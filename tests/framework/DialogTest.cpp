// CDLG under Wine: dialogs from an in-memory template and from resources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CDLG.h"
#include "Recorder.h"

namespace {

// The in-memory template gives its edit control this id, and the dialog resource 200 is expected
// to hold a control with the same one.
constexpr int kEditId = 100;

HINSTANCE Instance() { return GetModuleHandleA(nullptr); }

// A dialog with DS_SETFONT (so WM_SETFONT comes before WM_INITDIALOG) and one edit control.
class MemoryTemplate {
public:
    // Writes the parts in the fixed order the dialog manager parses: header, menu, class, title,
    // font, then the control. The parts carry no lengths, so a missing or extra word would shift
    // everything behind it.
    MemoryTemplate() {
        DLGTEMPLATE head{};
        head.style = WS_POPUP | WS_CAPTION | DS_SETFONT;
        head.cdit = 1;
        head.cx = 120;
        head.cy = 60;
        Add(&head, sizeof head);
        Word(0);  // no menu
        Word(0);  // standard class
        Text(L"in memory");
        // DS_SETFONT makes the point size and the face name a required part of the header; without
        // that style they must be absent.
        Word(8);
        Text(L"MS Shell Dlg");
        // A control entry must start on a 4-byte boundary. The header takes 18 bytes and the words
        // and texts bring it to 70, so two zero bytes are added here.
        Align();
        DLGITEMTEMPLATE item{};
        item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER;
        item.x = 5;
        item.y = 5;
        item.cx = 100;
        item.cy = 12;
        item.id = kEditId;
        Add(&item, sizeof item);
        // 0xFFFF says that a predefined class number follows instead of a class name.
        Word(0xFFFF);
        Word(0x0081);  // edit
        Text(L"");
        Word(0);  // no creation data
    }
    // The pointer refers to the vector's own storage, so the MemoryTemplate must outlive the call
    // that uses it.
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

private:
    void Add(const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
    }
    void Word(WORD w) { Add(&w, sizeof w); }
    // The terminating zero is copied too, since it alone marks where a text ends.
    void Text(const wchar_t* s) { Add(s, (wcslen(s) + 1) * sizeof(wchar_t)); }
    void Align() {
        while (bytes_.size() % 4) bytes_.push_back(0);
    }
    std::vector<unsigned char> bytes_;
};

// Where the hook records messages, or null while nobody listens. The hook is set for the test's
// own thread and runs there, so no lock is needed.
std::vector<UINT>* g_seen;
LRESULT CALLBACK CallWndHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && g_seen) g_seen->push_back(reinterpret_cast<const CWPSTRUCT*>(lParam)->message);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(CdlgCreate, FromTemplateInMemory) {
    MemoryTemplate tmpl;
    DialogRecorder d;
    std::vector<UINT> seen;
    g_seen = &seen;
    HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, CallWndHook, nullptr, GetCurrentThreadId());
    HWND dialog = CDLG::CreateFromTemplate(&d, Instance(), tmpl.get(), nullptr);
    // The hook and the pointer are cleared before the first assertion, because a failing ASSERT
    // returns at once and would leave g_seen pointing at a dead local vector.
    UnhookWindowsHookEx(hook);
    g_seen = nullptr;
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(d.hwnd, dialog);
    // The cast to CDLG* comes first so that the address compared is that of the base object, which
    // need not equal that of the recorder.
    EXPECT_EQ(GetWindowLongA(dialog, DWL_USER), reinterpret_cast<LONG>(static_cast<CDLG*>(&d)));

    // WM_SETFONT was sent before WM_INITDIALOG but reached no handler.
    auto init = std::find(seen.begin(), seen.end(), static_cast<UINT>(WM_INITDIALOG));
    ASSERT_NE(init, seen.end());
    // The search stops at init and returns init when nothing is found, so inequality means
    // WM_SETFONT came earlier.
    EXPECT_NE(std::find(seen.begin(), init, static_cast<UINT>(WM_SETFONT)), init);
    ASSERT_FALSE(d.calls.empty());
    EXPECT_EQ(d.calls[0].slot, kSlotOnInitDialog);
    EXPECT_EQ(d.calls[0].lParam, reinterpret_cast<LPARAM>(static_cast<CDLG*>(&d)));
    for (const Call& c : d.calls) EXPECT_NE(c.message, static_cast<UINT>(WM_SETFONT)) << c;

    DestroyWindow(dialog);
    EXPECT_EQ(d.hwnd, nullptr);
}

// Answering 1 to WM_INITDIALOG lets the dialog manager focus the first tab stop, here the edit
// control; 0 tells it to leave the focus alone.
TEST(CdlgDispatch, InitDialogResultSetsTheFocus) {
    MemoryTemplate tmpl;
    struct Row {
        LRESULT initResult;
        bool focusOnEdit;
    };
    for (const Row row : {Row{1, true}, Row{0, false}}) {
        SCOPED_TRACE(row.initResult);
        class Init : public DialogRecorder {
        public:
            explicit Init(LRESULT r) : result(r) {}
            LRESULT OnInitDialog(WPARAM wParam, LPARAM lParam) override {
                DialogRecorder::OnInitDialog(wParam, lParam);
                // The row with 1 takes its answer from the base class, so it checks the default
                // handler and not just the number.
                return result == 1 ? CDLG::OnInitDialog(wParam, lParam) : result;
            }
            LRESULT result;
        } d(row.initResult);
        // Clears the focus so that a row cannot pass or fail on what an earlier window left
        // behind.
        SetFocus(nullptr);
        HWND dialog = CDLG::CreateFromTemplate(&d, Instance(), tmpl.get(), nullptr);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(GetFocus() == GetDlgItem(dialog, kEditId), row.focusOnEdit);
        DestroyWindow(dialog);
    }
    // The default handler answers 1 through DialogProc.
    CDLG plain;
    HWND dialog = CDLG::CreateFromTemplate(&plain, Instance(), tmpl.get(), nullptr);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(CDLG::DialogProc(dialog, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(static_cast<CDLG*>(&plain))), 1);
    DestroyWindow(dialog);
}

// Inside a dialog every default handler answers 0 and nothing reaches the
// window's default procedure: the dialog manager does that work.
TEST(CdlgDispatch, UnhandledMessagesReturnZero) {
    MemoryTemplate tmpl;
    DialogRecorder d;
    HWND dialog = CDLG::CreateFromTemplate(&d, Instance(), tmpl.get(), nullptr);
    ASSERT_NE(dialog, nullptr);
    HELPINFO help{};
    help.cbSize = sizeof help;
    help.hItemHandle = GetDlgItem(dialog, kEditId);
    for (const auto& row : framework::kMessageSlots) {
        if (row.message == WM_CREATE || row.message == WM_DESTROY) continue;  // need real records
        SCOPED_TRACE(row.handler);
        // Creating the dialog and the previous row have recorded calls of their own, which must
        // not count here.
        d.calls.clear();
        // Both parameters depend on the slot, so swapped or misrouted values show: slot 5 gets
        // 0x1005 and 0x2005. WM_HELP needs a real structure, since its lParam is a pointer.
        const LPARAM lParam = row.message == WM_HELP ? reinterpret_cast<LPARAM>(&help) : 0x2000 + row.slot;
        EXPECT_EQ(CDLG::DialogProc(dialog, row.message, 0x1000 + row.slot, lParam), 0);
        std::vector<Call> expected{{row.slot, row.message, WPARAM(0x1000 + row.slot), lParam}};
        // CDLG takes OnHelp and OnContextMenu itself; without help data they do nothing.
        if (row.passesOn && row.message != WM_HELP && row.message != WM_CONTEXTMENU)
            expected.push_back({kSlotOnDefault, row.message, WPARAM(0x1000 + row.slot), lParam});
        EXPECT_EQ(d.calls, expected);
    }
    d.calls.clear();
    // This message is expected to reach OnDefault directly, with no handler of its own recorded
    // before it.
    EXPECT_EQ(CDLG::DialogProc(dialog, WM_POWERBROADCAST, 1, 2), 0);
    EXPECT_EQ(d.calls, (std::vector<Call>{{kSlotOnDefault, WM_POWERBROADCAST, 1, 2}}));
    DestroyWindow(dialog);
}

TEST(CdlgDestroy, HandlerDestroyingItsOwnDialogUnbinds) {
    MemoryTemplate tmpl;
    class SelfClosing : public CDLG {
    public:
        LRESULT OnCommand(WPARAM, LPARAM) override {
            DestroyWindow(hwnd);
            // Read after DestroyWindow has returned but still inside the handler, which shows that
            // the unbinding happens during destruction and not after the dispatch.
            hwndAfterDestroy = hwnd;
            return 0;
        }
        // Starts as a non-null value, so that null at the end also proves the handler ran.
        HWND hwndAfterDestroy = reinterpret_cast<HWND>(1);
    } d;
    HWND dialog = CDLG::CreateFromTemplate(&d, Instance(), tmpl.get(), nullptr);
    ASSERT_NE(dialog, nullptr);
    SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(d.hwnd, nullptr);
    EXPECT_EQ(d.hwndAfterDestroy, nullptr);
}

TEST(CdlgResource, ModalAndModeless) {
    class EndAtOnce : public DialogRecorder {
    public:
        LRESULT OnInitDialog(WPARAM wParam, LPARAM lParam) override {
            DialogRecorder::OnInitDialog(wParam, lParam);
            // Ending the dialog during its initialisation lets RunModal return without user input,
            // and 42 has to come through as its result.
            EndDialog(hwnd, 42);
            return 1;
        }
    } modal;
    EXPECT_EQ(CDLG::RunModal(&modal, Instance(), MAKEINTRESOURCEA(200), nullptr), 42);
    EXPECT_EQ(modal.hwnd, nullptr);
    EXPECT_EQ(CallsOfSlot(modal.calls, kSlotOnInitDialog).size(), 1u);

    // One object serves both failing calls: with no template 999 no handler may run and no window
    // may stay bound.
    DialogRecorder missing;
    EXPECT_EQ(CDLG::RunModal(&missing, Instance(), MAKEINTRESOURCEA(999), nullptr), -1);
    EXPECT_EQ(CDLG::CreateModeless(&missing, Instance(), MAKEINTRESOURCEA(999), nullptr), nullptr);
    EXPECT_TRUE(missing.calls.empty());
    EXPECT_EQ(missing.hwnd, nullptr);

    DialogRecorder modeless;
    HWND dialog = CDLG::CreateModeless(&modeless, Instance(), MAKEINTRESOURCEA(200), nullptr);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(modeless.hwnd, dialog);
    EXPECT_NE(GetDlgItem(dialog, kEditId), nullptr);
    DestroyWindow(dialog);
    EXPECT_EQ(modeless.hwnd, nullptr);
}

TEST(CdlgHelp, F1WithoutHelpDataOpensNothing) {
    MemoryTemplate tmpl;
    DialogRecorder d;
    HWND dialog = CDLG::CreateFromTemplate(&d, Instance(), tmpl.get(), nullptr);
    ASSERT_NE(dialog, nullptr);
    HELPINFO help{};
    help.cbSize = sizeof help;
    help.iContextType = HELPINFO_WINDOW;
    help.iCtrlId = kEditId;
    help.hItemHandle = GetDlgItem(dialog, kEditId);
    EXPECT_EQ(CDLG::DialogProc(dialog, WM_HELP, 0, reinterpret_cast<LPARAM>(&help)), 0);
    EXPECT_EQ(CDLG::DialogProc(dialog, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(dialog), 0), 0);
    // The search covers all top-level windows on the desktop, so a help window that was already
    // open would fail this check as well.
    EXPECT_EQ(FindWindowA("MS_WINHELP", nullptr), nullptr);
    DestroyWindow(dialog);
}

}  // namespace

// CWIN under Wine with real windows: binding, dispatch of every slot, the
// default path, and unbinding at WM_DESTROY.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "CWIN.h"
#include "Recorder.h"

namespace {

using WindowRecorder = Recorder<CWIN>;

const char kClassName[] = "scrkitFrameworkTest";

HINSTANCE Instance() { return GetModuleHandleA(nullptr); }

ATOM RegisterTestClass() {
    static ATOM atom = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.hInstance = Instance();
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.lpszClassName = kClassName;
        return CWIN::RegisterWinClass(wc);
    }();
    return atom;
}

HWND CreateTestWindow(CWIN& object, DWORD style = WS_POPUP) {
    RegisterTestClass();
    return object.Create(Instance(), kClassName, nullptr, 0, style, "test", 0, 0, 100, 80, nullptr);
}

// Itanium ABI: a pointer to a virtual member holds 1 + the entry's byte offset.
template <typename F>
int VtableEntry(F member) {
    static_assert(sizeof(F) == 2 * sizeof(void*), "Itanium member-function pointer");
    uintptr_t raw;
    std::memcpy(&raw, &member, sizeof raw);
    return raw & 1 ? static_cast<int>((raw - 1) / sizeof(void*)) : -1;
}

TEST(CwinLayout, SlotsAreTheVtableOrder) {
    struct Row {
        int slot;
        int entry;
        const char* name;
    };
    const Row rows[] = {
#define SCRKIT_ROW(slot, handler, message, passesOn) {slot, VtableEntry(&CWIN::handler), #handler},
        SCRKIT_CWIN_MESSAGES(SCRKIT_ROW)
#undef SCRKIT_ROW
            {43, VtableEntry(&CWIN::OnDefault), "OnDefault"},
        {44, VtableEntry(&CWIN::CallDefDlgProc), "CallDefDlgProc"},
        {45, VtableEntry(&CWIN::CallDefWindowProc), "CallDefWindowProc"},
        {46, VtableEntry(&CWIN::Dispatch), "Dispatch"},
        {47, VtableEntry(&CDLG::OnInitDialog), "CDLG::OnInitDialog"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.entry, row.slot + kFirstSlotEntry);
    }
}

TEST(CwinCreate, CreateParamsBlockAndBinding) {
    EXPECT_NE(RegisterTestClass(), 0);
    WNDCLASSEXA info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetClassInfoExA(Instance(), kClassName, &info));
    EXPECT_EQ(info.lpfnWndProc, &CWIN::WindowProc);

    WindowRecorder w;
    EXPECT_EQ(w.hwnd, nullptr);
    HWND made = CreateTestWindow(w);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(w.hwnd, made);
    EXPECT_EQ(GetWindowLongA(made, GWL_USERDATA), reinterpret_cast<LONG>(static_cast<CWIN*>(&w)));
    ASSERT_FALSE(w.calls.empty());
    EXPECT_EQ(w.calls[0].slot, 5);  // nothing before WM_CREATE reaches the object
    EXPECT_EQ(w.calls[0].message, static_cast<UINT>(WM_CREATE));
    DestroyWindow(made);
}

// Records each message a window receives, including those before WM_CREATE.
std::vector<UINT>* g_hookLog;
HWND g_hookWindow;
LRESULT CALLBACK CallWndHook(int code, WPARAM wParam, LPARAM lParam) {
    const auto* msg = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && g_hookLog && (!g_hookWindow || msg->hwnd == g_hookWindow))
        g_hookLog->push_back(msg->message);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(CwinCreate, MessagesBeforeCreateGoStraightToTheDefaultProcedure) {
    class MinMax : public WindowRecorder {
    public:
        LRESULT OnGetMinMaxInfo(WPARAM wParam, LPARAM lParam) override {
            ++overridden;
            return WindowRecorder::OnGetMinMaxInfo(wParam, lParam);
        }
        int overridden = 0;
    } w;
    std::vector<UINT> seen;
    g_hookLog = &seen;
    g_hookWindow = nullptr;
    HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, CallWndHook, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    HWND made = CreateTestWindow(w, WS_OVERLAPPEDWINDOW);
    UnhookWindowsHookEx(hook);
    g_hookLog = nullptr;
    ASSERT_NE(made, nullptr);

    // The system did send WM_GETMINMAXINFO ahead of WM_CREATE ...
    auto create = std::find(seen.begin(), seen.end(), static_cast<UINT>(WM_CREATE));
    ASSERT_NE(create, seen.end());
    EXPECT_NE(std::find(seen.begin(), create, static_cast<UINT>(WM_GETMINMAXINFO)), create);
    // ... but no handler saw it, and nothing at all ran before OnCreate.
    ASSERT_FALSE(w.calls.empty());
    EXPECT_EQ(w.calls[0], (Call{5, WM_CREATE, 0, w.calls[0].lParam}));
    const int before = w.overridden;
    MINMAXINFO mmi{};
    SendMessageA(made, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    EXPECT_EQ(w.overridden, before + 1);  // bound now: the override runs
    DestroyWindow(made);
}

// Every listed message reaches its own slot with its parameters; a passing
// default hands it to OnDefault and CallDefWindowProc with its own number.
TEST(CwinDispatch, EveryMessageReachesItsSlot) {
    WindowRecorder w;
    HWND made = CreateTestWindow(w);
    ASSERT_NE(made, nullptr);
    w.fakeDefault = true;

    CreateParams block{sizeof(CreateParams), &w};
    CREATESTRUCTA cs{};
    cs.lpCreateParams = &block;

    // WM_DESTROY unbinds the object, so it goes last.
    std::vector<framework::MessageSlot> rows(std::begin(framework::kMessageSlots), std::end(framework::kMessageSlots));
    std::stable_partition(rows.begin(), rows.end(), [](const auto& r) { return r.message != WM_DESTROY; });

    for (const auto& row : rows) {
        SCOPED_TRACE(row.handler);
        w.calls.clear();
        const WPARAM wParam = 0x1000 + row.slot;
        const LPARAM lParam = row.message == WM_CREATE ? reinterpret_cast<LPARAM>(&cs) : 0x2000 + row.slot;
        const LRESULT result = SendMessageA(made, row.message, wParam, lParam);
        std::vector<Call> expected{{row.slot, row.message, wParam, lParam}};
        if (row.passesOn) {
            expected.push_back({kSlotOnDefault, row.message, wParam, lParam});
            expected.push_back({kSlotCallDefWindowProc, row.message, wParam, lParam});
            EXPECT_EQ(result, static_cast<LRESULT>(0x5000 + row.message));
        } else {
            EXPECT_EQ(result, 0);
        }
        EXPECT_EQ(w.calls, expected);
    }
    // The sent WM_DESTROY unbound the object from the still existing window.
    EXPECT_EQ(w.hwnd, nullptr);
    EXPECT_EQ(GetWindowLongA(made, GWL_USERDATA), 0);
    w.calls.clear();
    SendMessageA(made, WM_KEYDOWN, 1, 2);
    EXPECT_TRUE(w.calls.empty());
    DestroyWindow(made);
}

TEST(CwinDispatch, DefaultPathWithTheRealDefaultProcedure) {
    constexpr LRESULT kAnyResult = 0x7EADBEEF;
    WindowRecorder w;
    HWND made = CreateTestWindow(w);
    ASSERT_NE(made, nullptr);
    struct Row {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT result;
        std::vector<Call> calls;
    };
    const Row rows[] = {
        // Not in the table: OnDefault with its own number. (Wine's default
        // procedure answers 0 here where Windows answers TRUE: not compared.)
        {WM_POWERBROADCAST, 7, 9, kAnyResult, {{43, WM_POWERBROADCAST, 7, 9}, {45, WM_POWERBROADCAST, 7, 9}}},
        {WM_USER + 5, 1, 2, 0, {{43, WM_USER + 5, 1, 2}, {45, WM_USER + 5, 1, 2}}},
        {WM_HSCROLL, 3, 0, 0, {{13, WM_HSCROLL, 3, 0}, {43, WM_HSCROLL, 3, 0}, {45, WM_HSCROLL, 3, 0}}},
        {WM_VSCROLL, 4, 0, 0, {{42, WM_VSCROLL, 4, 0}, {43, WM_VSCROLL, 4, 0}, {45, WM_VSCROLL, 4, 0}}},
        // The private hooks never reach the default procedure.
        {0x600, 5, 6, 0, {{9, 0x600, 5, 6}}},
        {0x601, 7, 8, 0, {{40, 0x601, 7, 8}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "message 0x" << std::hex << row.message);
        w.calls.clear();
        const LRESULT result = SendMessageA(made, row.message, row.wParam, row.lParam);
        if (row.result != kAnyResult) {
            EXPECT_EQ(result, row.result);
        }
        EXPECT_EQ(w.calls, row.calls);
    }
    DestroyWindow(made);
}

WNDPROC g_original;
LONG g_userdataAtNcDestroy;
LRESULT CALLBACK WatchNcDestroy(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCDESTROY) g_userdataAtNcDestroy = GetWindowLongA(hwnd, GWL_USERDATA);
    return CallWindowProcA(g_original, hwnd, message, wParam, lParam);
}

TEST(CwinDestroy, DestroyWindowUnbinds) {
    WindowRecorder w;
    HWND made = CreateTestWindow(w);
    ASSERT_NE(made, nullptr);
    g_original = reinterpret_cast<WNDPROC>(SetWindowLongA(made, GWL_WNDPROC, reinterpret_cast<LONG>(WatchNcDestroy)));
    g_userdataAtNcDestroy = -1;
    w.calls.clear();
    ASSERT_TRUE(DestroyWindow(made));
    EXPECT_EQ(w.hwnd, nullptr);
    EXPECT_EQ(g_userdataAtNcDestroy, 0);
    // WM_DESTROY ran through the slot and the default; WM_NCDESTROY reached no handler.
    const std::vector<Call> destroy = CallsOfSlot(w.calls, 8);
    ASSERT_EQ(destroy.size(), 1u);
    EXPECT_EQ(w.calls.back(), (Call{45, WM_DESTROY, 0, 0}));
    for (const Call& c : w.calls) EXPECT_NE(c.message, static_cast<UINT>(WM_NCDESTROY)) << c;

    // The object may make a new window afterwards.
    HWND again = CreateTestWindow(w);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(w.hwnd, again);
    DestroyWindow(again);
    EXPECT_EQ(w.hwnd, nullptr);
}

TEST(CwinDestroy, ChildDestroyedWithItsParentIsUnbound) {
    WindowRecorder parent, child;
    ASSERT_NE(CreateTestWindow(parent), nullptr);
    ASSERT_NE(child.Create(Instance(), kClassName, parent.hwnd, 0, WS_CHILD, "", 0, 0, 10, 10, nullptr), nullptr);
    DestroyWindow(parent.hwnd);
    EXPECT_EQ(parent.hwnd, nullptr);
    EXPECT_EQ(child.hwnd, nullptr);
}

TEST(CwinCreate, OnCreateRefusingFailsCreate) {
    class Refuse : public CWIN {
    public:
        LRESULT OnCreate(WPARAM, LPARAM) override { return -1; }
    } w;
    // Wine tears such a window down without WM_DESTROY; Create must not keep its handle either way.
    EXPECT_EQ(CreateTestWindow(w), nullptr);
    EXPECT_EQ(w.hwnd, nullptr);
}

}  // namespace

#pragma once
// The 43 messages that CWIN::Dispatch routes, in slot order. This one list
// declares the handlers, defines their defaults, builds the dispatch switch
// and gives the tests their table; there is no second copy to drift.
//
// X(slot, handler, message, passesOn): passesOn is 0 for the framework's two
// private hooks, whose defaults return 0 without default processing.
#define SCRKIT_CWIN_MESSAGES(X)         \
    X(0, OnActivateApp, 0x001C, 1)      \
    X(1, OnChar, 0x0102, 1)             \
    X(2, OnClose, 0x0010, 1)            \
    X(3, OnCommand, 0x0111, 1)          \
    X(4, OnContextMenu, 0x007B, 1)      \
    X(5, OnCreate, 0x0001, 1)           \
    X(6, OnDrawItem, 0x002B, 1)         \
    X(7, OnDropFiles, 0x0233, 1)        \
    X(8, OnDestroy, 0x0002, 1)          \
    X(9, OnFrameworkMsg600, 0x0600, 0)  \
    X(10, OnEraseBkgnd, 0x0014, 1)      \
    X(11, OnGetMinMaxInfo, 0x0024, 1)   \
    X(12, OnHelp, 0x0053, 1)            \
    X(13, OnHScroll, 0x0114, 1)         \
    X(14, OnInitMenu, 0x0116, 1)        \
    X(15, OnKeyDown, 0x0100, 1)         \
    X(16, OnKeyUp, 0x0101, 1)           \
    X(17, OnKillFocus, 0x0008, 1)       \
    X(18, OnLButtonDblClk, 0x0203, 1)   \
    X(19, OnLButtonDown, 0x0201, 1)     \
    X(20, OnLButtonUp, 0x0202, 1)       \
    X(21, OnMButtonDblClk, 0x0209, 1)   \
    X(22, OnMButtonDown, 0x0207, 1)     \
    X(23, OnMButtonUp, 0x0208, 1)       \
    X(24, OnMenuSelect, 0x011F, 1)      \
    X(25, OnMouseMove, 0x0200, 1)       \
    X(26, OnMove, 0x0003, 1)            \
    X(27, OnNcActivate, 0x0086, 1)      \
    X(28, OnNotify, 0x004E, 1)          \
    X(29, OnPaint, 0x000F, 1)           \
    X(30, OnPaletteChanged, 0x0311, 1)  \
    X(31, OnQueryNewPalette, 0x030F, 1) \
    X(32, OnRButtonDown, 0x0204, 1)     \
    X(33, OnRButtonUp, 0x0205, 1)       \
    X(34, OnSetCursor, 0x0020, 1)       \
    X(35, OnSetFocus, 0x0007, 1)        \
    X(36, OnSize, 0x0005, 1)            \
    X(37, OnSysColorChange, 0x0015, 1)  \
    X(38, OnSysCommand, 0x0112, 1)      \
    X(39, OnSysKeyDown, 0x0104, 1)      \
    X(40, OnFrameworkMsg601, 0x0601, 0) \
    X(41, OnTimer, 0x0113, 1)           \
    X(42, OnVScroll, 0x0115, 1)

namespace framework {

struct MessageSlot {
    int slot;
    const char* handler;
    unsigned message;
    bool passesOn;  // the default handler hands the message to OnDefault
};

inline constexpr MessageSlot kMessageSlots[] = {
#define SCRKIT_ROW(slot, handler, message, passesOn) {slot, #handler, message, (passesOn) != 0},
    SCRKIT_CWIN_MESSAGES(SCRKIT_ROW)
#undef SCRKIT_ROW
};
inline constexpr int kMessageCount = sizeof kMessageSlots / sizeof kMessageSlots[0];
static_assert(kMessageCount == 43, "CWIN routes 43 messages");

constexpr bool SlotsInOrder() {
    for (int i = 0; i < kMessageCount; ++i)
        if (kMessageSlots[i].slot != i) return false;
    return true;
}
static_assert(SlotsInOrder(), "rows are listed in slot order");

// The private hooks, WM_USER + 0x200 and WM_USER + 0x201.
inline constexpr unsigned kFrameworkMsg600 = 0x600;
inline constexpr unsigned kFrameworkMsg601 = 0x601;

}  // namespace framework

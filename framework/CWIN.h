#pragma once
// Root of the window classes: one object owns at most one window, and every
// message of that window becomes a call of a virtual handler in a fixed slot.
#include <windows.h>

#include <cstddef>

#include "MessageTable.h"

// What Create hands to CreateWindowExA as the creation parameter. The layout
// is fixed: a 16-bit size of 6, then the object's address at byte offset 2.
#pragma pack(push, 1)
struct CreateParams {
    unsigned short size;
    class CWIN* object;
};
#pragma pack(pop)
static_assert(sizeof(CreateParams) == 6, "CreateParams is packed");
static_assert(offsetof(CreateParams, object) == 2, "object at byte offset 2");

class CWIN {
public:
    CWIN() = default;
    // Declared ahead of the handlers so that slot n stays vtable entry n + 2
    // (the ABI's two destructor entries) in every class of the hierarchy.
    // Deleting the object never touches its window.
    virtual ~CWIN() = default;
    CWIN(const CWIN&) = delete;
    CWIN& operator=(const CWIN&) = delete;

    // Slots 0 to 42, in the order of the message table.
#define SCRKIT_DECLARE(slot, handler, message, passesOn) virtual LRESULT handler(WPARAM wParam, LPARAM lParam);
    SCRKIT_CWIN_MESSAGES(SCRKIT_DECLARE)
#undef SCRKIT_DECLARE

    virtual LRESULT OnDefault(UINT message, WPARAM wParam, LPARAM lParam);          // 43
    virtual LRESULT CallDefDlgProc(UINT message, WPARAM wParam, LPARAM lParam);     // 44
    virtual LRESULT CallDefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);  // 45
    virtual LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);           // 46

    // Sets wc.lpfnWndProc to WindowProc and registers the class; the atom or 0.
    static ATOM RegisterWinClass(WNDCLASSEXA& wc);
    // Creates a window of a class registered through RegisterWinClass, bound
    // to this object from its WM_CREATE on; the window or null.
    HWND Create(HINSTANCE instance, const char* className, HWND parent, DWORD exStyle, DWORD style,
                const char* windowName, int x, int y, int width, int height, HMENU menu);
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND hwnd = nullptr;  // null before the window exists and from the end of its WM_DESTROY
};

// The vtable entry of slot 0 (entries 0 and 1 are the destructor's).
inline constexpr int kFirstSlotEntry = 2;

#pragma once
// Move-only owner of one Win32 resource. Traits name the empty value and the
// call that gives the resource back; reset() keeps GetLastError() intact, so
// a caller can clean up before it reports the failure that made it stop.
#include <windows.h>

#include <utility>

template <typename Traits>
class UniqueHandle {
public:
    using Type = typename Traits::Type;

    UniqueHandle() = default;
    explicit UniqueHandle(Type value) : value_(value) {}
    ~UniqueHandle() { reset(); }

    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    Type get() const { return value_; }
    explicit operator bool() const { return value_ != Traits::Empty(); }

    void reset(Type value = Traits::Empty()) {
        if (value_ != Traits::Empty()) {
            DWORD saved = GetLastError();
            Traits::Close(value_);
            SetLastError(saved);
        }
        value_ = value;
    }

    Type release() { return std::exchange(value_, Traits::Empty()); }

private:
    Type value_ = Traits::Empty();
};

namespace handle_traits {
struct Kernel {  // process, thread, event: null is empty
    using Type = HANDLE;
    static Type Empty() { return nullptr; }
    static void Close(Type h) { CloseHandle(h); }
};
struct File {  // CreateFileA reports failure as INVALID_HANDLE_VALUE
    using Type = HANDLE;
    static Type Empty() { return INVALID_HANDLE_VALUE; }
    static void Close(Type h) { CloseHandle(h); }
};
struct Find {
    using Type = HANDLE;
    static Type Empty() { return INVALID_HANDLE_VALUE; }
    static void Close(Type h) { FindClose(h); }
};
struct RegKey {
    using Type = HKEY;
    static Type Empty() { return nullptr; }
    static void Close(Type h) { RegCloseKey(h); }
};
struct Module {
    using Type = HMODULE;
    static Type Empty() { return nullptr; }
    static void Close(Type h) { FreeLibrary(h); }
};
struct Gdi {
    using Type = HGDIOBJ;
    static Type Empty() { return nullptr; }
    static void Close(Type h) { DeleteObject(h); }
};
struct Dc {  // made with CreateCompatibleDC; a DC from GetDC is a WindowDC
    using Type = HDC;
    static Type Empty() { return nullptr; }
    static void Close(Type h) { DeleteDC(h); }
};
struct Hook {
    using Type = HHOOK;
    static Type Empty() { return nullptr; }
    static void Close(Type h) { UnhookWindowsHookEx(h); }
};
struct WinEventHook {
    using Type = HWINEVENTHOOK;
    static Type Empty() { return nullptr; }
    static void Close(Type h) { UnhookWinEvent(h); }
};
struct Heap {  // HeapAlloc on the process heap
    using Type = void*;
    static Type Empty() { return nullptr; }
    static void Close(Type p) { HeapFree(GetProcessHeap(), 0, p); }
};
}  // namespace handle_traits

using UniqueKernelHandle = UniqueHandle<handle_traits::Kernel>;
using UniqueFileHandle = UniqueHandle<handle_traits::File>;
using UniqueFindHandle = UniqueHandle<handle_traits::Find>;
using UniqueRegKey = UniqueHandle<handle_traits::RegKey>;
using UniqueModule = UniqueHandle<handle_traits::Module>;
using UniqueGdiObject = UniqueHandle<handle_traits::Gdi>;
using UniqueDC = UniqueHandle<handle_traits::Dc>;
using UniqueHook = UniqueHandle<handle_traits::Hook>;
using UniqueWinEventHook = UniqueHandle<handle_traits::WinEventHook>;
using UniqueHeapBlock = UniqueHandle<handle_traits::Heap>;

// The types below give back or put back what they took rather than delete it.
// Their destructors keep GetLastError() too.
class KeepLastError {
public:
    KeepLastError() : saved_(GetLastError()) {}
    ~KeepLastError() { SetLastError(saved_); }
    KeepLastError(const KeepLastError&) = delete;
    KeepLastError& operator=(const KeepLastError&) = delete;

private:
    DWORD saved_;
};

// A device context from GetDC, given back with ReleaseDC to the same window
// (null: the screen).
class WindowDC {
public:
    explicit WindowDC(HWND hwnd) : hwnd_(hwnd), hdc_(GetDC(hwnd)) {}
    ~WindowDC() {
        KeepLastError keep;
        if (hdc_) ReleaseDC(hwnd_, hdc_);
    }
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    HDC get() const { return hdc_; }
    explicit operator bool() const { return hdc_ != nullptr; }

private:
    HWND hwnd_;
    HDC hdc_;
};

// BeginPaint/EndPaint around one WM_PAINT.
class PaintDC {
public:
    explicit PaintDC(HWND hwnd) : hwnd_(hwnd), hdc_(BeginPaint(hwnd, &ps_)) {}
    ~PaintDC() {
        KeepLastError keep;
        EndPaint(hwnd_, &ps_);
    }
    PaintDC(const PaintDC&) = delete;
    PaintDC& operator=(const PaintDC&) = delete;
    HDC get() const { return hdc_; }
    const PAINTSTRUCT& paint() const { return ps_; }

private:
    HWND hwnd_;
    PAINTSTRUCT ps_{};
    HDC hdc_;
};

// Selects an object into a DC and puts the previous one back.
class SelectedObject {
public:
    SelectedObject(HDC hdc, HGDIOBJ object) : hdc_(hdc), old_(SelectObject(hdc, object)) {}
    ~SelectedObject() {
        KeepLastError keep;
        if (old_) SelectObject(hdc_, old_);
    }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

private:
    HDC hdc_;
    HGDIOBJ old_;
};

// Selects a palette into a DC (none when it is null) and puts the previous
// one back with the same background flag.
class SelectedPalette {
public:
    SelectedPalette(HDC hdc, HPALETTE palette, BOOL background)
        : hdc_(hdc), background_(background), old_(palette ? SelectPalette(hdc, palette, background) : nullptr) {}
    ~SelectedPalette() {
        KeepLastError keep;
        if (old_) SelectPalette(hdc_, old_, background_);
    }
    SelectedPalette(const SelectedPalette&) = delete;
    SelectedPalette& operator=(const SelectedPalette&) = delete;

private:
    HDC hdc_;
    BOOL background_;
    HPALETTE old_;
};

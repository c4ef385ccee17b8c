#include "InputWatch.h"

namespace {

// The hooks receive no context of their own; one watch per process hears at a time.
InputWatch* volatile watching = nullptr;

// Keys match keys (WM_SYSKEYDOWN and WM_KEYDOWN alike: F10 and Alt may come
// as either), buttons the same button, a double-click its press.
UINT InputClass(UINT message) {
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        return WM_KEYDOWN;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        return WM_LBUTTONDOWN;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        return WM_MBUTTONDOWN;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        return WM_RBUTTONDOWN;
    default:
        return message;
    }
}

bool NotLater(DWORD time, DWORD than) { return static_cast<LONG>(than - time) >= 0; }  // tick counts wrap

class Locked {
public:
    explicit Locked(CRITICAL_SECTION& lock) : lock_(lock) { EnterCriticalSection(&lock_); }
    ~Locked() { LeaveCriticalSection(&lock_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    CRITICAL_SECTION& lock_;
};

}  // namespace

InputWatch::InputWatch() : records_{} { InitializeCriticalSection(&lock_); }

InputWatch::~InputWatch() {
    Stop();
    DeleteCriticalSection(&lock_);
}

bool InputWatch::Start() {
    if (thread_) return true;
    if (InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&watching), this, nullptr)) return false;
    ready_.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (ready_) thread_.reset(CreateThread(nullptr, 0, Serve, this, 0, &threadId_));
    if (thread_) {
        HANDLE either[] = {ready_.get(), thread_.get()};
        WaitForMultipleObjects(2, either, FALSE, INFINITE);  // the thread only installs the hooks first
        if (!hooked_) WaitForSingleObject(thread_.get(), INFINITE);
    }
    ready_.reset();
    if (hooked_) return true;
    thread_.reset();
    watching = nullptr;
    return false;
}

void InputWatch::Stop() {
    if (!thread_) return;
    PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
    WaitForSingleObject(thread_.get(), INFINITE);  // it only unhooks and returns
    thread_.reset();
    hooked_ = false;
    watching = nullptr;
}

DWORD WINAPI InputWatch::Serve(void* self) {
    auto* watch = static_cast<InputWatch*>(self);
    // Every key and mouse event of the desktop waits for our hooks (the
    // program that receives it too): they must not wait for a busy machine.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue that Stop posts to
    // The system calls low-level hooks on this thread, between the messages it serves.
    HINSTANCE instance = GetModuleHandleA(nullptr);
    const UniqueHook keyboard(SetWindowsHookExA(WH_KEYBOARD_LL, KeyboardHook, instance, 0));
    const UniqueHook mouse(SetWindowsHookExA(WH_MOUSE_LL, MouseHook, instance, 0));
    watch->hooked_ = keyboard && mouse;
    SetEvent(watch->ready_.get());
    if (keyboard && mouse)
        while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    return 0;  // the hooks come off here, the mouse's first
}

// Both hooks return at once and pass every input on: the system waits for
// them before the input goes anywhere.
LRESULT CALLBACK InputWatch::KeyboardHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && (wParam == WM_KEYDOWN || wParam == WM_SYSKEYDOWN)) {
        const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
        watching->Note({static_cast<UINT>(wParam), key->vkCode, {0, 0}, key->time});
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK InputWatch::MouseHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && (wParam == WM_MOUSEMOVE || wParam == WM_LBUTTONDOWN || wParam == WM_MBUTTONDOWN ||
                              wParam == WM_RBUTTONDOWN)) {
        const auto* mouse = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
        watching->Note({static_cast<UINT>(wParam), 0, mouse->pt, mouse->time});
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void InputWatch::Note(const WatchedInput& input) {
    Locked locked(lock_);
    // Moves in a row count by where they end, as the system merges them in a window's queue.
    if (input.message == WM_MOUSEMOVE && end_ > 0) {
        Record& last = At(end_ - 1);
        if (last.input.message == WM_MOUSEMOVE && !last.handled) {
            last.input = input;
            return;
        }
    }
    At(end_++) = {input, false};
}

InputWatch::Claim InputWatch::ClaimOwn(UINT message, DWORD code, DWORD time) {
    Locked locked(lock_);
    const UINT kind = InputClass(message);
    for (unsigned long index = end_; index-- > Oldest();) {
        Record& record = At(index);
        const WatchedInput& heard = record.input;
        if (InputClass(heard.message) != kind || heard.time != time) continue;
        if (kind == WM_KEYDOWN && heard.code != code) continue;
        if (record.handled) return Claim::Handled;
        record.handled = true;
        if (index > claimedBefore_) claimedBefore_ = index;
        return Claim::Fresh;
    }
    return Claim::Unheard;
}

void InputWatch::ClaimMovesUpTo(DWORD time) {
    Locked locked(lock_);
    for (unsigned long index = Oldest(); index < end_; ++index) {
        Record& record = At(index);
        if (record.input.message == WM_MOUSEMOVE && NotLater(record.input.time, time)) record.handled = true;
    }
}

bool InputWatch::TakeElsewhere(WatchedInput& input, bool all) {
    Locked locked(lock_);
    const unsigned long limit = all ? end_ : claimedBefore_;
    for (unsigned long index = Oldest(); index < limit && index < end_; ++index) {
        Record& record = At(index);
        if (record.handled) continue;
        record.handled = true;
        input = record.input;
        return true;
    }
    return false;
}

void InputWatch::Forget() {
    Locked locked(lock_);
    for (unsigned long index = Oldest(); index < end_; ++index) At(index).handled = true;
}

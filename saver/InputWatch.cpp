#include "InputWatch.h"

#include "ClosingRules.h"

namespace {

// The hooks receive no context of their own; one watch per process hears at a time.
InputWatch* volatile watching = nullptr;

// Keys match keys (WM_SYSKEYDOWN and WM_KEYDOWN alike: F10 and Alt may come
// as either), buttons the same button, a double-click its press.
UINT InputClass(UINT message) {
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: return WM_KEYDOWN;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: return WM_LBUTTONDOWN;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: return WM_MBUTTONDOWN;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: return WM_RBUTTONDOWN;
    default: return message;
    }
}

bool NotLater(DWORD time, DWORD than) { return static_cast<LONG>(than - time) >= 0; }  // tick counts wrap

LONG Load(volatile LONG& value) { return InterlockedCompareExchange(&value, 0, 0); }  // a full barrier too

// The writer rewrites a slot in a few instructions; a reader that meets it
// in the middle looks again, and gives up (for this time) only if the writer
// was stopped right there.
constexpr int kReadTries = 64;

#ifdef SCRKIT_SEAMS
// Windows 10 1709 and later remove a low-level hook whose call took longer
// than this, silently. Test builds do the same, so that a hook that waits
// for the saver's thread loses the watch here as it would there.
constexpr DWORD kHookLimitMs = 1000;
#endif

}  // namespace

InputWatch::InputWatch() : slots_{}, handled_{} {}

InputWatch::~InputWatch() { Stop(); }

bool InputWatch::Start() {
    Begin();
    return Started();
}

void InputWatch::Begin() {
    if (!thread_ && !InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&watching), this, nullptr)) {
        claimed_ = true;
        ready_.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        if (ready_) thread_.reset(CreateThread(nullptr, 0, Serve, this, 0, &threadId_));
    }
}

bool InputWatch::Started() {
    if (thread_ && ready_) {
        HANDLE either[] = {ready_.get(), thread_.get()};
        WaitForMultipleObjects(2, either, FALSE, INFINITE);  // the thread only installs the hooks first
        if (!hooked_) WaitForSingleObject(thread_.get(), INFINITE);
    }
    ready_.reset();
    if (hooked_) return true;
    if (claimed_) {
        thread_.reset();
        watching = nullptr;
        claimed_ = false;
    }
    return false;
}

void InputWatch::Stop() {
    if (ready_) Started();  // a thread that has not made its queue would miss the quit message
    if (!thread_) return;
    PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
    WaitForSingleObject(thread_.get(), INFINITE);  // it only unhooks and returns
    thread_.reset();
    ready_.reset();
    hooked_ = false;
    claimed_ = false;
    watching = nullptr;
}

bool InputWatch::Restart() {
    const unsigned long heard = heard_;
    // A hook call still waiting for the old thread is served before its quit message.
    Stop();
    const bool slowOnly = heard_ != heard;
    Start();
    return slowOnly;
}

DWORD WINAPI InputWatch::Serve(void* self) {
    auto* watch = static_cast<InputWatch*>(self);
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue that Stop posts to
    // Every key and mouse event of the desktop waits for our hooks (the
    // program that receives it too): they must not wait for a busy machine.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    // The system calls low-level hooks on this thread, between the messages it serves.
    HINSTANCE instance = GetModuleHandleA(nullptr);
    watch->keyboard_.reset(SetWindowsHookExA(WH_KEYBOARD_LL, KeyboardHook, instance, 0));
    watch->mouse_.reset(SetWindowsHookExA(WH_MOUSE_LL, MouseHook, instance, 0));
    watch->hooked_ = watch->keyboard_ && watch->mouse_;
#ifdef SCRKIT_SEAMS
    if (watch->hooked_) InterlockedIncrement(reinterpret_cast<volatile LONG*>(&watch->installs_));
#endif
    const bool hooked = watch->hooked_;
    SetEvent(watch->ready_.get());
    if (hooked) watch->ServeMessages();
    watch->Unhook();  // the hooks come off here
    return 0;
}

void InputWatch::ServeMessages() {
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
#ifdef SCRKIT_SEAMS
        if (message.message == kDropHooks) {
            Unhook();  // Windows unhooks without a word to the thread: it serves on
            SetEvent(reinterpret_cast<HANDLE>(message.lParam));
            continue;
        }
        if (message.message == kNoteRecord) {
            const auto* record = reinterpret_cast<const WatchedInput*>(message.lParam);
            ++heard_;
            Note(*record);
            SetEvent(reinterpret_cast<HANDLE>(message.wParam));
            continue;
        }
#endif
        DispatchMessageA(&message);
    }
}

// Both hooks return at once and pass every input on: the system waits for
// them before the input goes anywhere.
LRESULT InputWatch::HookCall(int code, WPARAM wParam, LPARAM lParam, void (InputWatch::*note)(WPARAM, LPARAM)) {
#ifdef SCRKIT_SEAMS
    const DWORD began = GetTickCount();
#endif
    if (code == HC_ACTION) {
        ++watching->heard_;
        (watching->*note)(wParam, lParam);
    }
#ifdef SCRKIT_SEAMS
    if (GetTickCount() - began > kHookLimitMs) watching->Unhook();
#endif
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK InputWatch::KeyboardHook(int code, WPARAM wParam, LPARAM lParam) {
    return HookCall(code, wParam, lParam, &InputWatch::NoteKey);
}

LRESULT CALLBACK InputWatch::MouseHook(int code, WPARAM wParam, LPARAM lParam) {
    return HookCall(code, wParam, lParam, &InputWatch::NoteMouse);
}

void InputWatch::NoteKey(WPARAM wParam, LPARAM lParam) {
    if (wParam != WM_KEYDOWN && wParam != WM_SYSKEYDOWN) return;
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    Note({static_cast<UINT>(wParam), GenericKey(key->vkCode), {0, 0}, key->time});
}

void InputWatch::NoteMouse(WPARAM wParam, LPARAM lParam) {
    if (wParam != WM_MOUSEMOVE && wParam != WM_LBUTTONDOWN && wParam != WM_MBUTTONDOWN && wParam != WM_RBUTTONDOWN)
        return;
    const auto* mouse = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
    Note({static_cast<UINT>(wParam), 0, mouse->pt, mouse->time});
}

// Both hooks come off, the mouse's first.
void InputWatch::Unhook() {
    mouse_.reset();
    keyboard_.reset();
}

void InputWatch::Write(Slot& slot, const WatchedInput& input) {
    InterlockedIncrement(&slot.version);  // odd: a reader copying now looks again
    slot.input = input;
    InterlockedIncrement(&slot.version);
}

void InputWatch::Note(const WatchedInput& input) {
    const unsigned long end = end_;
    // Moves in a row count by where they end, as the system merges them in a
    // window's queue. A move the reader handled already becomes new by its version.
    if (input.message == WM_MOUSEMOVE && end > 0) {
        Slot& last = At(end - 1);
        if (last.input.message == WM_MOUSEMOVE) {
            Write(last, input);
            return;
        }
    }
    Write(At(end), input);
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&end_), static_cast<LONG>(end + 1));  // published
}

bool InputWatch::Read(unsigned long index, WatchedInput& input, LONG& version) {
    Slot& slot = At(index);
    for (int tries = 0; tries < kReadTries; ++tries) {
        const LONG before = Load(slot.version);
        input = slot.input;
        const LONG after = Load(slot.version);
        // The writer fills the slot of index end_ before it publishes it.
        if (before == after && !(before & 1)) {
            if (Published() - index >= kCapacity) return false;  // overwritten by a newer record
            version = before;
            return true;
        }
        Sleep(0);
    }
    return false;
}

InputWatch::Claim InputWatch::ClaimOwn(UINT message, DWORD code, DWORD time) {
    const UINT kind = InputClass(message);
    for (unsigned long index = Published(); index-- > Oldest();) {
        WatchedInput heard;
        LONG version;
        if (!Read(index, heard, version)) continue;
        if (InputClass(heard.message) != kind || heard.time != time) continue;
        if (kind == WM_KEYDOWN && heard.code != code) continue;
        if (IsHandled(index, version)) return Claim::Handled;
        MarkHandled(index, version);
        if (index > claimedBefore_) claimedBefore_ = index;
        return Claim::Fresh;
    }
    return Claim::Unheard;
}

void InputWatch::ClaimMovesUpTo(DWORD time) {
    for (unsigned long index = Oldest(); index < Published(); ++index) {
        WatchedInput heard;
        LONG version;
        if (Read(index, heard, version) && heard.message == WM_MOUSEMOVE && NotLater(heard.time, time))
            MarkHandled(index, version);
    }
}

bool InputWatch::TakeElsewhere(WatchedInput& input) { return TakeUnhandledBelow(Published(), input); }

bool InputWatch::TakeElsewhereBeforeClaimed(WatchedInput& input) { return TakeUnhandledBelow(claimedBefore_, input); }

bool InputWatch::TakeUnhandledBelow(unsigned long limit, WatchedInput& input) {
    const unsigned long end = Published();
    for (unsigned long index = Oldest(); index < limit && index < end; ++index) {
        LONG version;
        // A record being rewritten waits for the next call: the order is kept.
        if (!Read(index, input, version)) return false;
        if (IsHandled(index, version)) continue;
        MarkHandled(index, version);
        return true;
    }
    return false;
}

void InputWatch::Forget() {
    for (unsigned long index = Oldest(); index < Published(); ++index) {
        WatchedInput heard;
        LONG version;
        if (Read(index, heard, version)) MarkHandled(index, version);
    }
}

#ifdef SCRKIT_SEAMS
void InputWatch::DropHooks() {
    if (!thread_) return;
    UniqueKernelHandle dropped(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    PostThreadMessageA(threadId_, kDropHooks, 0, reinterpret_cast<LPARAM>(dropped.get()));
    WaitForSingleObject(dropped.get(), INFINITE);
}

void InputWatch::NoteAsHook(const WatchedInput& input) {
    if (!thread_) return;
    UniqueKernelHandle noted(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    PostThreadMessageA(threadId_, kNoteRecord, reinterpret_cast<WPARAM>(noted.get()), reinterpret_cast<LPARAM>(&input));
    WaitForSingleObject(noted.get(), INFINITE);
}

namespace {
DWORD LastInputTime() {
    LASTINPUTINFO last{sizeof last, 0};
    return GetLastInputInfo(&last) ? last.dwTime : 0;
}
}  // namespace

void InputWatch::StallWhileReading(DWORD ms, DWORD firstInputMs) {
    constexpr DWORD kLookMs = 10;
    const DWORD before = LastInputTime();
    unsigned long index = Oldest();
    WatchedInput heard;
    LONG version;
    if (index < Published()) Read(index, heard, version);
    for (DWORD waited = 0; LastInputTime() == before && waited < firstInputMs; waited += kLookMs) Sleep(kLookMs);
    Sleep(ms);
    // And on until a message is sent to this thread (a test asking what came
    // meanwhile): a test the machine keeps from running a while must not find
    // the stall over and the input handled.
    for (DWORD waited = 0; !(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) && waited < firstInputMs;
         waited += kLookMs)
        Sleep(kLookMs);
    if (index < Published()) Read(index, heard, version);
    lastInputAtStallEnd_ = LastInputTime();
}
#endif

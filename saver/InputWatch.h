#pragma once
// Hears the user's keys, buttons and mouse moves wherever they go: to the
// saver window, to the hosted program while it starts or holds the
// foreground, to a window on another monitor. A program that polls the
// system's key state cannot take them away first.
//
// Low-level keyboard and mouse hooks run on a thread of the watch's own
// (the system calls them on the thread that installed them, which must
// serve messages). That thread owns no window and touches none: its hooks
// only note each input in a ring that the saver's thread reads. Every input
// goes on to its window unchanged.
//
// The hooks never wait for the saver's thread: the system removes a hook
// that keeps the input waiting too long (LowLevelHooksTimeout, at most a
// second), without telling anyone, and the saver's thread runs at normal
// priority beside a hosted program that may keep the machine busy. So the
// ring has one writer (the watch's thread) and one reader (the saver's
// thread) and no lock: the writer publishes a record by raising its count,
// and marks a record it rewrites by its version.
//
// The saver's thread claims what its own windows received (their messages
// carry the same time as the hooks' records), so that nothing is handled
// twice; what stays unclaimed until the next timer tick went elsewhere: the
// timer comes only once the window's queue holds no input.
#include <windows.h>

#include "UniqueHandle.h"

struct WatchedInput {
    UINT message;  // WM_KEYDOWN, WM_SYSKEYDOWN, WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN or WM_MOUSEMOVE
    DWORD code;    // virtual-key code of a key, the generic one for Shift, Ctrl and Alt (VK_SHIFT, not VK_LSHIFT)
    POINT point;   // cursor position of mouse input, screen coordinates in physical pixels
    DWORD time;    // as GetMessageTime gives it for the message made from the same input
};

class InputWatch {
public:
    InputWatch();
    ~InputWatch();
    InputWatch(const InputWatch&) = delete;
    InputWatch& operator=(const InputWatch&) = delete;

    // Installs the hooks on the watch's thread; false when the system refuses
    // them or another watch of this process runs. What was heard before stays.
    bool Start();
    // Start in two halves: Begin starts the watch's thread, which installs
    // the hooks while the caller goes on; Started waits until they are in.
    void Begin();
    bool Started();
    // Removes the hooks and ends the thread.
    void Stop();
    // Stop and Start: for hooks the system has removed. True when the hooks
    // heard input while the old thread ended (they were only slow, not gone).
    bool Restart();
    bool running() const { return static_cast<bool>(thread_); }
    // Every input the hooks were called for so far, releases and the wheel
    // included; it stands still while the hooks are gone.
    unsigned long HeardCount() const { return heard_; }

    enum class Claim {
        Unheard,  // no hook saw it (a message posted to the window, or no watch): new input
        Fresh,    // heard and not handled yet: new input; what was heard before it went elsewhere
        Handled,  // already handled as input that went elsewhere
    };
    // The window received this key (WM_KEYDOWN, WM_SYSKEYDOWN) or button
    // (WM_xBUTTONDOWN or WM_xBUTTONDBLCLK): marks its record handled.
    // With Fresh, earlier unhandled records wait in TakeElsewhereBeforeClaimed.
    Claim ClaimOwn(UINT message, DWORD code, DWORD time);
    // The window received a mouse move at this time: it stands for every move heard up to then.
    void ClaimMovesUpTo(DWORD time);
    // The oldest input that did not reach the window; false when there is none.
    bool TakeElsewhere(WatchedInput& input);
    // The same, only what was heard before the record last claimed Fresh.
    bool TakeElsewhereBeforeClaimed(WatchedInput& input);
    // Forgets every input heard so far.
    void Forget();

#ifdef SCRKIT_SEAMS
    // Test builds only. The hooks come off as the system removes them: the
    // thread runs on and no one is told.
    void DropHooks();
    // How often hooks were installed.
    unsigned long Installs() const { return installs_; }
    // The watch's thread notes this record as its hooks would.
    void NoteAsHook(const WatchedInput& input);
    // The saver's thread stops in the middle of reading the ring, as when the
    // system gives its time to a busy program: until the system has input
    // (at most firstInputMs), then for `ms` more, and then until a message is
    // sent to the thread (at most firstInputMs).
    void StallWhileReading(DWORD ms, DWORD firstInputMs);
    // The system's last input time (GetLastInputInfo) as the last stall ended.
    DWORD LastInputAtStallEnd() const { return lastInputAtStallEnd_; }
    static constexpr UINT kDropHooks = WM_APP + 1;  // the watch's thread's messages
    static constexpr UINT kNoteRecord = WM_APP + 2;
#endif

private:
    struct Slot {
        WatchedInput input;
        volatile LONG version;  // odd while the writer rewrites the slot
    };
    static constexpr unsigned kCapacity = 256;  // records kept, handled ones included

    static DWORD WINAPI Serve(void* self);
    static LRESULT CALLBACK KeyboardHook(int code, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK MouseHook(int code, WPARAM wParam, LPARAM lParam);
    static LRESULT HookCall(int code, WPARAM wParam, LPARAM lParam, void (InputWatch::*note)(WPARAM, LPARAM));
    void NoteKey(WPARAM wParam, LPARAM lParam);    // the watch's thread only
    void NoteMouse(WPARAM wParam, LPARAM lParam);  // the watch's thread only
    void Unhook();
    void ServeMessages();
    void Note(const WatchedInput& input);  // the watch's thread only
    static void Write(Slot& slot, const WatchedInput& input);
    // The reader's copy of a record still in the ring; false while the
    // writer rewrites it or once it has been overwritten.
    bool Read(unsigned long index, WatchedInput& input, LONG& version);
    bool TakeUnhandledBelow(unsigned long limit, WatchedInput& input);
    bool IsHandled(unsigned long index, LONG version) const { return handled_[index % kCapacity] == version; }
    void MarkHandled(unsigned long index, LONG version) { handled_[index % kCapacity] = version; }
    Slot& At(unsigned long index) { return slots_[index % kCapacity]; }
    unsigned long Published() const { return end_; }
    // The oldest record no rewrite can touch: the writer may be filling the slot of index end_ already.
    unsigned long Oldest() const {
        unsigned long end = end_;
        return end >= kCapacity ? end - kCapacity + 1 : 0;
    }
    // Written by the watch's thread.
    Slot slots_[kCapacity];
    volatile unsigned long end_ = 0;    // records published; the next goes to end_ % kCapacity
    volatile unsigned long heard_ = 0;  // every hook call
    // Read and written by the saver's thread only.
    LONG handled_[kCapacity];          // the slot's version when its record was handled
    unsigned long claimedBefore_ = 0;  // unhandled records below this index went elsewhere

    UniqueKernelHandle thread_;
    DWORD threadId_ = 0;
    UniqueKernelHandle ready_;
    bool claimed_ = false;  // this watch is the process's one
    bool hooked_ = false;
    UniqueHook keyboard_;  // the watch's thread's
    UniqueHook mouse_;
#ifdef SCRKIT_SEAMS
    volatile unsigned long installs_ = 0;
    DWORD lastInputAtStallEnd_ = 0;
#endif
};

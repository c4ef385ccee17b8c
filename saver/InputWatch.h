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
// The saver's thread claims what its own window received (the window's
// messages carry the same time as the hooks' records), so that nothing is
// handled twice; what stays unclaimed until the next timer tick went
// elsewhere: the timer comes only once the window's queue holds no input.
#include <windows.h>

#include "UniqueHandle.h"

struct WatchedInput {
    UINT message;  // WM_KEYDOWN, WM_SYSKEYDOWN, WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN or WM_MOUSEMOVE
    DWORD code;    // virtual-key code of a key
    POINT point;   // cursor position of mouse input, screen coordinates
    DWORD time;    // as GetMessageTime gives it for the message made from the same input
};

class InputWatch {
public:
    InputWatch();
    ~InputWatch();
    InputWatch(const InputWatch&) = delete;
    InputWatch& operator=(const InputWatch&) = delete;

    // Installs the hooks on the watch's thread; false when the system refuses
    // them or another watch of this process runs.
    bool Start();
    // Removes the hooks and ends the thread.
    void Stop();
    bool running() const { return static_cast<bool>(thread_); }

    enum class Claim {
        Unheard,  // no hook saw it (a message posted to the window, or no watch): new input
        Fresh,    // heard and not handled yet: new input; what was heard before it went elsewhere
        Handled,  // already handled as input that went elsewhere
    };
    // The window received this key (WM_KEYDOWN, WM_SYSKEYDOWN) or button
    // (WM_xBUTTONDOWN or WM_xBUTTONDBLCLK): marks its record handled.
    // With Fresh, earlier unhandled records wait in TakeElsewhere.
    Claim ClaimOwn(UINT message, DWORD code, DWORD time);
    // The window received a mouse move at this time: it stands for every move heard up to then.
    void ClaimMovesUpTo(DWORD time);
    // The oldest input that did not reach the window, before the record last
    // claimed Fresh (all of it when `all`); false when there is none.
    bool TakeElsewhere(WatchedInput& input, bool all);
    // Forgets every input heard so far.
    void Forget();

private:
    struct Record {
        WatchedInput input;
        bool handled;
    };
    static constexpr unsigned kCapacity = 256;  // records kept, handled ones included

    static DWORD WINAPI Serve(void* self);
    static LRESULT CALLBACK KeyboardHook(int code, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK MouseHook(int code, WPARAM wParam, LPARAM lParam);
    void Note(const WatchedInput& input);
    Record& At(unsigned long index) { return records_[index % kCapacity]; }
    unsigned long Oldest() const { return end_ > kCapacity ? end_ - kCapacity : 0; }

    CRITICAL_SECTION lock_;
    Record records_[kCapacity];
    unsigned long end_ = 0;            // records noted so far; the next goes to end_ % kCapacity
    unsigned long claimedBefore_ = 0;  // unhandled records below this index went elsewhere
    UniqueKernelHandle thread_;
    DWORD threadId_ = 0;
    UniqueKernelHandle ready_;
    bool hooked_ = false;
};

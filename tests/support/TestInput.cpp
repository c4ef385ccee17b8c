#include "TestInput.h"

#include <cstdio>

#include "TestDir.h"
#include "TestProcess.h"

INPUT MouseTo(int x, int y) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    // Rounds up, since the system scales back rounding down. On a 1000-pixel screen x = 1 gives
    // 66, which maps back to pixel 1; 65 would map to 0. The 64-bit product cannot overflow.
    in.mi.dx = static_cast<LONG>((static_cast<long long>(x) * 65536 + w - 1) / w);
    in.mi.dy = static_cast<LONG>((static_cast<long long>(y) * 65536 + h - 1) / h);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    return in;
}

INPUT Key(WORD vk, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
}

INPUT Button(DWORD flags) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    return in;
}

std::vector<INPUT> KeyStroke(WORD vk, bool alt) {
    if (!alt) return {Key(vk, false), Key(vk, true)};
    return {Key(VK_MENU, false), Key(vk, false), Key(vk, true), Key(VK_MENU, true)};
}

void Send(const std::vector<INPUT>& input) {
    SendInput(static_cast<UINT>(input.size()), const_cast<INPUT*>(input.data()), sizeof(INPUT));
}

void SettleCursor(int x, int y) {
    SetCursorPos(x, y);
    POINT at{};
    for (DWORD start = GetTickCount();
         GetCursorPos(&at) && (at.x != x || at.y != y) && GetTickCount() - start < kPatienceMs;)
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    for (int round = 0; round < 5; ++round) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
}

bool XInput(const std::string& arguments) {
    static int count = 0;
    char name[64];
    // The counter gives each call its own marker file.
    snprintf(name, sizeof name, "/tmp/scrkit-xinput-%lu-%d", GetCurrentProcessId(), ++count);
    const std::string done = WindowsPath(name);
    DeleteFileA(done.c_str());
    // With && the marker appears only if xdotool succeeded.
    bool sent = RunUnixCommand("xdotool " + arguments + " && touch " + name, done);
    DeleteFileA(done.c_str());
    return sent;
}

#pragma once
// A window class that overrides every slot and logs each call, so that a
// test compares what our dispatch did with a short table of expected calls.
#include <windows.h>

#include <ostream>
#include <vector>

#include "CDLG.h"

struct Call {
    int slot;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Call& o) const {
        return slot == o.slot && message == o.message && wParam == o.wParam && lParam == o.lParam;
    }
};
inline std::ostream& operator<<(std::ostream& os, const Call& c) {
    return os << "{slot " << c.slot << ", msg 0x" << std::hex << c.message << ", w 0x" << c.wParam << ", l 0x"
              << c.lParam << std::dec << "}";
}

constexpr int kSlotOnDefault = 43;
constexpr int kSlotCallDefDlgProc = 44;
constexpr int kSlotCallDefWindowProc = 45;
constexpr int kSlotOnInitDialog = 47;

// Base is CWIN or a class derived from it.
template <typename Base>
class Recorder : public Base {
public:
    std::vector<Call> calls;
    // When set, CallDefWindowProc logs and answers 0x5000 + message instead
    // of running DefWindowProcA, so arbitrary parameters are safe to send.
    bool fakeDefault = false;

#define SCRKIT_RECORD(slot, handler, message, passesOn)      \
    LRESULT handler(WPARAM wParam, LPARAM lParam) override { \
        calls.push_back({slot, message, wParam, lParam});    \
        return Base::handler(wParam, lParam);                \
    }
    SCRKIT_CWIN_MESSAGES(SCRKIT_RECORD)
#undef SCRKIT_RECORD

    LRESULT OnDefault(UINT message, WPARAM wParam, LPARAM lParam) override {
        calls.push_back({kSlotOnDefault, message, wParam, lParam});
        return Base::OnDefault(message, wParam, lParam);
    }
    LRESULT CallDefDlgProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        calls.push_back({kSlotCallDefDlgProc, message, wParam, lParam});
        return Base::CallDefDlgProc(message, wParam, lParam);
    }
    LRESULT CallDefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        calls.push_back({kSlotCallDefWindowProc, message, wParam, lParam});
        if (fakeDefault) return 0x5000 + message;
        return Base::CallDefWindowProc(message, wParam, lParam);
    }
};

// A dialog recorder also logs slot 47.
class DialogRecorder : public Recorder<CDLG> {
public:
    LRESULT OnInitDialog(WPARAM wParam, LPARAM lParam) override {
        calls.push_back({kSlotOnInitDialog, WM_INITDIALOG, wParam, lParam});
        return Recorder<CDLG>::OnInitDialog(wParam, lParam);
    }
};

// The calls of one slot, in order.
inline std::vector<Call> CallsOfSlot(const std::vector<Call>& calls, int slot) {
    std::vector<Call> out;
    for (const Call& c : calls)
        if (c.slot == slot) out.push_back(c);
    return out;
}

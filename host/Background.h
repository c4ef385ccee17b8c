#pragma once
// The black window that hides the desktop behind the hosted program in
// full-screen mode; the saver window above it is transparent.
#include "CWIN.h"

// Whoever applies the closing rules to the input that reaches the background.
class BackgroundInput {
public:
    virtual void InputOnBackground(UINT message, WPARAM wParam, LPARAM lParam) = 0;

protected:
    ~BackgroundInput() = default;
};

class zkBackground : public CWIN {
public:
    LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnPaint(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSetCursor(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnDefault(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Input on the monitors beside the saver window's reaches this window:
    // the saver applies its closing rules to it.
    LRESULT OnKeyDown(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSysKeyDown(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnMButtonDown(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnRButtonDown(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam) override;

    BackgroundInput* owner = nullptr;  // the saver whose background this is

private:
    LRESULT Input(UINT message, WPARAM wParam, LPARAM lParam);
};

// The rectangle of every monitor together (the virtual screen).
RECT EveryMonitor();

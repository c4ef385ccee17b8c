#pragma once
// The black window that hides the desktop behind the hosted program in
// full-screen mode; the saver window above it is transparent.
#include "CWIN.h"

class zkBackground : public CWIN {
public:
    LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnPaint(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSetCursor(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnDefault(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// The rectangle of every monitor together (the virtual screen).
RECT EveryMonitor();

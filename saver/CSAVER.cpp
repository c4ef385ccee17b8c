#include "CSAVER.h"

#include <cstdlib>
#include <ctime>

#include "UniqueHandle.h"

int CSAVER::Run(const SaverArgs& args, HINSTANCE instance, int showCommand) {
    // Set before anything else, because FullScreen() reads mode and decides the window style, the
    // system flag and the password check.
    mode = static_cast<Mode>(args.mode);
    parentWindow = args.parentWindow;
    previousForeground = args.previousForeground;

    if (mode != ModeFullScreen && !parentWindow) {
        PostQuitMessage(0);
        return 0;
    }
    if (!CreateSaverWindow(instance, showCommand, parentWindow)) {
        PostQuitMessage(0);
        return 0;
    }

    UINT scratch = 0;
    // Set only once the window exists, so the early returns above have nothing to undo; the call
    // after the loop clears it again.
    if (FullScreen()) SystemParametersInfoA(SPI_SCREENSAVERRUNNING, TRUE, &scratch, 0);

    // IsWindow comes before each wait: the loop also ends when the window is
    // gone without a quit message (an accepted close destroys it directly).
    MSG msg;
    while (IsWindow(hwnd) && GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }

    if (FullScreen()) SystemParametersInfoA(SPI_SCREENSAVERRUNNING, FALSE, &scratch, 0);
    return 0;
}

HWND CSAVER::CreateSaverWindow(HINSTANCE instance, int showCommand, HWND parent) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.hInstance = instance;
    wc.style = CS_BYTEALIGNCLIENT | CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = className;
    if (!RegisterWinClass(wc)) return nullptr;

    DWORD style, exStyle;
    if (!FullScreen()) {
        // A disabled child: the preview pane keeps the mouse and the keyboard.
        GetWindowRect(parentWindow, &clientRect);
        ScreenToClient(parentWindow, reinterpret_cast<POINT*>(&clientRect.left));
        ScreenToClient(parentWindow, reinterpret_cast<POINT*>(&clientRect.right));
        style = WS_CHILD | WS_DISABLED;
        exStyle = 0;
    } else {
        clientRect = PrimaryScreen();
        style = WS_POPUP | WS_CLIPCHILDREN;
        exStyle = WS_EX_TOPMOST;
    }
    if (Create(instance, className, parent, exStyle, style, "", clientRect.left, clientRect.top,
               clientRect.right - clientRect.left, clientRect.bottom - clientRect.top, nullptr)) {
        ShowWindow(hwnd, showCommand);
        UpdateWindow(hwnd);
    }
    return hwnd;
}

RECT CSAVER::PrimaryScreen() { return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

void CSAVER::FitScreen() {
    clientRect = PrimaryScreen();
    SetWindowPos(hwnd, nullptr, clientRect.left, clientRect.top, clientRect.right - clientRect.left,
                 clientRect.bottom - clientRect.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CSAVER::OnCreate(WPARAM wParam, LPARAM lParam) {
    // Derived savers draw their randomness from the standard generator.
    srand(static_cast<unsigned>(time(nullptr)));
    // The base point for BeyondThreshold: with the default threshold of 8, a cursor starting at x
    // = 500 may reach 508, and 509 requests a close.
    GetCursorPos(&startCursor);
    GetClientRect(hwnd, &clientRect);
    passwordRequired = ReadPasswordPolicy();
    BuildPalette();
    if (snapshotDesktop) {
        WindowDC screen(nullptr);
        snapshotBitmap = CreateCompatibleBitmap(screen.get(), clientRect.right - clientRect.left,
                                                clientRect.bottom - clientRect.top);
        // If the bitmap could not be made, the state stays 0 and OnTimer goes straight to normal
        // ticks.
        if (snapshotBitmap) snapshotState = 1;
    }
    // Comes last because an override may rely on the client size, palette and snapshot state set
    // above.
    InitSaver();
    return OnDefault(WM_CREATE, wParam, lParam);
}

LRESULT CSAVER::OnPaint(WPARAM, LPARAM) {
    if (closing) return 0;
    PaintDC paint(hwnd);
    if (failed) {
        DrawFailure(paint.get());
    } else {
        SaverPaletteSelected palette(*this, paint.get());
        RealizeSaverPalette(paint.get());
        DrawScreen(paint.get());
    }
    return 0;
}

LRESULT CSAVER::OnTimer(WPARAM, LPARAM) {
    // KillTimer does not remove a WM_TIMER already queued, and after EndSaver a derived saver may
    // have nothing left to draw with.
    if (closing) return 0;
    if (failed) {
        WindowDC dc(hwnd);
        DrawFailure(dc.get());
        return 0;
    }
    // The snapshot uses up two ticks: the first hides the window, the second copies and shows it
    // again, and Tick first runs on the third, after about 300 ms at the default interval.
    if (snapshotState == 1) {
        // Hidden for one period, so that the screen shows what lies beneath.
        snapshotState = 2;
        ShowWindow(hwnd, SW_HIDE);
        return 0;
    }
    if (snapshotState == 2) {
        snapshotState = 3;
        UniqueDC memory(CreateCompatibleDC(nullptr));
        if (!memory) {
            DeleteObject(snapshotBitmap);
            snapshotBitmap = nullptr;
        } else {
            WindowDC dc(hwnd);
            {
                SaverPaletteSelected windowPalette(*this, dc.get());
                SaverPaletteSelected memoryPalette(*this, memory.get());
                RealizeSaverPalette(dc.get());
                {
                    // Selected only for the copy: a bitmap can be in just one DC at a time, and a
                    // saver will want to select snapshotBitmap later.
                    SelectedObject bitmap(memory.get(), snapshotBitmap);
                    BitBlt(memory.get(), 0, 0, clientRect.right - clientRect.left, clientRect.bottom - clientRect.top,
                           dc.get(), clientRect.left, clientRect.top, SRCCOPY);
                }
                ShowWindow(hwnd, SW_SHOW);
            }
            memory.reset();  // before the window's DC goes back
            return 0;
        }
    }
    WindowDC dc(hwnd);
    SaverPaletteSelected palette(*this, dc.get());
    RealizeSaverPalette(dc.get());
    Tick(dc.get());
    return 0;
}

LRESULT CSAVER::OnClose(WPARAM, LPARAM) {
    // A preview closes without asking, since VerifyPassword is called only in full screen.
    if (!FullScreen() || VerifyPassword()) {
        StopTimer();
        closing = 1;
        {
            // The inner scope gives the DC back before the window is destroyed.
            WindowDC dc(hwnd);
            EndSaver(dc.get());
        }
        // OnDestroy runs inside this call and hwnd is cleared only afterwards, which makes
        // IsWindow fail and ends the loop in Run.
        DestroyWindow(hwnd);
        hwnd = nullptr;
    } else {
        // Refused: measure mouse movement afresh from where the cursor is now.
        GetCursorPos(&startCursor);
    }
    // WM_CLOSE never reaches the default procedure, which would destroy the window.
    return 0;
}

LRESULT CSAVER::OnDestroy(WPARAM, LPARAM) {
    if (snapshotBitmap) {
        DeleteObject(snapshotBitmap);
        snapshotBitmap = nullptr;
    }
    FreePalette();
    if (FullScreen() && previousForeground) SetForegroundWindow(previousForeground);
    PostQuitMessage(0);
    return 0;
}

LRESULT CSAVER::OnEraseBkgnd(WPARAM, LPARAM) {
    return 1;  // DrawScreen covers the window
}

void CSAVER::InitSaver() { StartTimer(-1); }
void CSAVER::Tick(HDC) {}
void CSAVER::DrawScreen(HDC hdc) {
    BitBlt(hdc, 0, 0, clientRect.right - clientRect.left, clientRect.bottom - clientRect.top, nullptr, 0, 0, BLACKNESS);
}
void CSAVER::EndSaver(HDC) {}

UINT_PTR CSAVER::StartTimer(int interval) {
    if (interval >= 0) {
        // With the default of 100 running, StartTimer(50) stops that timer and sets a new one; a
        // second StartTimer(50) returns the running id without restarting its period.
        if (timerId && interval == timerInterval) return timerId;
        StopTimer();
        timerInterval = interval;
    }
    if (!timerId) timerId = SetTimer(hwnd, kSaverTimerId, static_cast<UINT>(timerInterval), nullptr);
    return timerId;
}

void CSAVER::StopTimer() {
    if (!timerId) return;
    KillTimer(hwnd, timerId);
    timerId = 0;
}

int CSAVER::IsPaletteDevice() {
    WindowDC screen(nullptr);
    return (GetDeviceCaps(screen.get(), RASTERCAPS) & RC_PALETTE) ? 1 : 0;
}

// An override stores a palette it created here; the saver then owns it, and FreePalette deletes
// it.
void CSAVER::BuildPalette() { saverPalette = nullptr; }

int CSAVER::RefreshPalette() {
    if (!saverPalette) return 0;
    WindowDC dc(hwnd);
    SaverPaletteSelected palette(*this, dc.get());
    return RealizeSaverPalette(dc.get());
}

void CSAVER::FreePalette() {
    if (!saverPalette) return;
    DeleteObject(saverPalette);
    saverPalette = nullptr;
}

HPALETTE CSAVER::SelectSaverPalette(HDC hdc) {
    // Null means nothing was selected, and RestorePalette then leaves the DC alone, so the two
    // calls can always be paired.
    return saverPalette ? SelectPalette(hdc, saverPalette, FALSE) : nullptr;
}

void CSAVER::RestorePalette(HDC hdc, HPALETTE previous) {
    if (previous) SelectPalette(hdc, previous, FALSE);
}

int CSAVER::RealizeSaverPalette(HDC hdc) { return saverPalette ? static_cast<int>(RealizePalette(hdc)) : 0; }

LRESULT CSAVER::OnQueryNewPalette(WPARAM, LPARAM) { return RefreshPalette(); }
LRESULT CSAVER::OnSysColorChange(WPARAM, LPARAM) { return RefreshPalette(); }
LRESULT CSAVER::OnPaletteChanged(WPARAM wParam, LPARAM lParam) {
    // wParam names the window that changed the palette. Answering our own change by realizing
    // again could set off an endless round of these messages.
    if (reinterpret_cast<HWND>(wParam) == hwnd) return OnDefault(WM_PALETTECHANGED, wParam, lParam);
    return RefreshPalette();
}

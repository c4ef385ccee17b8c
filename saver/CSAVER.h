#pragma once
// The generic screen-saver window: full screen or preview, the run loop,
// the animation timer, an optional palette and desktop snapshot, the rules
// by which input closes it, the password gate and the failure display.
// A concrete saver overrides slots 47 to 62 and the input handlers.
#include <windows.h>

#include "CWIN.h"
#include "ClosingRules.h"
#include "SaverArgs.h"
#include "UniqueHandle.h"

// The saver's only timer.
inline constexpr UINT_PTR kSaverTimerId = 193;

class CSAVER : public CWIN {
public:
    CSAVER() = default;

    // Called once by the entry point; returns 0 when the saver has ended.
    int Run(const SaverArgs& args, HINSTANCE instance, int showCommand);

    // Overridden slots of CWIN.
    LRESULT OnActivateApp(WPARAM wParam, LPARAM lParam) override;            // 0
    LRESULT OnClose(WPARAM wParam, LPARAM lParam) override;                  // 2
    LRESULT OnCreate(WPARAM wParam, LPARAM lParam) override;                 // 5
    LRESULT OnDestroy(WPARAM wParam, LPARAM lParam) override;                // 8
    LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam) override;             // 10
    LRESULT OnKeyDown(WPARAM wParam, LPARAM lParam) override;                // 15
    LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam) override;            // 19
    LRESULT OnMButtonDown(WPARAM wParam, LPARAM lParam) override;            // 22
    LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam) override;              // 25
    LRESULT OnNcActivate(WPARAM wParam, LPARAM lParam) override;             // 27
    LRESULT OnPaint(WPARAM wParam, LPARAM lParam) override;                  // 29
    LRESULT OnPaletteChanged(WPARAM wParam, LPARAM lParam) override;         // 30
    LRESULT OnQueryNewPalette(WPARAM wParam, LPARAM lParam) override;        // 31
    LRESULT OnRButtonDown(WPARAM wParam, LPARAM lParam) override;            // 32
    LRESULT OnSetCursor(WPARAM wParam, LPARAM lParam) override;              // 34
    LRESULT OnSysColorChange(WPARAM wParam, LPARAM lParam) override;         // 37
    LRESULT OnSysCommand(WPARAM wParam, LPARAM lParam) override;             // 38
    LRESULT OnSysKeyDown(WPARAM wParam, LPARAM lParam) override;             // 39
    LRESULT OnTimer(WPARAM wParam, LPARAM lParam) override;                  // 41
    LRESULT OnDefault(UINT message, WPARAM wParam, LPARAM lParam) override;  // 43

    // Slots 47 to 62.
    virtual void InitSaver();
    virtual void Tick(HDC hdc);
    virtual void DrawScreen(HDC hdc);
    virtual void EndSaver(HDC hdc);
    virtual void DrawFailure(HDC hdc);
    virtual HWND CreateSaverWindow(HINSTANCE instance, int showCommand, HWND parent);
    virtual UINT_PTR StartTimer(int interval);  // a negative interval keeps timerInterval
    virtual void StopTimer();
    virtual int IsPaletteDevice();
    virtual void BuildPalette();
    virtual int RefreshPalette();
    virtual void FreePalette();
    virtual HPALETTE SelectSaverPalette(HDC hdc);
    virtual void RestorePalette(HDC hdc, HPALETTE previous);
    virtual int RealizeSaverPalette(HDC hdc);
    virtual int VerifyPassword();

    const char* className = "CSaverWin";
    const char* failureText = "Error loading screen saver. ";
    LONG mouseThreshold = 8;
    int snapshotDesktop = 0;
    int timerInterval = 100;
    Mode mode = ModeFullScreen;
    HWND parentWindow = nullptr;
    HWND previousForeground = nullptr;
    int passwordRequired = 0;
    int dialogActive = 0;
    int closing = 0;
    int failed = 0;
    POINT startCursor{};
    RECT clientRect{};
    UINT_PTR timerId = 0;
    HPALETTE saverPalette = nullptr;
    HBITMAP snapshotBitmap = nullptr;
    int snapshotState = 0;  // 0 none, 1 pending, 2 window hidden, 3 taken
    int failureX = 0;
    int failureStep = 0;  // pixels per tick; 0 until the first failure paint
    bool FailureShown() const { return failureStep != 0; }

protected:
    // The state the closing rules look at, for the handlers of a derived
    // saver that add steps of their own around them.
    SaverState ClosingState() const;
    bool InputMayClose() const;
    // A request is always a posted WM_CLOSE; OnClose decides later, after the password.
    void RequestClose() { PostMessageA(hwnd, WM_CLOSE, 0, 0); }
    // The full-screen window over the primary monitor as it is now (after a display change).
    void FitScreen();
    static RECT PrimaryScreen();

    // The saver palette selected into a DC through the slots (which a derived
    // saver may replace), and the previous palette put back by RestorePalette.
    class SaverPaletteSelected {
    public:
        SaverPaletteSelected(CSAVER& saver, HDC hdc)
            : saver_(saver), hdc_(hdc), previous_(saver.SelectSaverPalette(hdc)) {}
        ~SaverPaletteSelected() {
            KeepLastError keep;
            saver_.RestorePalette(hdc_, previous_);
        }
        SaverPaletteSelected(const SaverPaletteSelected&) = delete;
        SaverPaletteSelected& operator=(const SaverPaletteSelected&) = delete;

    private:
        CSAVER& saver_;
        HDC hdc_;
        HPALETTE previous_;
    };

private:
    bool FullScreen() const { return mode == ModeFullScreen; }
    LRESULT CloseOnInput(InputKind kind, UINT message, WPARAM wParam, LPARAM lParam);
};

// Reads the desktop's screen-saver password policy from HKEY_CURRENT_USER:
// 1 when the saver must ask for the password before it closes.
int ReadPasswordPolicy();

// Password mode: the system's dialog for changing the screen-saver password,
// owned by args.parentWindow or else the foreground window.
void ChangePassword(const SaverArgs& args);

// Loads a system component from the system folder only: a file of the same
// name beside the program or in the current folder is never considered.
UniqueModule LoadSystemLibrary(const char* fileName);

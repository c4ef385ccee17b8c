#pragma once
// The application's saver: a saver window whose picture is drawn by the
// hosted program, which it starts, watches, restarts and finally closes or
// hands over to the user.
#include "Background.h"
#include "CSAVER.h"
#include "InputWatch.h"
#include "zkPak.h"

class zkCloseSaverDlg;

class zkSaver : public CSAVER {
public:
    zkSaver();
    ~zkSaver() override;

    zkPak pak;
    BOOL handOver = FALSE;          // on close, leave the program running in front
    BOOL executeRequested = FALSE;  // the Execute key was pressed
    char failureBuffer[512];
    zkBackground background;
    int runCount = 1;
    char commandText[1024] = "";
    zkCloseSaverDlg* noticeDialog = nullptr;

    LRESULT OnActivateApp(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnClose(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnKeyDown(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnMButtonDown(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnRButtonDown(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSysKeyDown(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnTimer(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnDefault(UINT message, WPARAM wParam, LPARAM lParam) override;

    void InitSaver() override;
    void Tick(HDC hdc) override;
    void DrawScreen(HDC hdc) override;
    void EndSaver(HDC hdc) override;

    void BuildPalette() override;
    int RefreshPalette() override;
    void FreePalette() override;
    HPALETTE SelectSaverPalette(HDC hdc) override;
    void RestorePalette(HDC hdc, HPALETTE previous) override;
    int RealizeSaverPalette(HDC hdc) override;

    HWND CreateBackground();
    void ReportFailure(const char* message);
    void BuildCommandText();
    bool IsPassKey(int code) const;
    void OpenNotice();
    void RunCommand(const char* command);

private:
    void MakeSeeThrough();
    void StartProgramNow();
    void KeepProgramRunning();
    bool InputTaken() const;
    void KeepOnTop();
    bool ClaimOwnInput(UINT message, WPARAM code);
    void HandleInputThatWentElsewhere(bool all);
    void HandleElsewhere(const WatchedInput& input);
    LRESULT OwnKey(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OwnButton(UINT message, WPARAM wParam, LPARAM lParam);
    void KeyInput(WPARAM wParam, LPARAM lParam, bool passOn);
    void SysKeyInput(WPARAM wParam, LPARAM lParam, bool passOn);
    void HandOverOnKey(int passKey, WPARAM wParam, LPARAM lParam, bool passOn);
    void MouseInput();
    void PassKeyToProgram(WPARAM code, LPARAM lParam);

    InputWatch inputWatch;  // full screen only: input that does not reach our window
};

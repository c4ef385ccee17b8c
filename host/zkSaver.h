#pragma once
// The application's saver: a saver window whose picture is drawn by the
// hosted program, which it starts, watches, restarts and finally closes or
// hands over to the user.
#include "Background.h"
#include "CSAVER.h"
#include "DisplayWatch.h"
#include "InputRules.h"
#include "InputWatch.h"
#include "MonitorInstances.h"
#include "zkPak.h"

class zkCloseSaverDlg;

class zkSaver : public CSAVER, public BackgroundInput {
public:
    zkSaver();
    ~zkSaver() override;

    zkPak pak;
    BOOL handOver = FALSE;          // on close, leave the program running in front
    BOOL executeRequested = FALSE;  // the Execute key was pressed
    char failureBuffer[512];
    zkBackground background;
    const char* backgroundFailure = nullptr;  // shown once the saver window is up
    int runCount = 1;
    char commandText[1024] = "";
    zkCloseSaverDlg* noticeDialog = nullptr;
    // Full screen: where the program goes, and its instances on the other monitors.
    MonitorInstances monitors;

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

    HWND CreateSaverWindow(HINSTANCE instance, int showCommand, HWND parent) override;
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

    HWND CreateBackground(HINSTANCE instance);
    void ReportFailure(const char* message);
    void BuildCommandText();
    void OpenNotice();
    void RunCommand(const char* command);
    // Input that came to the background window (on another monitor): the
    // same closing rules as on the saver window.
    void InputOnBackground(UINT message, WPARAM wParam, LPARAM lParam) override;
#ifdef SCRKIT_SEAMS
    // Test builds only: true when message was one of the seams' own.
    bool OnSeamMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // The settings file's "Seams" value of key as a number (and its text, when asked).
    int SeamSetting(const char* key, char* text = nullptr, DWORD size = 0) const;
    void SeamHoldPreparation();
#endif

private:
    void NoteStartOfInput();
    bool InputSinceStart() const;
    void BeginPreparation();
    static DWORD WINAPI Prepare(void* saver);
    void PrepareProgram();
    void MakeProgram();
    void FinishPreparation();
    bool CloseAsked() const;
    void MakeSeeThrough();
    void StartProgramNow();
    void KeepProgramRunning();
    void KeepPrimaryRunning();
    bool IsInstanceWindow(HWND window) const;
    int InstanceWindows() const;
    bool ProgramGoneForDisplay();
    bool InputTaken() const;
    void KeepOnTop();
    bool BackgroundOutOfPlace() const;
    void KeepBackgroundInPlace();
    HeardBy ClaimOwnInput(UINT message, WPARAM code);
    void HandleInputThatWentElsewhere();
    void HandleInputHeardBeforeOwn();
    void HandleElsewhere(const WatchedInput& input);
    LRESULT OwnKey(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OwnButton(UINT message, WPARAM wParam, LPARAM lParam);
    void OwnKeyInput(UINT message, WPARAM wParam, LPARAM lParam);
    void OwnButtonInput(UINT message);
    void OwnMoveInput(long x, long y);
    InputCounts CountedInput() const;
    void WatchForLostHooks();
    void UnheardBeforeHooks();
    // The closing and hand-over rules decide (InputRules.h); these carry the answer out.
    InputState InputSituation() const;
    void Answer(const HeardInput& input, LPARAM lParam);
    void RunExecute();
    void PassKeyToProgram(WPARAM code, LPARAM lParam);

    // Full screen, the thread that extracts the program and makes its
    // process while the saver's thread makes the background. From
    // BeginPreparation until FinishPreparation has seen it end, that thread
    // alone touches pak (and commandText and runCount, which the making
    // reads and counts); the check's threads it starts read only the copy
    // and the package. Before and after, pak is the saver's thread's.
    UniqueKernelHandle preparing;
    InputWatch inputWatch;  // full screen only: input that does not reach our window
    DisplayWatch display;   // full screen only: the user's display-off time
    // The start position as the hooks count (physical pixels); startCursor
    // counts as our windows' messages do (scaled on a mixed-DPI desk).
    POINT startPhysical{};
    POINT cursorAtStart{};
    // Input came before the program first ran: the first start decides it
    // first, and the program runs only if it closes nothing.
    bool inputBeforeRun = false;
    InputCounts inputAtStart;     // what had been counted at the saver's start
    HookSilence hookSilence;      // how the hooks are known to be alive
    unsigned long ownInputs = 0;  // input messages our windows received
    POINT lastOwnMove{-1, -1};
};

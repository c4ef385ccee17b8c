#pragma once
// The package descriptor: a copy of the trailer (or of the settings file's
// values when the runtime carries no package), the stored sound choice, the
// hosted program's path and the record of its running process.
#include <windows.h>

#include <cstdint>

#include "CopyCheck.h"
#include "FolderCopy.h"
#include "PathText.h"
#include "Trailer.h"
#include "UniqueHandle.h"
#include "cFile.h"

class zkPak : public PackageTrailer {
public:
    zkPak() = default;
    // A folder program's copy goes with the run however it ended.
    ~zkPak();
    // How long the system may take to end what is left of the program; a bound, not a delay.
    static constexpr DWORD kEndWaitMs = 2000;
    zkPak(const zkPak&) = delete;
    zkPak& operator=(const zkPak&) = delete;
    char errorText[512] = "";
    int sound = SoundAlways;
    char programPath[kMaxPath] = "";
    int extracted = 0;  // programPath names a file Extract created
    // The running hosted program, as CreateProcessA returned it; all 0 when none.
    HANDLE process = nullptr;
    HANDLE thread = nullptr;
    DWORD processId = 0;
    DWORD threadId = 0;
    HWND programWindow = nullptr;
    bool suspended = false;      // made by CreateProgram, not yet let run
    bool windowPending = false;  // made, its window not yet sought
    bool handedOver = false;     // LetProgramGo gave the program to the user
    DWORD runningSince = 0;      // tick count when it was let run
    // Full screen: the area its window goes to, in virtual-screen pixels (an
    // empty one is the primary monitor); with fillArea it fills the area
    // whatever ForceMaximize says (one window over every monitor).
    RECT area{};
    bool fillArea = false;
    // The extracted file, open against writes by others from the end of the
    // copy until StopProgram deletes it; empty when nothing was extracted.
    UniqueFileHandle programHold;
    DWORD holdError = 0;  // the system's error of the last failed hold
    // Holds every hosted program the saver starts; the system ends them
    // when its last handle closes, that is with the saver's process.
    UniqueKernelHandle programJob;
    bool jobJoined = false;  // the program made last is in programJob
    // A folder program's copy (settingsFlags FolderProgram): its folder and
    // the modules held in it; programHold holds its main program.
    FolderCopy folder;

    // 1 when a hosted program is available (and extracted and checked when asked).
    [[gnu::noinline]] int Load(bool extract);
    // Extracts the program that Load(false) found in the package and holds
    // it; 1 also when there is none to extract. A folder program's files are
    // checked as they are written; a single program's copy is checked apart
    // (BeginCheck, FinishCheck), and nothing may start it before that.
    int ExtractLoaded();
    // Begins to compare the held copy with the package: on threads of the
    // check's own when the copy is large, so that the caller can make the
    // program's process (suspended) meanwhile.
    void BeginCheck();
    // Waits for the check's end: 1 when the copy is the one written or
    // nothing needs a check; 0 with errorText set (or a copy to make again)
    // and the hold given up.
    int FinishCheck();
    // After a check that found the copy taken by another process (a saver of
    // the same name wrote its own program there in the moment before the
    // hold): copies again under the next name, its check to come as for the
    // first; 0 when no copy is to be made again.
    int ExtractAgain();
    // All of it at once, for a caller with nothing to do beside the check.
    int ExtractChecked();
    // Writes a folder program out into a folder of its own (zkPakFolder.cpp).
    int ExtractFolder(cFile& reader);
    // Releases the holds and deletes that folder with all the program left in it.
    void DeleteExtractedFolder();
    // False when a package's program is not this run's held copy: nothing
    // else may be started in its place.
    bool ProgramStartable() const;
    // The program is the one beside a runtime without a package (no copy of ours).
    bool ProgramBesideRuntime() const;
    // Test-only: called before each attempt to take the hold on the copy,
    // so that a test can stand where a virus scanner or a second saver of
    // the same name stands on Windows when it opens the new file.
    static void (*beforeHold)(const char* path, int attempt);

    // RuntimePath with its last extension replaced; out holds kMaxPath characters.
    char* SiblingPath(char* out, const char* extension) const;
    // Takes the package settings from the settings file beside runtimePath.
    void ReadSettingsFile(const char* runtimePath);
    static void ReadFlag(uint32_t& flags, uint32_t bit, const char* section, const char* key, const char* file);
    static int ReadKey(const char* section, const char* key, const char* file);
    void ReadSound();
    void WriteSound() const;

    // The hosted program's process (defined with the saver application).
    // Makes it, suspended and in its job, with its parameter file written:
    // it can be made while the saver's windows are made, and shows nothing.
    int CreateProgram(HWND parent, const char* text, bool preview);
    // Lets a program made by CreateProgram run.
    void LetRun();
    // Ends a program made by CreateProgram that never ran, with its parameter file.
    void DiscardProgram();
    // Lets the program made run (made now unless one was); 1 when it runs
    // and its window was found.
    int Launch(HWND parent, const char* text, bool preview);
    void SetLaunchError(const char* text, const char* path, bool withSystemError);
    // Full screen: puts the program's window on its area, filling it with
    // ForceMaximize or fillArea; a window of the program's own size is
    // moved there by as much as the area lies from the one it is on (from).
    void PlaceWindow(const RECT& from) const;
    // 1 when the program has ended and its record was cleared.
    int Reap(DWORD milliseconds);
    // Closes (or ends) the program and deletes the files Extract made. With
    // saverRunsOn, files that something of the program still holds stay for
    // DeleteLeftFiles (filesLeft).
    void StopProgram(bool saverRunsOn = false);
    // Tries again to delete what StopProgram left, once the job holds no process.
    void DeleteLeftFiles();
    bool filesLeft = false;
    // The parameter file, the program file (its image may stay mapped for up
    // to imageWaitMs) and a folder program's folder; false when the program
    // file stayed and mayTryAgain kept the rest for another try.
    bool DeleteExtractedFiles(DWORD imageWaitMs, bool mayTryAgain);
    // Makes the program's process, suspended and in programJob where the
    // system lets it join one (jobJoined says whether); 0 with the system's
    // error when it could not be made.
    int MakeProgramProcess(char* commandLine, const char* directory, STARTUPINFOA& startup, PROCESS_INFORMATION& info);
    // Hand-over: the program outlives the saver and is an ordinary window again.
    void LetProgramGo();
    // Ends the program and every process of its job (or, outside one, of its
    // tree); true once none runs, false when some may still run after the bound.
    bool EndPrograms();
    bool JobHoldsPrograms() const;
    // Ends the program and the processes it started, found by their parents;
    // wait(handle, ms) waits for each. True when all ended within the bound.
    bool EndProgramTree(bool (*wait)(HANDLE, DWORD));
    // Forgets the extracted files without deleting them.
    void LeaveExtractedFiles();
    // The settings file's section that tells why the program ran outside its job.
    static constexpr const char* kJobRecordSection = "AssignProcessToJobObject";

    PackageTrailer& trailer() { return *this; }
    const PackageTrailer& trailer() const { return *this; }

private:
    // Copies the program out of copySource_ into the temp folder and holds it.
    int Extract();
    // The runtime's own file, opened for reading where the system started it from.
    static bool OpenOwnFile(cFile& reader);
    bool ProgramBesideExists() const;  // the program of a runtime without a package
    bool ProgramInsideFile(cFile& reader) const;
    bool CreateTarget(cFile& output, const char* tempPath, int& n);
    int CopyProgram(cFile& reader, const char* tempPath, int& n);
    int CopyUntilHeld(const char* tempPath);
    bool HoldProgram();
    bool LeaveCopy();
    void SetExtractError(const char* text, DWORD systemError);
    void ComposeError(const char* text, bool withSystemError, DWORD systemError, const char* path);
    bool StartProcess(char* commandLine, const char* directory, DWORD flags, STARTUPINFOA& startup,
                      PROCESS_INFORMATION& info) const;
    bool MakeInJob(char* commandLine, const char* directory, STARTUPINFOA& startup, PROCESS_INFORMATION& info);
    int MakeThenJoin(char* commandLine, const char* directory, STARTUPINFOA& startup, PROCESS_INFORMATION& info);
    void NoteJobRefused(DWORD systemError);
    void ClearJobRecord() const;

    // A single program's copy from its copying to the end of its check.
    // The package stays open against writers until then.
    cFile copySource_;
    CopyCheck copyCheck_;
    char copyBase_[kMaxPath] = "";  // the copies' path in the temp folder, before the name's ending
    int copyName_ = 1;              // the n-th name of the copy (<name>-n.dat)
    int copies_ = 0;                // copies made so far
    bool openedElsewhere_ = false;  // another process had the copy open before the hold
    bool copyAgain_ = false;        // the check found the copy taken: ExtractAgain copies anew
};

#pragma once
// The moments of a saver's start, for the benchmark's account of where the
// time between the system's start of the saver and the program's window on
// the screen goes. In the runtime that ships the marks do nothing
// (StartMarks.cpp); the bench's own build of the runtime links a definition
// that notes the time of each (tests/bench/StartMarksLogged.cpp).
enum class StartMark {
    Entered,      // WinMain begins
    PackageRead,  // the trailer is read; the program's extraction follows
    // On the preparing thread while the background is made:
    Copied,       // the copy is written; it is held and read back next
    Extracted,    // the program lies in the temp folder, checked
    ProgramMade,  // its process is made, suspended
    // Again on the saver's thread (the saver window is made after ProgramStarted):
    WindowsUp,       // the background is up and black: the program may run
    ProgramStarted,  // the program's process runs
    WindowFound,     // its window is found
    WindowPlaced,    // and made topmost: the start is done
    Count
};

// Notes the moment; only the first of each kind counts (a restart marks again).
void MarkStart(StartMark mark);

#pragma once
// A program dropped onto scrkit.exe: Windows starts the packer with that one
// path and nothing else, in a console of its own that closes when it ends.
#include <string>

// The saver a dropped program becomes: its name with .scr, beside it. A
// dropped folder becomes FOLDER.scr beside the folder, with the one program
// at its top as the program to start.
std::string DroppedOutput(const std::string& program);
// The one program at the top of a dropped folder: the one to start. None
// or several: the user must say which, and is told how (PackError).
std::string ProgramAtTop(const std::string& folder);
// Packs program with the defaults and the runtime's own picture; returns the
// exit code after printing what happened.
int PackDropped(const std::string& program);
// Several files dropped at once: says that a saver is made from one program
// and returns the exit code.
int RefuseSeveralDropped(int count);
// True when the console was made for this process alone (Explorer started it,
// by a drop or a double click), so it vanishes the moment the packer ends.
bool OwnsConsole();
// Keeps such a console open until the user presses a key.
void WaitForKey();

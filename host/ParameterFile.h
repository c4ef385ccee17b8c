#pragma once
// Win32 side of the hosted program's parameters: the user values from the
// settings file and the ".cfg" file written beside the program.
#include "Parameters.h"
#include "PathText.h"

class zkPak;

// The text for the next start, with the "User" values of the settings file
// beside the runtime; the descriptor's sound may change (see BuildParameterText).
// monitor: the instance's own pieces (MonitorPieces), after the user values.
void BuildCommandText(char (&commandText)[kCommandTextSize], bool fullScreen, zkPak& pak, int& runCount,
                      const char* monitor = "");

// programPath with its last extension replaced by ".cfg"; false (out empty)
// when that would not fit.
bool ParameterFilePath(char* out, const char* programPath);
// Replaces the parameter file beside programPath with exactly the text's
// characters. A file that cannot be written is not reported: the program
// then starts with what was there before.
void WriteParameterFile(const char* programPath, const char* text);
// Deletes the parameter file beside programPath, if there is one.
void DeleteParameterFile(const char* programPath);

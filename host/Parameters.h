#pragma once
// The parameter text the hosted program finds in its ".cfg" file. Portable:
// the text is pure formatting; reading the user values and writing the file
// are in ParameterFile.h.
#include <cstddef>

constexpr size_t kCommandTextSize = 1024;
constexpr int kUserValueCount = 5;
constexpr size_t kUserValueMax = 255;  // characters a user value may have

// Builds the text for the next start into commandText. sound is the
// descriptor's choice: a SoundOnce becomes SoundNever after the first text,
// so later starts of the same run are silent. runCount advances by one.
// userValues (null entries allowed) are appended whole while they fit; one
// longer than kUserValueMax is left out whole. monitor (MonitorPieces) comes
// last, after the user values, which leave room for it.
void BuildParameterText(char (&commandText)[kCommandTextSize], bool fullScreen, int& sound, int& runCount,
                        const char* const (&userValues)[kUserValueCount], const char* monitor = "");

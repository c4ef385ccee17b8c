#include "Parameters.h"

#include <climits>

#include <cstdio>
#include <cstring>

#include "Text.h"
#include "Trailer.h"

void BuildParameterText(char (&commandText)[kCommandTextSize], bool fullScreen, int& sound, int& runCount,
                        const char* const (&userValues)[kUserValueCount], const char* monitor) {
    const size_t monitorLength = monitor ? strlen(monitor) : 0;
    if (monitorLength >= kCommandTextSize) monitor = nullptr;  // MonitorPieces gives far less
    commandText[0] = '\0';
    str::Append(commandText, fullScreen ? "SS_Mode=S" : "SS_Mode=P");
    char piece[32];
    if (fullScreen)
        str::Format(piece, sizeof piece, "&SS_Sound=%d", sound);
    else
        str::Copy(piece, "&SS_Sound=2");
    str::Append(commandText, piece);
    if (sound == SoundOnce) sound = SoundNever;

    str::Format(piece, sizeof piece, "&SS_RunCount=%d", runCount);
    str::Append(commandText, piece);
    if (runCount < INT_MAX) ++runCount;  // a saver restarting for ever must not overflow

    for (const char* value : userValues) {
        if (!value) continue;
        // A value that is too long or does not fit is left out whole: a cut
        // value would pass the program a setting nobody wrote.
        size_t length = strlen(value);
        if (length <= kUserValueMax && strlen(commandText) + length + monitorLength < kCommandTextSize)
            str::Append(commandText, value);
    }
    if (monitor) str::Append(commandText, monitor);
}

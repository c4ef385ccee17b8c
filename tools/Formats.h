#pragma once
// Checks of the files a package is made of, on their bytes alone.
#include <string>

enum class ProgramKind { Gui, Console };

struct FormatCheck {
    bool ok = false;
    std::string problem;  // why not, when !ok
    ProgramKind kind = ProgramKind::Gui;
    // A picture the runtime would refuse or misread as it stands, but can be
    // given in the form it reads: then bytes holds that form and note says why.
    bool rewritten = false;
    std::string bytes, note;
};

// A Windows executable (not a DLL) for the GUI or the console subsystem.
FormatCheck CheckProgram(const std::string& bytes);
// A complete BMP file: headers, colours and pixels within the bytes. Other
// header forms (OS/2, V4, V5), top-down rows behind them and a gap before the
// pixels are rewritten as a 40-byte header, colour table and bottom-up rows.
FormatCheck CheckPicture(const std::string& bytes);

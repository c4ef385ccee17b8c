#pragma once
// Checks of the files a package is made of, on their bytes alone.
#include <string>

enum class ProgramKind { Gui, Console };

struct FormatCheck {
    bool ok = false;
    std::string problem;  // why not, when !ok
    ProgramKind kind = ProgramKind::Gui;
};

// A Windows executable (not a DLL) for the GUI or the console subsystem.
FormatCheck CheckProgram(const std::string& bytes);
// A complete BMP file: headers, colours and pixels within the bytes.
FormatCheck CheckPicture(const std::string& bytes);

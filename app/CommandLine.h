#pragma once
// The switch grammar of the command line, without Win32: the entry's
// ParseCommandLine and ParseWindowHandle wrap these with the window checks.
#include <cstdint>

enum class SwitchKind {
    FullScreen,           // S
    Preview,              // P or L, a window number follows
    ChangePassword,       // A, a window number follows
    ConfigureForeground,  // C: the foreground window becomes the parent
    Configure,            // any other letter, or none
};

// The arguments of a whole command line: what follows the program name
// (quoted, or up to the first blank or tab). Nothing after the name is
// skipped, so a tab before the switch still reaches ParseSwitch.
const char* ArgumentText(const char* commandLine);

// Reads the switch letter after blanks (spaces only) and one optional '-' or
// '/'. rest points just past the letter (at the end of the text when none).
SwitchKind ParseSwitch(const char* text, const char** rest);

// The window number after a switch letter: one optional ':', white space, an
// optional sign and decimal digits; no digits give 0, the value wraps in 32 bits.
uint32_t ParseHandleNumber(const char* text);

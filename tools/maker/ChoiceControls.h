#pragma once
// The maker window's controls of pack's choices, read into the options pack
// takes and set from them: the one place where the window's fields meet
// PackOptions.
#include <windows.h>

#include <string>

#include "Packer.h"

// What the window gives pack: an edit as its text (an empty title is no
// title: pack names the saver), a tick box as the switch on or off (over a
// settings file), the key names separated by commas (none: --no-keys).
PackOptions ReadChoices(HWND dialog);
// Sets the controls from options; with files, the files and folder switches too.
void ShowChoices(HWND dialog, const PackOptions& options, bool files);
// Fills the lists of values (the sound controls) and picks the first.
void FillChoiceLists(HWND dialog);
// The control of the choice with that option name ("--program").
HWND ChoiceItem(HWND dialog, const char* option);

std::string TextOf(HWND control);
// Without blanks and tabs at either end.
std::string Trimmed(const std::string& text);
void SetText(HWND control, const std::string& text);

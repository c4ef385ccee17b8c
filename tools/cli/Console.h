#pragma once
// What the packer prints, in UTF-8. On Windows a console is given the text
// through WriteConsoleW, so that names in any language show as they are
// whatever the console's code page; a file or a pipe gets the UTF-8 bytes.
#include <string>

void PrintOut(const std::string& text);
void PrintErr(const std::string& text);

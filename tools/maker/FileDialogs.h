#pragma once
// The system's dialogs for choosing a file or a folder, in UTF-8.
#include <windows.h>

#include <optional>
#include <string>

#include "PackChoices.h"

// A file for a choice of that role (the output: a name to write), starting at current.
std::optional<std::string> AskForFile(HWND owner, FileRole role, const std::string& current);
// A saver to open.
std::optional<std::string> AskForSaver(HWND owner);
std::optional<std::string> AskForFolder(HWND owner, const wchar_t* title);

#pragma once
// Every choice pack offers, once: the command line builds its options from
// this table and the maker window its controls, so a choice added here
// appears in both.
#include <optional>
#include <string>
#include <vector>

#include "Packer.h"

enum class ChoiceKind {
    File,    // a path (the window: an edit and a button that browses)
    Text,    // a text, given or not
    Switch,  // a flag that is set or not
    OnOff,   // a flag, set or cleared over the settings file, or left to it
    OneOf,   // one of values, or left to the settings file
    Names,   // a list of names (or, through clear, none over the settings file)
};

// What the window's file dialog offers for a File choice.
enum class FileRole { None, Program, Picture, Settings, Runtime, Output };

struct PackChoice {
    const char* option = nullptr;  // CLI11's names: "--run-preview", "-o,--output"
    const char* help = nullptr;    // the command line's help text
    const char* label = nullptr;   // the window's, & before its access key
    ChoiceKind kind = ChoiceKind::Text;
    FileRole file = FileRole::None;
    bool required = false;
    const char* clear = nullptr;  // OnOff and Names: the option that clears it ("--no-run-preview")
    const char* clearHelp = nullptr;
    std::vector<const char*> values;  // OneOf
    // The field of PackOptions the choice sets: one of these, as its kind says.
    std::string PackOptions::*path = nullptr;
    std::optional<std::string> PackOptions::*text = nullptr;
    bool PackOptions::*flag = nullptr;
    std::optional<bool> PackOptions::*onOff = nullptr;
    std::vector<std::string> PackOptions::*names = nullptr;
    bool PackOptions::*cleared = nullptr;  // Names: set by clear
    // Text: an empty one is not given (pack's default stands) rather than given empty.
    bool emptyMeansDefault = false;
};

// In the order of the command line's help.
const std::vector<PackChoice>& PackChoices();
// The choice whose option names name (its long name, such as "--app-name"); null when none does.
const PackChoice* FindPackChoice(const std::string& name);
// The long name of a choice's option, for messages and command lines: "--output" of "-o,--output".
std::string LongOptionName(const PackChoice& choice);

// The choices that give trailer's settings again: its switches, sound, keys,
// Execute key and command and title (texts from the code page into UTF-8).
// Files are left empty; what no choice sets comes from a settings file.
PackOptions ChoicesOfTrailer(const PackageTrailer& trailer);

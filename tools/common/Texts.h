#pragma once
// Texts from files the packer did not make, shown to the user or written to a
// settings file: control characters never pass raw, so they can neither start
// a line of their own in a settings file nor drive a terminal.
#include <optional>
#include <string>

// A C0 control character or DEL (a line break, an escape, a tab, ...).
bool IsControlCharacter(char c);
// The first control character of text, or npos.
size_t FindControlCharacter(const std::string& text);
// The character as the escapes below write it: "\x1B".
std::string ControlEscape(char c);

// Control characters as \xNN, every other byte as it is: for names in messages.
std::string ShownText(const std::string& text);
// Control characters as \xNN and a backslash as \\, so the escaped form can
// be read without doubt: for texts that could not be written as they are.
std::string EscapedText(const std::string& text);

// What may go to a terminal: line breaks stay, other control characters
// become \xNN; with c1 also the 8-bit controls (0x80 to 0x9F, alone or as
// UTF-8), which some terminals take as the start of an escape sequence.
std::string TerminalText(const std::string& text, bool c1);
// TerminalText for what goes to the file descriptor fd (1 or 2): a POSIX
// terminal may also act on 8-bit controls; printed to a file they stay, so
// inspect's text is the package's own.
std::string ForTerminal(const std::string& text, int fd);

// The text as one argument of a command line to paste into the shell of the
// system the packer runs on (POSIX sh, or cmd.exe on Windows), so that no
// character of it runs or expands anything; empty when the shell has no such
// form (a name holding a control character; on Windows also one holding
// % ! " ` or $, which cmd or PowerShell expand even inside quotes).
std::optional<std::string> ShellQuoted(const std::string& text);

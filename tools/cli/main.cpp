// scrkit: makes a screen saver from the runtime and a Windows program, and
// shows or takes apart the package of one.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>

#include "Console.h"
#include "Drop.h"
#include "PackChoices.h"
#include "Packer.h"
#include "Texts.h"
#include "Version.h"

#ifdef _WIN32
#include "Install.h"
#include "MakerWindow.h"
#include "Unicode.h"
#else
#include <unistd.h>
#endif

namespace {

// Names and texts come from files anyone may have made: what is printed
// never drives the terminal.
void Print(const std::string& text) { PrintOut(ForTerminal(text, 1)); }
// The number goes with the stream, 1 with PrintOut and 2 with PrintErr, so the two must be changed
// together.
void PrintError(const std::string& text) { PrintErr(ForTerminal(text, 2)); }

// CLI11's help, version and error texts, through the same console output.
int ExitWith(const CLI::App& app, const CLI::Error& e) {
    // CLI11 writes to these strings instead of std::cout and std::cerr, so that its text reaches a
    // Windows console through WriteConsoleW as well. The exit code is the one CLI11 chooses, 0 for
    // help and version.
    std::ostringstream out, err;
    int code = app.exit(e, out, err);
    PrintOut(out.str());
    PrintErr(err.str());
    return code;
}

void Warn(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings) PrintError("scrkit: warning: " + warning + "\n");
}

// inspect --json prints JSON whatever happens, for scripts that read it.
bool WantsJson(int argc, char** argv) {
    // Reads the raw arguments because it is needed after a failed parse, when the json flag bound
    // to the option may not have been set. The first argument without a leading dash counts as the
    // command, and --json may stand before or after it.
    const char* command = nullptr;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        if (!command && argv[i][0] != '-') command = argv[i];
        json = json || !strcmp(argv[i], "--json");
    }
    return command && !strcmp(command, "inspect") && json;
}

bool IsCommand(const CLI::App& app, const std::string& name) {
    // The empty filter lists every defined subcommand; the overload without an argument would list
    // only those already parsed, which is none when this is called before the parse.
    for (const CLI::App* command : app.get_subcommands({}))
        if (command->check_name(name)) return true;
    return false;
}

// pack's options, one for each choice of the table the maker window shows too.
void AddPackChoices(CLI::App& command, PackOptions& pack) {
    for (const PackChoice& choice : PackChoices()) {
        CLI::Option* option = nullptr;
        switch (choice.kind) {
        case ChoiceKind::File:
        case ChoiceKind::Text:
            option = choice.path ? command.add_option(choice.option, pack.*choice.path, choice.help)
                                 : command.add_option(choice.option, pack.*choice.text, choice.help);
            break;
        case ChoiceKind::OneOf:
            option = command.add_option(choice.option, pack.*choice.text, choice.help)
                         ->check(CLI::IsMember(std::vector<std::string>(choice.values.begin(), choice.values.end())));
            break;
        case ChoiceKind::Switch: option = command.add_flag(choice.option, pack.*choice.flag, choice.help); break;
        case ChoiceKind::OnOff: {
            std::optional<bool> PackOptions::*field = choice.onOff;
            option = command.add_flag_callback(
                choice.option, [&pack, field] { pack.*field = true; }, choice.help);
            command.add_flag_callback(
                choice.clear, [&pack, field] { pack.*field = false; }, choice.clearHelp);
            break;
        }
        case ChoiceKind::Names:
            option = command.add_option(choice.option, pack.*choice.names, choice.help);
            command.add_flag(choice.clear, pack.*choice.cleared, choice.clearHelp);
            break;
        }
        if (choice.required) option->required();
    }
}

// One of these four characters is enough: "Game.exe" and "C:\Game" look like paths, "pakc" does
// not.
bool LooksLikePath(const std::string& text) { return text.find_first_of("./\\:") != std::string::npos; }

// Paths and nothing else, the first no command: what Windows passes for files
// dropped onto scrkit.exe. A bare word is more likely a mistyped command.
bool IsDrop(const CLI::App& app, int argc, char** argv) {
    // A real command wins over a path, and argv[1] may only be read once argc is known to be at
    // least 2.
    if (argc < 2 || IsCommand(app, argv[1])) return false;
    // One option or bare word among the arguments makes the whole line an ordinary command line,
    // which the parser or the unknown-command message then handles.
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' || !LooksLikePath(argv[i])) return false;
    return true;
}

// The commands, and what the command line is parsed into for each.
struct Commands {
    PackOptions pack;
    std::string inspectFile;
    bool json = false;
    std::string unpackFile, unpackDir;
    CLI::App* packCommand = nullptr;
    CLI::App* inspectCommand = nullptr;
    CLI::App* unpackCommand = nullptr;
#ifdef _WIN32
    InstallOptions install;
    CLI::App* installCommand = nullptr;
    CLI::App* uninstallCommand = nullptr;
#endif
};

void DefineCommands(CLI::App& app, Commands& c) {
    // Absolute paths start with / too: "/x" must stay a file name on Windows as well.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", "scrkit " SCRKIT_VERSION);
    app.require_subcommand(1);
    app.footer(
        "Exit codes: 0 done, 1 command-line error, 2 input not acceptable or an output that is an input, "
        "3 file not readable or writable, 4 no package");

    c.packCommand = app.add_subcommand("pack", "Append picture, program and settings to a copy of the runtime");
    AddPackChoices(*c.packCommand, c.pack);

    c.inspectCommand = app.add_subcommand("inspect", "Show the package of a screen saver");
    c.inspectCommand->add_option("file", c.inspectFile, "The screen saver")->required();
    c.inspectCommand->add_flag("--json", c.json, "Print JSON instead of settings-file text");

    c.unpackCommand = app.add_subcommand(
        "unpack", "Write runtime.scr, program.exe (or the folder program/), picture.bmp and package.ini back out");
    c.unpackCommand->add_option("file", c.unpackFile, "The screen saver")->required();
    c.unpackCommand
        ->add_option("-d,--directory", c.unpackDir,
                     "Folder to write into (files of those names there are replaced, symbolic links "
                     "themselves; the saver being unpacked never)")
        ->required();

#ifdef _WIN32
    c.installCommand = app.add_subcommand("install", "Make a screen saver the current user's screen saver");
    c.installCommand->add_option("saver", c.install.saver, "The screen saver (.scr)")->required();
    c.installCommand->add_option("--timeout", c.install.timeout, "Seconds of idle time before it starts")
        ->check(CLI::Range(1u, 86400u));
    c.installCommand->add_flag("--secure", c.install.secure, "Ask for the password when it ends");
    c.uninstallCommand = app.add_subcommand("uninstall", "Put back the screen saver settings that install replaced");
#endif
}

// Parses the command line; an exit code when that is all there is to do
// (help, version, a command-line error).
std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv, const Commands& c) {
    if (argc >= 2 && argv[1][0] != '-' && !IsCommand(app, argv[1])) {
        std::string word = argv[1];
        for (char& ch : word)
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';  // nothing raw to the terminal
        PrintErr("scrkit: unknown command \"" + word + "\" (see scrkit --help)\n");
        return ExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return ExitWith(app, e);
    } catch (const CLI::CallForAllHelp& e) {
        return ExitWith(app, e);
    } catch (const CLI::CallForVersion& e) {
        return ExitWith(app, e);
    } catch (const CLI::ParseError& e) {
        PrintError(std::string("scrkit: ") + e.what() + " (see scrkit --help)\n");
        if (WantsJson(argc, argv)) Print(FormatJsonError(c.inspectFile, PackError(ExitUsage, e.what())));
        return ExitUsage;
    }
    return std::nullopt;
}

// The command parsed: what it did, or why not, printed.
int RunCommand(const Commands& c) {
    const bool json = *c.inspectCommand && c.json;
    try {
        std::vector<std::string> warnings;
        if (*c.packCommand) {
            uint64_t size = Pack(c.pack, warnings);
            Warn(warnings);
            Print("wrote " + c.pack.output + " (" + std::to_string(size) + " bytes)\n");
        } else if (*c.inspectCommand) {
            PackageInfo info = ReadPackage(c.inspectFile);
            Print(c.json ? FormatJson(info, c.inspectFile) : FormatIni(info, c.inspectFile));
            Warn(info.layout.problems);
            Warn(info.rebuildProblems);
        } else if (*c.unpackCommand) {
            std::string command = Unpack(c.unpackFile, c.unpackDir, warnings);
            Warn(warnings);
            Print(command + "\n");
        }
#ifdef _WIN32
        else if (*c.installCommand) {
            Print(Install(c.install) + "\n");
        } else if (*c.uninstallCommand) {
            Print(Uninstall() + "\n");
        }
#endif
    } catch (const PackError& e) {
        if (json) Print(FormatJsonError(c.inspectFile, e));
        PrintError(std::string("scrkit: ") + e.what() + "\n");
        return e.exitCode;
    } catch (const std::exception& e) {
        if (json) Print(FormatJsonError(c.inspectFile, PackError(ExitIo, e.what())));
        PrintError(std::string("scrkit: ") + e.what() + "\n");
        return ExitIo;
    }
    return ExitOk;
}

int Run(int argc, char** argv) {
    CLI::App app{"scrkit: packs a Windows program into a screen saver (.scr)", "scrkit"};
    Commands commands;
    DefineCommands(app, commands);
#ifdef _WIN32
    // scrkit.exe opened by a double click: the maker window, without the
    // console Windows made for it (from a prompt it stays the command line).
    if (argc == 1 && OwnsConsole()) return RunMakerWindow();
#endif
    if (IsDrop(app, argc, argv)) {
        int code = argc == 2 ? PackDropped(argv[1]) : RefuseSeveralDropped(argc - 1);
        if (code != ExitOk && OwnsConsole()) WaitForKey();
        return code;
    }
    if (std::optional<int> code = ParseCommandLine(app, argc, argv, commands)) return *code;
    return RunCommand(commands);
}

// Building the command line can throw as well (CLI11 reports a bad
// definition that way, and any allocation may fail): no exception leaves main.
template <typename Command>
int Guarded(const Command& command) {
    try {
        return command();
    } catch (const std::exception& e) {
        // Plain stdio, since PrintErr would need a std::string, and an exception thrown from this
        // handler would leave the function.
        std::fprintf(stderr, "scrkit: %s\n", e.what());
    } catch (...) {
        std::fputs("scrkit: unexpected failure\n", stderr);
    }
    // Reached only after one of the handlers; a normal run has returned the command's own result.
    return ExitIo;
}

}  // namespace

#ifdef _WIN32
// The command line in UTF-16 and passed on in UTF-8: the ANSI one would lose
// every character outside the code page (a Cyrillic name arrives as "???").
int wmain(int argc, wchar_t** wideArgv) {
    // The conversion is done inside the guarded call too, because building the strings and vectors
    // can throw.
    return Guarded([&] {
        std::vector<std::string> arguments;
        for (int i = 0; i < argc; ++i) arguments.push_back(utf8::FromWide(wideArgv[i]));
        std::vector<char*> argv;
        // The pointers lead into the strings of arguments, so that vector must be complete before
        // this loop, stay unchanged after it and outlive Run. An empty argument still gives a
        // valid pointer, to its terminating zero.
        for (std::string& argument : arguments) argv.push_back(&argument[0]);
        // argv[argc] is null, as in a main called by the C runtime.
        argv.push_back(nullptr);
        return Run(argc, argv.data());
    });
}
#else
int main(int argc, char** argv) {
    return Guarded([&] { return Run(argc, argv); });
}
#endif

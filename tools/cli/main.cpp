// scrkit: makes a screen saver from the runtime and a Windows program, and
// shows or takes apart the package of one.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "Console.h"
#include "Drop.h"
#include "Packer.h"
#include "Texts.h"
#include "Version.h"

#ifdef _WIN32
#include "Install.h"
#include "Unicode.h"
#else
#include <unistd.h>
#endif

namespace {

// Names and texts come from files anyone may have made: what is printed
// never drives the terminal.
void Print(const std::string& text) { PrintOut(ForTerminal(text, 1)); }
void PrintError(const std::string& text) { PrintErr(ForTerminal(text, 2)); }

// CLI11's help, version and error texts, through the same console output.
int ExitWith(const CLI::App& app, const CLI::Error& e) {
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
    const char* command = nullptr;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        if (!command && argv[i][0] != '-') command = argv[i];
        json = json || !strcmp(argv[i], "--json");
    }
    return command && !strcmp(command, "inspect") && json;
}

bool IsCommand(const CLI::App& app, const std::string& name) {
    for (const CLI::App* command : app.get_subcommands({}))
        if (command->check_name(name)) return true;
    return false;
}

bool LooksLikePath(const std::string& text) { return text.find_first_of("./\\:") != std::string::npos; }

// Paths and nothing else, the first no command: what Windows passes for files
// dropped onto scrkit.exe. A bare word is more likely a mistyped command.
bool IsDrop(const CLI::App& app, int argc, char** argv) {
    if (argc < 2 || IsCommand(app, argv[1])) return false;
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' || !LooksLikePath(argv[i])) return false;
    return true;
}

int Run(int argc, char** argv) {
    CLI::App app{"scrkit: packs a Windows program into a screen saver (.scr)", "scrkit"};
    // Absolute paths start with / too: "/x" must stay a file name on Windows as well.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", "scrkit " SCRKIT_VERSION);
    app.require_subcommand(1);
    app.footer("Exit codes: 0 done, 1 command-line error, 2 input not acceptable or an output that is an input, "
               "3 file not readable or writable, 4 no package");

    PackOptions pack;
    CLI::App* packCommand = app.add_subcommand("pack", "Append picture, program and settings to a copy of the runtime");
    packCommand->add_option("--runtime", pack.runtime, "The runtime without a package (default: scrkit.scr beside scrkit)");
    packCommand->add_option("--program", pack.program, "The Windows program to host, or a folder holding it (with --main)")
        ->required();
    packCommand->add_option("--main", pack.main,
                            "With --program FOLDER: the program in it to start, relative (such as bin\\Game.exe); "
                            "every file below the folder goes into the saver");
    packCommand->add_flag("--with-folder", pack.withFolder,
                          "Pack the program's whole folder with it (every file below the folder)");
    packCommand->add_option("--picture", pack.picture,
                            "Picture for the settings dialog: BMP, PNG, JPEG or GIF (first frame). Other than "
                            "the BMPs the runtime reads, it is converted to a BMP (8 bits per pixel with its exact "
                            "colours when it has at most 256, else 24); transparent pixels are laid on the dialog's "
                            "grey, 240,240,240");
    packCommand->add_option("--picture-fit", pack.pictureFit,
                            "WIDTHxHEIGHT: scale a larger picture down to fit, keeping its aspect ratio "
                            "(the settings dialog takes the picture's size; such as 640x480)");
    packCommand->add_option("--settings", pack.settings, "Settings file with the package sections (package.ini)");
    packCommand->add_option("-o,--output", pack.output,
                            "The screen saver to write: a new name or a file it replaces, never one of the inputs "
                            "(a symbolic link there is replaced itself, not written through)")
        ->required();
    packCommand->add_flag("--replace", pack.replace, "Strip a package the runtime already carries");
    packCommand->add_flag("--run-preview", pack.runPreview, "Run the program in the preview pane too");
    packCommand->add_flag("--force-maximize", pack.forceMaximize, "Start the program maximised at screen size");
    packCommand->add_flag("--keep-display-on", pack.keepDisplayOn,
                          "Let the program keep the display on (signage): the saver does not end it at the "
                          "user's display-off time");
    packCommand->add_option("--sound", pack.sound, "Sound controls of the settings dialog")
        ->check(CLI::IsMember({"two-way", "three-way", "none"}));
    packCommand->add_option("--monitors", pack.monitors,
                            "Monitors that show the program: primary (the others black), span (one program "
                            "over them all, placed by the saver) or each (one program per monitor)")
        ->check(CLI::IsMember({"primary", "span", "each"}));
    packCommand->add_flag("--on-key", pack.onKey, "Keys are passed on and hand the program over");
    packCommand->add_flag("--on-mouse", pack.onMouse, "Mouse input hands the program over");
    packCommand->add_option("--key", pack.keys, "A key that hands the program over (up to 20; replaces Key1..Key20)");
    packCommand->add_option("--execute-key", pack.executeKey, "Key that runs the Execute command");
    packCommand->add_option("--execute-command", pack.executeCommand, "Command or address the Execute key runs");
    packCommand->add_option("--app-name", pack.appName, "Title carried in the package");

    std::string inspectFile;
    bool json = false;
    CLI::App* inspectCommand = app.add_subcommand("inspect", "Show the package of a screen saver");
    inspectCommand->add_option("file", inspectFile, "The screen saver")->required();
    inspectCommand->add_flag("--json", json, "Print JSON instead of settings-file text");

    std::string unpackFile, unpackDir;
    CLI::App* unpackCommand =
        app.add_subcommand("unpack", "Write runtime.scr, program.exe (or the folder program/), picture.bmp and package.ini back out");
    unpackCommand->add_option("file", unpackFile, "The screen saver")->required();
    unpackCommand->add_option("-d,--directory", unpackDir,
                              "Folder to write into (files of those names there are replaced, symbolic links "
                              "themselves; the saver being unpacked never)")
        ->required();

#ifdef _WIN32
    InstallOptions install;
    CLI::App* installCommand = app.add_subcommand("install", "Make a screen saver the current user's screen saver");
    installCommand->add_option("saver", install.saver, "The screen saver (.scr)")->required();
    installCommand->add_option("--timeout", install.timeout, "Seconds of idle time before it starts")
        ->check(CLI::Range(1u, 86400u));
    installCommand->add_flag("--secure", install.secure, "Ask for the password when it ends");
    CLI::App* uninstallCommand =
        app.add_subcommand("uninstall", "Put back the screen saver settings that install replaced");
#endif

    // scrkit.exe opened by a double click: its console would vanish before the help could be read.
    if (argc == 1 && OwnsConsole()) {
        PrintOut(app.help() + "\nDrop a program onto scrkit.exe to make a screen saver of it.\n");
        WaitForKey();
        return ExitUsage;
    }
    if (IsDrop(app, argc, argv)) {
        int code = argc == 2 ? PackDropped(argv[1]) : RefuseSeveralDropped(argc - 1);
        if (code != ExitOk && OwnsConsole()) WaitForKey();
        return code;
    }

    if (argc >= 2 && argv[1][0] != '-' && !IsCommand(app, argv[1])) {
        std::string word = argv[1];
        for (char& c : word)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';  // nothing raw to the terminal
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
        if (WantsJson(argc, argv)) Print(FormatJsonError(inspectFile, PackError(ExitUsage, e.what())));
        return ExitUsage;
    }

    try {
        std::vector<std::string> warnings;
        if (*packCommand) {
            uint64_t size = Pack(pack, warnings);
            Warn(warnings);
            Print("wrote " + pack.output + " (" + std::to_string(size) + " bytes)\n");
        } else if (*inspectCommand) {
            PackageInfo info = ReadPackage(inspectFile);
            Print(json ? FormatJson(info, inspectFile) : FormatIni(info, inspectFile));
            Warn(info.layout.problems);
            Warn(info.rebuildProblems);
        } else if (*unpackCommand) {
            std::string command = Unpack(unpackFile, unpackDir, warnings);
            Warn(warnings);
            Print(command + "\n");
        }
#ifdef _WIN32
        else if (*installCommand) {
            Print(Install(install) + "\n");
        } else if (*uninstallCommand) {
            Print(Uninstall() + "\n");
        }
#endif
    } catch (const PackError& e) {
        if (*inspectCommand && json) Print(FormatJsonError(inspectFile, e));
        PrintError(std::string("scrkit: ") + e.what() + "\n");
        return e.exitCode;
    } catch (const std::exception& e) {
        if (*inspectCommand && json) Print(FormatJsonError(inspectFile, PackError(ExitIo, e.what())));
        PrintError(std::string("scrkit: ") + e.what() + "\n");
        return ExitIo;
    }
    return ExitOk;
}

// Building the command line can throw as well (CLI11 reports a bad
// definition that way, and any allocation may fail): no exception leaves main.
template <typename Command>
int Guarded(const Command& command) {
    try {
        return command();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scrkit: %s\n", e.what());
    } catch (...) {
        std::fputs("scrkit: unexpected failure\n", stderr);
    }
    return ExitIo;
}

}  // namespace

#ifdef _WIN32
// The command line in UTF-16 and passed on in UTF-8: the ANSI one would lose
// every character outside the code page (a Cyrillic name arrives as "???").
int wmain(int argc, wchar_t** wideArgv) {
    return Guarded([&] {
        std::vector<std::string> arguments;
        for (int i = 0; i < argc; ++i) arguments.push_back(utf8::FromWide(wideArgv[i]));
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        return Run(argc, argv.data());
    });
}
#else
int main(int argc, char** argv) {
    return Guarded([&] { return Run(argc, argv); });
}
#endif

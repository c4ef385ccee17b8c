#include "PackChoices.h"

#include "PackParts.h"
#include "Unicode.h"

namespace {

PackChoice Choice(const char* option, ChoiceKind kind, const char* label, const char* help) {
    PackChoice c;
    c.option = option;
    c.kind = kind;
    c.label = label;
    c.help = help;
    return c;
}

PackChoice FileChoice(const char* option, std::string PackOptions::*field, FileRole role, const char* label,
                      const char* help) {
    PackChoice c = Choice(option, ChoiceKind::File, label, help);
    c.file = role;
    c.path = field;
    return c;
}

PackChoice TextChoice(const char* option, std::string PackOptions::*field, const char* label, const char* help) {
    PackChoice c = Choice(option, ChoiceKind::Text, label, help);
    c.path = field;
    return c;
}

PackChoice MaybeTextChoice(const char* option, std::optional<std::string> PackOptions::*field, const char* label,
                           const char* help) {
    PackChoice c = Choice(option, ChoiceKind::Text, label, help);
    c.text = field;
    return c;
}

PackChoice SwitchChoice(const char* option, bool PackOptions::*field, const char* label, const char* help) {
    PackChoice c = Choice(option, ChoiceKind::Switch, label, help);
    c.flag = field;
    return c;
}

PackChoice OnOffChoice(const char* option, const char* clear, std::optional<bool> PackOptions::*field,
                       const char* label, const char* help, const char* clearHelp) {
    PackChoice c = Choice(option, ChoiceKind::OnOff, label, help);
    c.clear = clear;
    c.clearHelp = clearHelp;
    c.onOff = field;
    return c;
}

PackChoice Required(PackChoice c) {
    c.required = true;
    return c;
}

std::vector<PackChoice> MakeChoices() {
    PackChoice sound =
        Choice("--sound", ChoiceKind::OneOf, "Sou&nd controls:", "Sound controls of the settings dialog");
    sound.values = {"none", "two-way", "three-way"};
    sound.text = &PackOptions::sound;
    PackChoice keys = Choice("--key", ChoiceKind::Names,
                             "Hand-over ke&ys:", "A key that hands the program over (up to 20; replaces Key1..Key20)");
    keys.names = &PackOptions::keys;
    keys.clear = "--no-keys";
    keys.clearHelp = "No key hands the program over (clears Key1..Key20 of the settings file)";
    keys.cleared = &PackOptions::noKeys;
    PackChoice monitors = Choice("--monitors", ChoiceKind::OneOf, "Monitor&s:",
                                 "Monitors that show the program: primary (the others black), span (one program "
                                 "over them all, placed by the saver) or each (one program per monitor)");
    monitors.values = {"primary", "span", "each"};
    monitors.text = &PackOptions::monitors;
    PackChoice appName =
        MaybeTextChoice("--app-name", &PackOptions::appName, "Title (&app name):", "Title carried in the package");
    appName.emptyMeansDefault = true;
    return {
        FileChoice("--runtime", &PackOptions::runtime, FileRole::Runtime,
                   "Runtime:", "The runtime without a package (default: scrkit.scr beside scrkit)"),
        Required(FileChoice("--program", &PackOptions::program, FileRole::Program,
                            "&Program:", "The Windows program to host, or a folder holding it (with --main)")),
        TextChoice("--main", &PackOptions::main, "Program in the &folder:",
                   "With --program FOLDER: the program in it to start, relative (such as bin\\Game.exe); "
                   "every file below the folder goes into the saver"),
        SwitchChoice("--with-folder", &PackOptions::withFolder, "Pack the whole folder &beside the program",
                     "Pack the program's whole folder with it (every file below the folder)"),
        FileChoice("--picture", &PackOptions::picture, FileRole::Picture, "Pict&ure:",
                   "Picture for the settings dialog: BMP, PNG, JPEG or GIF (first frame). Other than "
                   "the BMPs the runtime reads, it is converted to a BMP (8 bits per pixel with its exact "
                   "colours when it has at most 256, else 24); transparent pixels are laid on the dialog's "
                   "grey, 240,240,240"),
        TextChoice("--picture-fit", &PackOptions::pictureFit, "Fit to (WIDTH&xHEIGHT):",
                   "WIDTHxHEIGHT: scale a larger picture down to fit, keeping its aspect ratio "
                   "(the settings dialog takes the picture's size; such as 640x480)"),
        FileChoice("--settings", &PackOptions::settings, FileRole::Settings,
                   "Settings fi&le:", "Settings file with the package sections (package.ini)"),
        Required(FileChoice("-o,--output", &PackOptions::output, FileRole::Output, "Sa&ver to write:",
                            "The screen saver to write: a new name or a file it replaces, never one of the inputs "
                            "(a symbolic link there is replaced itself, not written through)")),
        SwitchChoice("--replace", &PackOptions::replace, "Strip a package the runtime already carries",
                     "Strip a package the runtime already carries"),
        OnOffChoice("--run-preview", "--no-run-preview", &PackOptions::runPreview, "&Run it in the preview pane too",
                    "Run the program in the preview pane too",
                    "Do not run the program in the preview pane (over the settings file)"),
        OnOffChoice("--force-maximize", "--no-force-maximize", &PackOptions::forceMaximize,
                    "Start it maximised at screen si&ze", "Start the program maximised at screen size",
                    "Start the program at its own size (over the settings file)"),
        OnOffChoice("--keep-display-on", "--no-keep-display-on", &PackOptions::keepDisplayOn,
                    "Let it keep the display on (signage)",
                    "Let the program keep the display on (signage): the saver does not end it at the "
                    "user's display-off time",
                    "End the program at the user's display-off time (over the settings file)"),
        sound,
        monitors,
        OnOffChoice("--on-key", "--no-on-key", &PackOptions::onKey, "Keys &hand the program over",
                    "Keys are passed on and hand the program over", "Keys close the saver (over the settings file)"),
        OnOffChoice("--on-mouse", "--no-on-mouse", &PackOptions::onMouse, "&Mouse hands the program over",
                    "Mouse input hands the program over", "Mouse input closes the saver (over the settings file)"),
        keys,
        MaybeTextChoice("--execute-key", &PackOptions::executeKey,
                        "&Execute key:", "Key that runs the Execute command"),
        MaybeTextChoice("--execute-command", &PackOptions::executeCommand,
                        "Execute &command:", "Command or address the Execute key runs"),
        appName,
    };
}

}  // namespace

const std::vector<PackChoice>& PackChoices() {
    static const std::vector<PackChoice> choices = MakeChoices();
    return choices;
}

std::string LongOptionName(const PackChoice& choice) {
    std::string names = choice.option;
    size_t comma = names.rfind(',');
    return comma == std::string::npos ? names : names.substr(comma + 1);
}

const PackChoice* FindPackChoice(const std::string& name) {
    for (const PackChoice& choice : PackChoices())
        if (LongOptionName(choice) == name) return &choice;
    return nullptr;
}

PackOptions ChoicesOfTrailer(const PackageTrailer& t) {
    PackOptions o;
    o.runPreview = (t.settingsFlags & RunPreview) != 0;
    o.forceMaximize = (t.settingsFlags & ForceMaximize) != 0;
    o.keepDisplayOn = (t.settingsFlags & KeepDisplayOn) != 0;
    o.monitors = MonitorName(t.settingsFlags);
    o.onKey = (t.interactiveFlags & OnKey) != 0;
    o.onMouse = (t.interactiveFlags & OnMouse) != 0;
    o.sound = (t.settingsFlags & ThreeWaySound) ? "three-way" : (t.settingsFlags & TwoWaySound) ? "two-way" : "none";
    for (int32_t code : t.keys)
        if (code) o.keys.push_back(KeyText(code));
    o.noKeys = o.keys.empty();
    o.executeKey = t.executeKey ? KeyText(t.executeKey) : "";
    o.executeCommand = FromAnsi(std::string(t.executeCommand, FieldTextLength(t.executeCommand, kExecuteCommandSize)));
    o.appName = FromAnsi(std::string(t.appName, FieldTextLength(t.appName, kAppNameSize)));
    return o;
}

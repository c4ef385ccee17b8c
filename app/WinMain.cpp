// The runtime's entry: find our own names, parse the switch, run one mode.
#include <windows.h>

#include <new>

#include "CSAVER.h"
#include "CommandLine.h"
#include "ModuleNames.h"
#include "RunModes.h"
#include "StartMarks.h"
#include "resource.h"
#include "zkSaver.h"
#include "zkSaverDlg.h"

// The parameters keep the names of its declaration in <winbase.h>.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int nShowCmd) {
    MarkStart(StartMark::Entered);
    InitModuleNames();
    SaverArgs args;
    // The C runtime's argument text has every blank and tab after the program
    // name removed; the switch grammar tells a leading tab from a blank.
    ParseCommandLine(ArgumentText(GetCommandLineA()), args);
    switch (static_cast<unsigned>(args.mode)) {
    case ModeFullScreen:
    case ModePreview:
        if (zkSaver* saver = new (std::nothrow) zkSaver) {
            saver->Run(args, hInstance, nShowCmd);
            delete saver;
        }
        break;
    case ModeChangePassword: ChangePassword(args); break;
    default:
        if (zkSaverDlg* dialog = new (std::nothrow) zkSaverDlg) {
            CDLG::RunModal(dialog, hInstance, MAKEINTRESOURCEA(IDD_SETTINGS), args.parentWindow);
            delete dialog;
        }
        break;
    }
    return 0;
}

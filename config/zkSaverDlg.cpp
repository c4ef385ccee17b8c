#include "zkSaverDlg.h"

#include <cstring>

#include "ModuleNames.h"
#include "resource.h"

namespace {

// The controls right of the picture, moved together when the picture widens it.
const int kRightColumn[] = {IDOK,           IDCANCEL,       IDC_MUTE_SOUND, IDC_SOUND_GROUP, IDC_SOUND_ALWAYS,
                            IDC_SOUND_ONCE, IDC_SOUND_NEVER};

// GetWindowRect answers in screen coordinates while MoveWindow places a child by its parent's
// client area, so both corners are converted.
RECT ClientRectOf(HWND dialog, HWND control) {
    RECT rect;
    GetWindowRect(control, &rect);
    POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
    ScreenToClient(dialog, &corners[0]);
    ScreenToClient(dialog, &corners[1]);
    return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

// Hiding alone would leave a control's keyboard mnemonic working, so each one is disabled as well.
void HideControls(HWND dialog, const int* ids, int count) {
    for (int i = 0; i < count; ++i) {
        HWND control = GetDlgItem(dialog, ids[i]);
        ShowWindow(control, SW_HIDE);
        EnableWindow(control, FALSE);
    }
}

}  // namespace

// The image records are plain and must start zero-filled.
zkSaverDlg::zkSaverDlg() {
    std::memset(&picture, 0, sizeof picture);
    std::memset(&quantizer, 0, sizeof quantizer);
}

zkSaverDlg::~zkSaverDlg() { FreePicture(); }

// The order matters: PreparePicture needs the picture offset and ShowSoundForm the flags that Load
// fills in, and FitLayout needs the size of a loaded picture. Returning 1 lets the dialog manager
// set the first focus.
LRESULT zkSaverDlg::OnInitDialog(WPARAM, LPARAM) {
    SetWindowTextA(hwnd, DisplayName);
    // A runtime whose file cannot be read still offers the dialog: pak stays
    // as constructed, with no flags and no picture offset.
    pak.Load(false);
    PreparePicture();
    if (picture.bits) FitLayout();
    ShowSoundForm();
    return 1;
}

void zkSaverDlg::FitLayout() {
    HWND button = GetDlgItem(hwnd, IDC_PICTURE);
    RECT buttonRect = ClientRectOf(hwnd, button);
    RECT dialogRect;
    GetWindowRect(hwnd, &dialogRect);

    const LONG buttonWidth = buttonRect.right - buttonRect.left, buttonHeight = buttonRect.bottom - buttonRect.top;
    // The picture is never scaled and the button never shrinks.
    LONG dx = picture.header.biWidth - buttonWidth, dy = picture.header.biHeight - buttonHeight;
    // A 320 x 120 picture on a 200 x 150 button gives dx = 120 and dy = -30, which becomes 0: the
    // dialog and button grow 120 pixels wider and keep their height.
    if (dx < 0) dx = 0;
    if (dy < 0) dy = 0;

    dialogRect.right += dx;
    dialogRect.bottom += dy;
    const LONG width = dialogRect.right - dialogRect.left, height = dialogRect.bottom - dialogRect.top;
    MoveWindow(hwnd, (GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width,
               height, TRUE);
    // The button's rectangle is in client coordinates, so it still holds after the dialog has been
    // moved and resized.
    MoveWindow(button, buttonRect.left, buttonRect.top, buttonWidth + dx, buttonHeight + dy, TRUE);
    for (int id : kRightColumn) {
        HWND control = GetDlgItem(hwnd, id);
        RECT rect = ClientRectOf(hwnd, control);
        MoveWindow(control, rect.left + dx, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
    }
}

void zkSaverDlg::ShowSoundForm() {
    static const int kAllSound[] = {IDC_MUTE_SOUND, IDC_SOUND_GROUP, IDC_SOUND_ALWAYS, IDC_SOUND_ONCE, IDC_SOUND_NEVER};
    if (pak.settingsFlags & TwoWaySound) {
        // Skips the first entry, the mute box, and hides the group and its three radio buttons.
        HideControls(hwnd, kAllSound + 1, 4);
        CheckDlgButton(hwnd, IDC_MUTE_SOUND, pak.sound == SoundNever ? BST_CHECKED : BST_UNCHECKED);
    } else if (pak.settingsFlags & ThreeWaySound) {
        HideControls(hwnd, kAllSound, 1);
        // A value other than SoundOnce or SoundNever selects the "always" button, so one button is
        // always marked.
        int selected = pak.sound == SoundOnce    ? IDC_SOUND_ONCE
                       : pak.sound == SoundNever ? IDC_SOUND_NEVER
                                                 : IDC_SOUND_ALWAYS;
        CheckRadioButton(hwnd, IDC_SOUND_ALWAYS, IDC_SOUND_NEVER, selected);
    } else {
        HideControls(hwnd, kAllSound, 5);
    }
}

void zkSaverDlg::ReadSoundForm() {
    if (pak.settingsFlags & TwoWaySound) {
        pak.sound = IsDlgButtonChecked(hwnd, IDC_MUTE_SOUND) == BST_CHECKED ? SoundNever : SoundAlways;
    } else if (pak.settingsFlags & ThreeWaySound) {
        pak.sound = IsDlgButtonChecked(hwnd, IDC_SOUND_NEVER) == BST_CHECKED  ? SoundNever
                    : IsDlgButtonChecked(hwnd, IDC_SOUND_ONCE) == BST_CHECKED ? SoundOnce
                                                                              : SoundAlways;
    }
    // With neither form the loaded value is written back as it was.
}

LRESULT zkSaverDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case IDOK:
        ReadSoundForm();
        pak.WriteSound();
        EndDialog(hwnd, IDOK);
        break;
    case IDCANCEL: EndDialog(hwnd, IDCANCEL); break;
    }
    return OnDefault(WM_COMMAND, wParam, lParam);
}

LRESULT zkSaverDlg::OnDestroy(WPARAM wParam, LPARAM lParam) {
    FreePicture();
    return OnDefault(WM_DESTROY, wParam, lParam);
}

#include "MakerLayout.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>

#include "MakerIds.h"
#include "Unicode.h"

using namespace maker;
using namespace dialog_class;

namespace {

// The layout, in dialog units: two columns (what goes in, how it behaves)
// above the progress bar and the buttons.
// 400 units: at 144 DPI the window still fits a screen of 1024 pixels.
constexpr short kMargin = 7, kWidth = 400, kHeight = 283;
constexpr short kLeftX = kMargin, kLeftWidth = 228, kRightX = 243, kRightWidth = kWidth - kMargin - kRightX;
constexpr short kLabelWidth = 84, kRightLabelWidth = 62;
constexpr short kEditHeight = 14, kEditStep = 17, kCheckHeight = 10, kCheckStep = 12;
constexpr short kBrowseWidth = 16, kFolderWidth = 36, kGap = 2;
constexpr short kPreviewTop = 150, kPreviewBottom = 244;
constexpr short kProgressY = 249, kButtonY = 262, kButtonHeight = 14, kButtonWidth = 50;

// A choice of the right column: how the saver behaves rather than what goes in.
bool IsBehaviour(const PackChoice& choice) {
    return choice.kind == ChoiceKind::OnOff || choice.kind == ChoiceKind::OneOf || choice.kind == ChoiceKind::Names ||
           (choice.kind == ChoiceKind::Text && choice.text);
}

}  // namespace

size_t ChoiceIndex(const PackChoice& choice) { return static_cast<size_t>(&choice - PackChoices().data()); }

DialogTemplate MakerLayout() {
    DialogTemplate t(
        kMakerTitle,
        DS_SHELLFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE,
        kWidth, kHeight, L"MS Shell Dlg", 8);
    const DWORD tab = WS_TABSTOP, edit = WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP;
    short left = kMargin, right = kMargin;
    for (const PackChoice& choice : PackChoices()) {
        const size_t i = ChoiceIndex(choice);
        const std::wstring label = utf8::ToWide(choice.label);
        const bool behaviour = IsBehaviour(choice);
        const short x = behaviour ? kRightX : kLeftX, width = behaviour ? kRightWidth : kLeftWidth;
        short& y = behaviour ? right : left;
        if (choice.kind == ChoiceKind::Switch || choice.kind == ChoiceKind::OnOff) {
            t.Add(kButton, label, BS_AUTOCHECKBOX | tab, x, y, width, kCheckHeight, ChoiceControl(i));
            y += kCheckStep;
            continue;
        }
        const short labelWidth = behaviour ? kRightLabelWidth : kLabelWidth;
        const short fieldX = x + labelWidth + kGap;
        const bool file = choice.kind == ChoiceKind::File, folder = file && choice.file == FileRole::Program;
        const short buttons = (file ? kBrowseWidth + kGap : 0) + (folder ? kFolderWidth + kGap : 0);
        const short fieldWidth = width - labelWidth - kGap - buttons;
        // The template's order is the tab order, and a label's access key
        // goes to the control after it: label, field, then its buttons.
        t.Add(kStatic, label, SS_LEFT, x, y + 3, labelWidth, 8, ChoiceLabel(i));
        if (choice.kind == ChoiceKind::OneOf)
            t.Add(kComboBox, L"", CBS_DROPDOWNLIST | WS_VSCROLL | tab, fieldX, y, fieldWidth, 80, ChoiceControl(i));
        else
            t.Add(kEdit, L"", edit, fieldX, y, fieldWidth, kEditHeight, ChoiceControl(i), WS_EX_CLIENTEDGE);
        if (folder)
            t.Add(kButton, L"Folder...", BS_PUSHBUTTON | tab, fieldX + fieldWidth + kGap, y, kFolderWidth, kEditHeight,
                  ChoiceFolder(i));
        if (file)
            t.Add(kButton, L"...", BS_PUSHBUTTON | tab, x + width - kBrowseWidth, y, kBrowseWidth, kEditHeight,
                  ChoiceBrowse(i));
        y += kEditStep;
    }

    // Under the files: the picture as the settings dialog will show it.
    const short previewTop = std::max<short>(left + 2, kPreviewTop);
    t.Add(kButton, L"Picture as the settings dialog shows it", BS_GROUPBOX, kLeftX, previewTop, kLeftWidth,
          kPreviewBottom - previewTop, kPreviewBox);
    t.Add(kStatic, L"", SS_OWNERDRAW, kLeftX + 6, previewTop + 11, kLeftWidth - 12, kPreviewBottom - previewTop - 25,
          kPreview);
    t.Add(kStatic, L"", SS_LEFT | SS_ENDELLIPSIS, kLeftX + 6, kPreviewBottom - 12, kLeftWidth - 12, 8, kPreviewCaption);

    // Under the behaviour: what the last action said, then installing.
    const short installY = kPreviewBottom - 28;
    t.Add(kStatic, L"Messages:", SS_LEFT, kRightX, right + 1, kRightWidth, 8, kMessagesLabel);
    t.Add(kEdit, L"", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | tab, kRightX, right + 11,
          kRightWidth, installY - right - 15, kMessages, WS_EX_CLIENTEDGE);
    t.Add(kStatic, L"I&dle time in seconds:", SS_LEFT, kRightX, installY + 3, 80, 8, kTimeoutLabel);
    t.Add(kEdit, L"", edit | ES_NUMBER, kRightX + 82, installY, 36, kEditHeight, kTimeout, WS_EX_CLIENTEDGE);
    t.Add(kButton, L"Ask for the pass&word", BS_AUTOCHECKBOX | tab, kRightX, installY + 18, 94, kCheckHeight, kSecure);
    t.Add(kButton, L"&Install", BS_PUSHBUTTON | tab, kWidth - kMargin - kButtonWidth, installY + 16, kButtonWidth,
          kButtonHeight, kInstall);

    t.Add(PROGRESS_CLASSW, L"", 0, kMargin, kProgressY, kWidth - 2 * kMargin, 8, kProgress);
    struct Button {
        const wchar_t* text;
        int id;
        DWORD style;
    } buttons[] = {{L"&Open saver...", kOpen, BS_PUSHBUTTON},
                   {L"Ma&ke", kMake, BS_DEFPUSHBUTTON},
                   {L"&Test", kTest, BS_PUSHBUTTON},
                   {L"Settin&gs", kSettings, BS_PUSHBUTTON}};
    short x = kMargin;
    for (const Button& b : buttons) {
        short width = b.id == kOpen ? kButtonWidth + 10 : kButtonWidth;
        t.Add(kButton, b.text, b.style | tab, x, kButtonY, width, kButtonHeight, static_cast<WORD>(b.id));
        x += width + 4;
    }
    t.Add(kButton, L"Stop", BS_PUSHBUTTON | WS_DISABLED | tab, kWidth - kMargin - 2 * kButtonWidth - 4, kButtonY,
          kButtonWidth, kButtonHeight, kStop);
    t.Add(kButton, L"Close", BS_PUSHBUTTON | tab, kWidth - kMargin - kButtonWidth, kButtonY, kButtonWidth,
          kButtonHeight, IDCANCEL);
    return t;
}

#include "ChoiceControls.h"

#include <vector>

#include "MakerIds.h"
#include "MakerLayout.h"
#include "PackChoices.h"
#include "Unicode.h"

using namespace maker;

namespace {

std::wstring Wide(const std::string& text) { return utf8::ToWide(text); }

// Key names are separated by commas in the window: a name may hold a blank ("Caps Lock").
std::vector<std::string> SplitNames(const std::string& text) {
    std::vector<std::string> names;
    size_t at = 0;
    for (;;) {
        size_t comma = text.find(',', at);
        std::string name = Trimmed(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (!name.empty()) names.push_back(name);
        if (comma == std::string::npos) return names;
        at = comma + 1;
    }
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

std::string Trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t"), end = text.find_last_not_of(" \t");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

std::string TextOf(HWND control) {
    int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(control, &text[0], length + 1);
    text.resize(static_cast<size_t>(length));
    return utf8::FromWide(text);
}

PackOptions ReadChoices(HWND dialog) {
    PackOptions o;
    for (const PackChoice& choice : PackChoices()) {
        HWND control = GetDlgItem(dialog, ChoiceControl(ChoiceIndex(choice)));
        const std::string text = TextOf(control);
        const bool checked = SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
        switch (choice.kind) {
        case ChoiceKind::File:
        case ChoiceKind::Text:
            if (choice.path)
                o.*choice.path = text;
            else if (!(text.empty() && choice.emptyMeansDefault))
                o.*choice.text = text;
            break;
        case ChoiceKind::OneOf: o.*choice.text = text; break;
        case ChoiceKind::Switch: o.*choice.flag = checked; break;
        case ChoiceKind::OnOff: o.*choice.onOff = checked; break;
        case ChoiceKind::Names:
            o.*choice.names = SplitNames(text);
            o.*choice.cleared = (o.*choice.names).empty();
            break;
        }
    }
    return o;
}

void ShowChoices(HWND dialog, const PackOptions& o, bool files) {
    for (const PackChoice& choice : PackChoices()) {
        HWND control = GetDlgItem(dialog, ChoiceControl(ChoiceIndex(choice)));
        switch (choice.kind) {
        case ChoiceKind::File:
        case ChoiceKind::Text:
            if (choice.path && files) SetWindowTextW(control, Wide(o.*choice.path).c_str());
            if (choice.text) SetWindowTextW(control, Wide((o.*choice.text).value_or("")).c_str());
            break;
        case ChoiceKind::OneOf: {
            LRESULT at = SendMessageW(control, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                      reinterpret_cast<LPARAM>(Wide((o.*choice.text).value_or("")).c_str()));
            SendMessageW(control, CB_SETCURSEL, at == CB_ERR ? 0 : at, 0);
            break;
        }
        case ChoiceKind::Switch:
            if (files) SendMessageW(control, BM_SETCHECK, o.*choice.flag ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        case ChoiceKind::OnOff:
            SendMessageW(control, BM_SETCHECK, (o.*choice.onOff).value_or(false) ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        case ChoiceKind::Names: SetWindowTextW(control, Wide(JoinNames(o.*choice.names)).c_str()); break;
        }
    }
}

void FillChoiceLists(HWND dialog) {
    for (const PackChoice& choice : PackChoices()) {
        if (choice.kind != ChoiceKind::OneOf) continue;
        HWND combo = GetDlgItem(dialog, ChoiceControl(ChoiceIndex(choice)));
        for (const char* value : choice.values)
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(value).c_str()));
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
    }
}

HWND ChoiceItem(HWND dialog, const char* option) {
    const PackChoice* choice = FindPackChoice(option);
    return choice ? GetDlgItem(dialog, ChoiceControl(ChoiceIndex(*choice))) : nullptr;
}

void SetText(HWND control, const std::string& text) { SetWindowTextW(control, Wide(text).c_str()); }

#pragma once
// A dialog template built in memory (DLGTEMPLATEEX and its items), so that a
// dialog's controls can come from a table. Positions are in dialog units:
// the system scales them with the dialog's font, whatever the DPI.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class DialogTemplate {
public:
    // font: the dialog's (DS_SHELLFONT takes the system's dialog font for it).
    DialogTemplate(const std::wstring& title, DWORD style, short width, short height, const std::wstring& font,
                   WORD pointSize);

    // A control of a predefined class (0x0080 button ... 0x0085 combo box).
    void Add(WORD classAtom, const std::wstring& text, DWORD style, short x, short y, short width, short height,
             WORD id, DWORD exStyle = 0);
    // A control of a class named by its name (a common control).
    void Add(const std::wstring& className, const std::wstring& text, DWORD style, short x, short y, short width,
             short height, WORD id, DWORD exStyle = 0);

    // The template, with its item count filled in; valid while this object lives unchanged.
    const DLGTEMPLATE* get();

private:
    void Align();
    void Word(WORD value);
    void Dword(DWORD value);
    void Text(const std::wstring& text);
    void ItemHead(DWORD style, DWORD exStyle, short x, short y, short width, short height, WORD id);

    std::vector<uint8_t> bytes_;
    WORD count_ = 0;
    size_t countAt_ = 0;
};

namespace dialog_class {
constexpr WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082, kComboBox = 0x0085;
}

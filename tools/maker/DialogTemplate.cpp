#include "DialogTemplate.h"

#include <cstring>

DialogTemplate::DialogTemplate(const std::wstring& title, DWORD style, short width, short height,
                               const std::wstring& font, WORD pointSize) {
    Word(1);       // dlgVer
    Word(0xFFFF);  // signature: the extended form
    Dword(0);      // helpID
    Dword(0);      // exStyle
    Dword(style | DS_SETFONT);
    countAt_ = bytes_.size();
    Word(0);
    Word(0);  // x
    Word(0);  // y
    Word(static_cast<WORD>(width));
    Word(static_cast<WORD>(height));
    Word(0);  // no menu
    Word(0);  // the dialog class
    Text(title);
    Word(pointSize);
    Word(FW_NORMAL);
    bytes_.push_back(0);  // italic
    bytes_.push_back(DEFAULT_CHARSET);
    Text(font);
}

void DialogTemplate::Align() {
    while (bytes_.size() % 4) bytes_.push_back(0);
}

void DialogTemplate::Word(WORD value) {
    bytes_.push_back(static_cast<uint8_t>(value));
    bytes_.push_back(static_cast<uint8_t>(value >> 8));
}

void DialogTemplate::Dword(DWORD value) {
    Word(static_cast<WORD>(value));
    Word(static_cast<WORD>(value >> 16));
}

void DialogTemplate::Text(const std::wstring& text) {
    for (wchar_t c : text) Word(static_cast<WORD>(c));
    Word(0);
}

void DialogTemplate::ItemHead(DWORD style, DWORD exStyle, short x, short y, short width, short height, WORD id) {
    Align();
    Dword(0);  // helpID
    Dword(exStyle);
    Dword(style | WS_CHILD | WS_VISIBLE);
    Word(static_cast<WORD>(x));
    Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(width));
    Word(static_cast<WORD>(height));
    Dword(id);
    ++count_;
}

void DialogTemplate::Add(WORD classAtom, const std::wstring& text, DWORD style, short x, short y, short width,
                         short height, WORD id, DWORD exStyle) {
    ItemHead(style, exStyle, x, y, width, height, id);
    Word(0xFFFF);
    Word(classAtom);
    Text(text);
    Word(0);  // no creation data
}

void DialogTemplate::Add(const std::wstring& className, const std::wstring& text, DWORD style, short x, short y,
                         short width, short height, WORD id, DWORD exStyle) {
    ItemHead(style, exStyle, x, y, width, height, id);
    Text(className);
    Text(text);
    Word(0);
}

const DLGTEMPLATE* DialogTemplate::get() {
    bytes_[countAt_] = static_cast<uint8_t>(count_);
    bytes_[countAt_ + 1] = static_cast<uint8_t>(count_ >> 8);
    return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data());
}

#include "FileDialogs.h"

#include <commdlg.h>
#include <shlobj.h>

#include "Unicode.h"

namespace {

constexpr const wchar_t* kSavers = L"Screen savers (*.scr)\0*.scr\0";

// filter: pairs of name and pattern, ending in an empty one. To write
// (save), a name may be new and ends in .scr when typed without one.
std::optional<std::string> AskForPath(HWND owner, const wchar_t* filter, const std::string& current, bool save) {
    std::wstring name = utf8::ToWide(current);
    name.resize(32768, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = &name[0];
    dialog.nMaxFile = static_cast<DWORD>(name.size());
    dialog.lpstrDefExt = save ? L"scr" : nullptr;
    dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    BOOL chosen = save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
    if (!chosen) return std::nullopt;
    return utf8::FromWide(name.c_str());
}

}  // namespace

std::optional<std::string> AskForFile(HWND owner, FileRole role, const std::string& current) {
    struct Filter {
        FileRole role;
        const wchar_t* filter;
    } filters[] = {
        {FileRole::Program, L"Programs (*.exe)\0*.exe\0All files\0*.*\0"},
        {FileRole::Picture, L"Pictures (BMP, PNG, JPEG, GIF)\0*.bmp;*.dib;*.png;*.jpg;*.jpeg;*.gif\0All files\0*.*\0"},
        {FileRole::Settings, L"Settings files (*.ini)\0*.ini\0All files\0*.*\0"},
        {FileRole::Runtime, L"Runtimes and savers (*.scr)\0*.scr\0All files\0*.*\0"},
        {FileRole::Output, kSavers},
    };
    const wchar_t* filter = L"All files\0*.*\0";
    for (const Filter& f : filters)
        if (f.role == role) filter = f.filter;
    return AskForPath(owner, filter, current, role == FileRole::Output);
}

std::optional<std::string> AskForSaver(HWND owner) { return AskForPath(owner, kSavers, "", false); }

std::optional<std::string> AskForFolder(HWND owner, const wchar_t* title) {
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.lpszTitle = title;
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
    if (!list) return std::nullopt;
    std::wstring path(MAX_PATH + 1, L'\0');  // the folder dialog gives no longer path
    bool ok = SHGetPathFromIDListW(list, &path[0]);
    CoTaskMemFree(list);
    if (!ok) return std::nullopt;
    return utf8::FromWide(path.c_str());
}

// The runtime's resources as Windows reads them from the built .scr: what the
// runtime relies on in the two dialog templates (the controls' ids and
// classes, the owner-drawn picture button, the font), the default picture and
// the icon.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "TestProcess.h"
#include "Version.h"
#include "resource.h"

namespace {

struct Control {
    DWORD id;
    std::string className;  // "BUTTON", "STATIC" (ordinals 0x80, 0x82 named)
    DWORD style;
};

// What ReadDialog fills in. pointSize and font keep their defaults when the template's style has
// no DS_SETFONT, since the font fields are then absent.
struct Dialog {
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::string title, font;
    WORD pointSize = 0;
    std::vector<Control> controls;
};

// Reads a DLGTEMPLATEEX with explicit bounds on every field.
class TemplateReader {
public:
    TemplateReader(const BYTE* data, size_t size) : data_(data), size_(size) {}
    bool ok() const { return ok_; }
    WORD Word() { return static_cast<WORD>(Take(2)); }
    DWORD Dword() { return Take(4); }
    short Short() { return static_cast<short>(Take(2)); }
    BYTE Byte() { return static_cast<BYTE>(Take(1)); }
    void AlignDword() { at_ = (at_ + 3) & ~size_t(3); }
    void Skip(size_t n) {
        at_ += n;
        ok_ = ok_ && at_ <= size_;
    }
    std::string Text() {
        std::string text;
        for (WORD c = Word(); ok_ && c; c = Word()) text += c < 128 ? static_cast<char>(c) : '?';
        return text;
    }
    // A name or an ordinal (0xFFFF followed by a number).
    std::string NameOrOrdinal() {
        WORD first = Word();
        if (first == 0xFFFF) {
            WORD ordinal = Word();
            if (ordinal == 0x80) return "BUTTON";
            if (ordinal == 0x82) return "STATIC";
            return "#" + std::to_string(ordinal);
        }
        if (first == 0) return "";
        std::string text(1, static_cast<char>(first));
        return text + Text();
    }

private:
    // Builds a little-endian number from n bytes, at most 4 because the result is a DWORD: bytes
    // 34 12 (hex) give 0x1234. On a read past the end the offset stays put and ok_ is cleared.
    DWORD Take(size_t n) {
        if (!ok_ || at_ + n > size_) {
            ok_ = false;
            return 0;
        }
        DWORD value = 0;
        for (size_t i = 0; i < n; ++i) value |= static_cast<DWORD>(data_[at_ + i]) << (8 * i);
        at_ += n;
        return value;
    }
    const BYTE* data_;
    size_t size_;
    size_t at_ = 0;
    bool ok_ = true;
};

class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // As a data file the .scr is only mapped for its resources; none of its code runs.
        module = LoadLibraryExA(RuntimeFile().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(nullptr, module) << RuntimeFile();
    }
    void TearDown() override { FreeLibrary(module); }

    // Returns a pointer into the loaded module, valid until TearDown and not to be freed. When the
    // resource is missing it returns null and leaves size untouched, so callers test the pointer
    // first.
    const BYTE* Resource(int id, LPCSTR type, size_t* size) {
        HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
        if (!found) return nullptr;
        *size = SizeofResource(module, found);
        return static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    }

    bool ReadDialog(int id, Dialog& dialog) {
        size_t size = 0;
        const BYTE* data = Resource(id, MAKEINTRESOURCEA(5) /* RT_DIALOG */, &size);
        if (!data) return false;
        TemplateReader r(data, size);
        if (r.Word() != 1 || r.Word() != 0xFFFF) return false;  // DIALOGEX
        r.Dword();                                              // help id
        dialog.exStyle = r.Dword();
        dialog.style = r.Dword();
        WORD count = r.Word();
        dialog.x = r.Short(), dialog.y = r.Short(), dialog.cx = r.Short(), dialog.cy = r.Short();
        r.NameOrOrdinal();  // menu
        r.NameOrOrdinal();  // class
        dialog.title = r.Text();
        if (dialog.style & DS_SETFONT) {
            dialog.pointSize = r.Word();
            r.Word();
            r.Byte();
            r.Byte();
            dialog.font = r.Text();
        }
        for (WORD i = 0; i < count && r.ok(); ++i) {
            r.AlignDword();
            Control c;
            r.Dword();  // help id
            r.Dword();  // extended style
            c.style = r.Dword();
            r.Skip(4 * sizeof(short));  // x, y, cx, cy
            c.id = r.Dword();
            c.className = r.NameOrOrdinal();
            r.NameOrOrdinal();  // text
            r.Skip(r.Word());
            dialog.controls.push_back(c);
        }
        return r.ok();
    }

    // The controls the runtime finds by id, in the template's order, each of its class.
    void ExpectControls(const Dialog& dialog, const std::vector<std::pair<DWORD, std::string>>& expected) {
        ASSERT_EQ(expected.size(), dialog.controls.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "control " << i << " id " << expected[i].first);
            EXPECT_EQ(expected[i].first, dialog.controls[i].id);
            EXPECT_EQ(expected[i].second, dialog.controls[i].className);
        }
    }

    HMODULE module = nullptr;
};

// The runtime's texts are measured in this font.
void ExpectFont(const Dialog& dialog) {
    EXPECT_TRUE(dialog.style & DS_SETFONT) << std::hex << dialog.style;
    EXPECT_EQ(8, dialog.pointSize);
    EXPECT_EQ("MS Sans Serif", dialog.font);
}

TEST_F(ResourceTest, SettingsDialogTemplate) {
    Dialog dialog;
    ASSERT_TRUE(ReadDialog(IDD_SETTINGS, dialog));
    ExpectFont(dialog);
    ExpectControls(dialog, {{IDOK, "BUTTON"},
                            {IDCANCEL, "BUTTON"},
                            {IDC_MUTE_SOUND, "BUTTON"},
                            {IDC_SOUND_GROUP, "BUTTON"},
                            {IDC_SOUND_ALWAYS, "BUTTON"},
                            {IDC_SOUND_ONCE, "BUTTON"},
                            {IDC_SOUND_NEVER, "BUTTON"},
                            {IDC_PICTURE, "BUTTON"}});
    // The picture is drawn by the runtime itself, into a button of its size.
    ASSERT_EQ(8u, dialog.controls.size());
    EXPECT_EQ(static_cast<DWORD>(BS_OWNERDRAW), dialog.controls[7].style & BS_TYPEMASK)
        << std::hex << dialog.controls[7].style;
}

TEST_F(ResourceTest, NoticeDialogTemplate) {
    Dialog dialog;
    ASSERT_TRUE(ReadDialog(IDD_NOTICE, dialog));
    ExpectFont(dialog);
    ExpectControls(dialog, {{IDOK, "BUTTON"}, {IDC_NOTICE_TEXT, "STATIC"}});
}

TEST_F(ResourceTest, DefaultPictureIs300By175TrueColour) {
    size_t size = 0;
    const BYTE* data = Resource(IDB_DEFAULT_PICTURE, MAKEINTRESOURCEA(2) /* RT_BITMAP */, &size);
    ASSERT_NE(nullptr, data);
    // A bitmap resource has no file header and starts directly with the info header, which must
    // fit before it is copied out.
    ASSERT_GE(size, sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER header;
    memcpy(&header, data, sizeof header);
    EXPECT_EQ(40u, header.biSize);
    EXPECT_EQ(300, header.biWidth);
    EXPECT_EQ(175, header.biHeight);
    EXPECT_EQ(24, header.biBitCount);
    EXPECT_EQ(static_cast<DWORD>(BI_RGB), header.biCompression);
    // 300 pixels of 3 bytes make a 900-byte row, so the total is 40 + 157500 = 157540 bytes. At 24
    // bits there is no colour table between header and pixels.
    EXPECT_EQ(40u + 900u * 175u, size);  // rows of 900 bytes, already a multiple of 4

    // The picture is not blank: it has many colours.
    std::vector<DWORD> seen;
    // Samples every 97th pixel, a step of 291 bytes that stays on pixel boundaries because rows
    // have no padding. Stopping at 64 colours keeps the linear search short.
    for (size_t at = 40; at + 3 <= size && seen.size() < 64; at += 3 * 97) {
        DWORD colour = data[at] | data[at + 1] << 8 | data[at + 2] << 16;
        if (std::find(seen.begin(), seen.end(), colour) == seen.end()) seen.push_back(colour);
    }
    EXPECT_GE(seen.size(), 16u);
}

TEST_F(ResourceTest, IconLoadsAtPreviewSize) {
    HICON icon = static_cast<HICON>(LoadImageA(module, MAKEINTRESOURCEA(IDI_SAVER), IMAGE_ICON, 64, 64, 0));
    ASSERT_NE(nullptr, icon);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    // A black and white icon has no colour bitmap, so its mask is measured instead.
    GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    EXPECT_EQ(64, bitmap.bmWidth);
    // GetIconInfo hands out copies of both bitmaps, which the caller must delete apart from the
    // icon itself.
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    DestroyIcon(icon);
}

// The manifest the loader reads (type 24, id 1): the common controls of
// version 6, DPI awareness, and every Windows from 7 to 11 as known.
TEST_F(ResourceTest, ManifestAsksForCommonControls6AndDpiAwarenessAndNamesWindows7To11) {
    size_t size = 0;
    const BYTE* data = Resource(1, MAKEINTRESOURCEA(24) /* RT_MANIFEST */, &size);
    ASSERT_NE(nullptr, data);
    // Built with an explicit size, since resource data need not end in a zero.
    const std::string manifest(reinterpret_cast<const char*>(data), size);
    struct Entry {
        const char* what;
        const char* text;
    };
    // Each text is searched for literally, so spacing and attribute order in the manifest count.
    const Entry entries[] = {
        {"common controls", "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""},
        {"common controls' publisher", "publicKeyToken=\"6595b64144ccf1df\""},
        {"DPI awareness", "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>"},
        {"compatibility section", "<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">"},
        {"Windows 7", "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>"},
        {"Windows 8", "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>"},
        {"Windows 8.1", "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>"},
        {"Windows 10 and 11", "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"},
        {"no elevation", "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"},
    };
    for (const Entry& e : entries) EXPECT_NE(std::string::npos, manifest.find(e.text)) << e.what;
    // Position 0 means nothing, not even a blank or a byte order mark, comes before the XML
    // declaration.
    EXPECT_EQ(0u, manifest.find("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"));
}

// What the file's properties show, read back as Windows' own version API does,
// from the runtime, from a saver (the runtime with a package after it) and from the packer.
TEST(VersionResourceTest, NamesTheProductAndTheProjectVersion) {
    char temp[MAX_PATH];
    ASSERT_NE(0u, GetTempPathA(MAX_PATH, temp));
    // The process id keeps test runs at the same time from sharing one file.
    std::string saver = std::string(temp) + "scrkit-version-" + std::to_string(GetCurrentProcessId()) + ".scr";
    ASSERT_TRUE(CopyFileTo(RuntimeFile(), saver));
    // With append access alone the write lands after the copied image, leaving the image's own
    // bytes as they were.
    HANDLE file = CreateFileA(saver.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    std::string package(5000, 'p');
    DWORD written = 0;
    WriteFile(file, package.data(), static_cast<DWORD>(package.size()), &written, nullptr);
    // The file was opened without sharing, so it must be closed before the version calls below can
    // open it.
    CloseHandle(file);

    struct Text {
        const char* name;
        std::string expected;
    };
    struct File {
        std::string path;
        const char* description;
        const char* originalName;
    };
    const File files[] = {
        {RuntimeFile(), "scrkit screen saver", "scrkit.scr"},
        {saver, "scrkit screen saver", "scrkit.scr"},
        {WindowsPath(SCRKIT_PACKER), "scrkit screen saver packer", "scrkit.exe"},
    };
    for (const File& file : files) {
        const std::string& path = file.path;
        SCOPED_TRACE(path);
        const Text texts[] = {
            {"ProductName", "scrkit"},
            {"ProductVersion", SCRKIT_VERSION},
            {"FileVersion", SCRKIT_VERSION},
            {"FileDescription", file.description},
            {"LegalCopyright", SCRKIT_COPYRIGHT},
            {"OriginalFilename", file.originalName},
        };
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        ASSERT_NE(0u, size);
        std::vector<char> info(size);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));

        // The pointers VerQueryValueA returns lead into info, which therefore has to live as long
        // as they are used.
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
        ASSERT_GE(length, sizeof *fixed);
        EXPECT_EQ(VS_FFI_SIGNATURE, fixed->dwSignature);
        // Each DWORD packs two 16-bit parts. Version 1.2.3 would give 0x00010002 here and
        // 0x00030000 below, the fourth part being zero.
        EXPECT_EQ(static_cast<DWORD>(SCRKIT_VERSION_MAJOR << 16 | SCRKIT_VERSION_MINOR), fixed->dwFileVersionMS);
        EXPECT_EQ(static_cast<DWORD>(SCRKIT_VERSION_PATCH << 16), fixed->dwFileVersionLS);
        EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);

        for (const Text& text : texts) {
            SCOPED_TRACE(text.name);
            char* value = nullptr;
            // The block name is language 0409, US English, followed by code page 04B0, which is
            // 1200 or Unicode. Strings stored under another pair would not be found.
            std::string query = std::string("\\StringFileInfo\\040904B0\\") + text.name;
            ASSERT_TRUE(VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length));
            EXPECT_EQ(text.expected, std::string(value));
        }
    }
    DeleteFileA(saver.c_str());
}

}  // namespace

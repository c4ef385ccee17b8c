// The Windows packer as Windows starts it: from a folder of any name, with a
// program of any name dropped onto it, and under the manifest it carries.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>

#include "PackedFile.h"
#include "RunPacker.h"

namespace fs = std::filesystem;

namespace {

std::wstring Wide(const std::string& text) { return Utf8Path(text).wstring(); }

// scrkit.exe copied into a folder named Jürgen, with a runtime of its own beside it.
TEST(PackerWindowsTest, APackerInAFolderOfAnyNamePacksDroppedProgramsOfAnyName) {
    ScratchDir dir("packer-windows");
    std::string folder = dir / "J\u00fcrgen";
    fs::create_directories(Utf8Path(folder));
    std::string packer = folder + "\\scrkit.exe";
    fs::copy_file(Utf8Path(PackerPath()), Utf8Path(packer));
    std::string runtime = MakePe(2, false, 6000);
    WriteFileBytes(Utf8Path(folder + "\\scrkit.scr"), runtime);

    const char* const names[] = {"M\u00fcller", "\u20acuro", "\u0414\u043c\u0438\u0442\u0440\u0438\u0439"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string program = folder + "\\" + name + ".exe", saver = folder + "\\" + name + ".scr";
        WriteFileBytes(Utf8Path(program), MakePe(2, false, 9000));
        RunResult r = RunPackerAt(packer, {program}, dir.path());
        ASSERT_EQ(0, r.exitCode) << r.out << r.err;
        // Printed to a file: UTF-8.
        EXPECT_TRUE(Contains(r.out, "wrote " + saver)) << r.out;
        std::string bytes = ReadFileBytes(Utf8Path(saver));
        EXPECT_EQ(runtime, bytes.substr(0, 6000));
        EXPECT_EQ(ReadFileBytes(Utf8Path(program)), bytes.substr(6000, 9000));
    }
}

bool HasBytes(const void* data, size_t size, const GUID& id) {
    const char* begin = static_cast<const char*>(data);
    const char* idBytes = reinterpret_cast<const char*>(&id);
    return std::search(begin, begin + size, idBytes, idBytes + sizeof id) != begin + size;
}

// Windows reads the manifest of scrkit.exe as it starts it: read here through
// the same activation-context calls. (Wine parses the manifest but acts on
// none of it: the VirtualStore redirection that asInvoker turns off and long
// paths exist only on Windows.)
TEST(PackerWindowsTest, TheManifestRunsThePackerAsInvokerAwareOfLongPathsDpiAndWindows10InTheSystemsLook) {
    std::wstring packer = Wide(PackerPath());
    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = packer.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);  // CREATEPROCESS_MANIFEST_RESOURCE_ID
    SetLastError(0xdeadbeef);
    HANDLE context = CreateActCtxW(&request);
    ASSERT_NE(INVALID_HANDLE_VALUE, context) << "no manifest Windows can read: error " << GetLastError();

    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION runLevel{};
    SIZE_T size = 0;
    ASSERT_TRUE(
        QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext, &runLevel, sizeof runLevel, &size));
    EXPECT_EQ(ACTCTX_RUN_LEVEL_AS_INVOKER, runLevel.RunLevel);
    EXPECT_FALSE(runLevel.UiAccess);

    // Element layouts differ between versions of Windows: look for the GUIDs themselves.
    char compatibility[1024] = {};
    ASSERT_TRUE(QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext, compatibility,
                             sizeof compatibility, &size));
    const GUID kWindows10 = {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}};
    const GUID kWindows7 = {0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}};
    EXPECT_EQ(5u, *reinterpret_cast<DWORD*>(compatibility));  // Vista, 7, 8, 8.1, 10 and 11
    EXPECT_TRUE(HasBytes(compatibility, size, kWindows10));
    EXPECT_TRUE(HasBytes(compatibility, size, kWindows7));

    // Windows 7 and later; the headers give it only when building for them.
    using QuerySettings = BOOL(WINAPI*)(DWORD, HANDLE, const wchar_t*, const wchar_t*, wchar_t*, SIZE_T, SIZE_T*);
    auto QueryActCtxSettings = reinterpret_cast<QuerySettings>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "QueryActCtxSettingsW")));
    ASSERT_NE(nullptr, QueryActCtxSettings);
    wchar_t setting[16] = {};
    ASSERT_TRUE(QueryActCtxSettings(0, context, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                                    L"longPathAware", setting, 16, &size))
        << GetLastError();
    EXPECT_STREQ(L"true", setting);

    // The maker window: sharp at any DPI, and in the system's look (version 6 of the common controls).
    wchar_t awareness[64] = {};
    ASSERT_TRUE(QueryActCtxSettings(0, context, L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware",
                                    awareness, 64, &size))
        << GetLastError();
    EXPECT_STREQ(L"true/pm", awareness);
    ASSERT_TRUE(QueryActCtxSettings(0, context, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                                    L"dpiAwareness", awareness, 64, &size))
        << GetLastError();
    EXPECT_STREQ(L"PerMonitorV2, PerMonitor", awareness);
    // The assemblies the context binds: the packer's own and the common controls 6 beside it.
    bool commonControls6 = false;
    for (DWORD index = 1; index <= 8 && !commonControls6; ++index) {
        alignas(8) char detail[4096] = {};
        if (!QueryActCtxW(0, context, &index, AssemblyDetailedInformationInActivationContext, detail, sizeof detail,
                          &size))
            break;
        const auto* assembly = reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(detail);
        std::wstring identity = assembly->lpAssemblyEncodedAssemblyIdentity
                                    ? std::wstring(assembly->lpAssemblyEncodedAssemblyIdentity)
                                    : std::wstring();
        commonControls6 = identity.find(L"Microsoft.Windows.Common-Controls") != std::wstring::npos &&
                          identity.find(L"6.0") != std::wstring::npos;
    }
    EXPECT_TRUE(commonControls6) << "no version 6 of the common controls in the manifest";
    ReleaseActCtx(context);
}

}  // namespace

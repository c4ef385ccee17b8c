// A saver signed as its author signs it before shipping: tests/host/signed-saver
// packs the probe, signs the saver with osslsigncode and a certificate made
// for the run, and starts this program with the signed file in
// SCRKIT_SIGNED_SAVER and its folder in SCRKIT_SIGNED_WORK. Here it runs full
// screen, in a preview and for its settings, and the packer inspects it,
// unpacks it and packs the parts again (as repacked.scr, which the script
// signs anew and verifies).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include "PackagedSaver.h"
#include "RunPacker.h"
#include "TestInput.h"
#include "TestProcess.h"
#include "resource.h"

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

class SignedSaver : public ::testing::Test {
protected:
    void SetUp() override {
        signedFile = Env("SCRKIT_SIGNED_SAVER");
        work = Env("SCRKIT_SIGNED_WORK");
        ASSERT_FALSE(signedFile.empty()) << "run by tests/host/signed-saver, which signs the saver";
        ASSERT_TRUE(CopyFileA(signedFile.c_str(), saver.path.c_str(), FALSE));
        SettleCursor(kCursorX, kCursorY);
    }

    std::string signedFile, work;
    TestDir dir{"signed"};
    PackagedSaver saver{dir, "Signed Sea"};
};

TEST_F(SignedSaver, RunsFullScreenWithItsProgram) {
    RunningProcess process(saver.path, saver.CommandLine("/s"));
    ASSERT_TRUE(process.started());
    ASSERT_TRUE(SaverReady(saver)) << "the saver found its package before the signature and started the probe";
    EXPECT_EQ(saver.program, ReadBytes(saver.extracted));
    Send(KeyStroke(VK_SPACE));
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
    EXPECT_FALSE(FileThere(saver.extracted));
}

TEST_F(SignedSaver, RunsItsProgramInThePreview) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "scrkitSignedPane";
    RegisterClassA(&windowClass);
    HWND pane = CreateWindowExA(0, "scrkitSignedPane", "", WS_POPUP | WS_VISIBLE, 300, 200, 152, 112, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(nullptr, pane);
    RunningProcess process(saver.path, saver.CommandLine("/p " + std::to_string(reinterpret_cast<uintptr_t>(pane))));
    HWND program = ProbeInPane(pane, kStartMs);
    EXPECT_NE(nullptr, program) << "the probe runs inside the pane";
    EXPECT_EQ("SS_Mode=P&SS_Sound=2&SS_RunCount=1", saver.LogValue("cfgtext ", ""));
    DestroyWindow(pane);
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
}

// The dialog offers what the package's flags say (--sound two-way): the check box.
TEST_F(SignedSaver, ItsSettingsDialogReadsThePackage) {
    RunningProcess process(saver.path, saver.CommandLine("/c"));
    HWND dialog = process.WaitForWindow("#32770", "Signed Sea", kPatienceMs);
    ASSERT_NE(nullptr, dialog);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, IDC_MUTE_SOUND)));
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(process.WaitForExit(kPatienceMs));
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What the packer printed, with the host's line ends.
std::string Lines(std::string text) {
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    return text;
}

TEST_F(SignedSaver, ThePackerInspectsUnpacksAndPacksIt) {
    ScratchDir scratch("signed-packer");
    const RunResult inspect = RunPacker({"inspect", saver.path}, scratch.path());
    ASSERT_EQ(0, inspect.exitCode) << inspect.err;
    EXPECT_TRUE(Contains(inspect.out, "; signed: a certificate table of ")) << inspect.out;
    EXPECT_TRUE(Contains(inspect.out, "the signature, if valid, covers the package")) << inspect.out;
    EXPECT_TRUE(Contains(inspect.out, "CertificateTableSize=")) << inspect.out;
    // The packer ended the package on a multiple of 8: osslsigncode added no padding.
    EXPECT_TRUE(Contains(Lines(inspect.out), "Signed=1\n")) << inspect.out;
    EXPECT_TRUE(Contains(Lines(inspect.out), "SignaturePadding=0\n")) << inspect.out;
    const RunResult json = RunPacker({"inspect", "--json", saver.path}, scratch.path());
    ASSERT_EQ(0, json.exitCode) << json.err;
    EXPECT_TRUE(Contains(json.out, "\"coversPackage\": true")) << json.out;

    const std::string parts = work + "\\parts";
    const RunResult unpack = RunPacker({"unpack", saver.path, "-d", parts}, scratch.path());
    ASSERT_EQ(0, unpack.exitCode) << unpack.err;
    EXPECT_TRUE(Contains(unpack.err, "is signed: runtime.scr is written without its signature")) << unpack.err;
    // The runtime as it was before the saver was packed and signed: no
    // table, an empty Security entry, and its own checksum again.
    EXPECT_EQ(ReadBytes(RuntimeFile()), ReadBytes(parts + "\\runtime.scr"));
    EXPECT_EQ(saver.program, ReadBytes(parts + "\\program.exe"));

    const RunResult pack =
        RunPacker({"pack", "--runtime", parts + "\\runtime.scr", "--program", parts + "\\program.exe", "--settings",
                   parts + "\\package.ini", "-o", work + "\\repacked.scr"},
                  scratch.path());
    ASSERT_EQ(0, pack.exitCode) << pack.err;
    EXPECT_EQ("", pack.err);

    // The signed saver itself as the runtime: its signature is left out, in one line.
    const std::string replaced = work + "\\replaced.scr";
    const RunResult again = RunPacker({"pack", "--replace", "--runtime", saver.path, "--program",
                                       parts + "\\program.exe", "--run-preview", "-o", replaced},
                                      scratch.path());
    ASSERT_EQ(0, again.exitCode) << again.err;
    EXPECT_EQ("scrkit: warning: " + saver.path +
                  " is signed: the saver gets the runtime without its signature, which the package would void; "
                  "sign the finished saver\n",
              Lines(again.err));
    const std::string runtime = ReadBytes(RuntimeFile());
    EXPECT_EQ(runtime, ReadBytes(replaced).substr(0, runtime.size()));
}

}  // namespace

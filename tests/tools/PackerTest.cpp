// The packer as users run it: a separate process on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Dib.h"
#include "PackerFixture.h"
#include "PackedFile.h"

namespace fs = std::filesystem;

namespace {

// Builds the value from the highest byte down, so bytes 36 04 00 00 (hex) give 0x0436 = 1078. The
// cast to uint8_t keeps a byte of 0x80 or more from being sign-extended into the upper bits. There
// is no bounds check: the caller must know that at + 4 bytes exist.
uint32_t Le32(const std::string& b, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(b[at + i]);
    return value;
}

// The picture as the runtime's loader gives it, as 8-bit red, green, blue,
// top row first (the form of ImageMagick's RGB: output); empty when refused.
std::string RuntimeDecode(const std::string& bmp) {
    cDib dib{};
    int code = DibLoadFileFromBytes(&dib, bmp.data(), bmp.size(), nullptr);
    if (code == DIBERR_NONE) code = DibDecompress(&dib);
    std::string rgb;
    if (code == DIBERR_NONE) {
        const int bits = dib.header.biBitCount;
        for (int y = dib.header.biHeight - 1; y >= 0; --y) {
            const uint8_t* row = dib.bits + static_cast<size_t>(y) * dib.stride;
            for (int x = 0; x < dib.header.biWidth; ++x) {
                if (bits == 24) {
                    rgb += {static_cast<char>(row[3 * x + 2]), static_cast<char>(row[3 * x + 1]),
                            static_cast<char>(row[3 * x])};
                    continue;
                }
                int perByte = 8 / bits;
                int index = row[x / perByte] >> ((perByte - 1 - x % perByte) * bits) & ((1 << bits) - 1);
                const RGBQUAD& c = dib.fileColors[index];
                rgb += {static_cast<char>(c.rgbRed), static_cast<char>(c.rgbGreen), static_cast<char>(c.rgbBlue)};
            }
        }
    }
    DibFree(&dib);
    return rgb;
}

// Adds a settings file and an output path to the inputs of the base fixture, where dir, runtime,
// program and picture come from. The tests start the packer through Run, Pack or PackDefault and
// then judge its exit code, its two output streams and the files it left.
class PackerTest : public PackInputsTest {
protected:
    PackerTest() : PackInputsTest("packer") {}
    // These initialisers run after the base class constructor, so dir already exists when the
    // paths are built from it.
    std::string settings = dir / "package.ini";
    // The blank in the name means that a path with a space goes through the command line in each
    // run that uses this output.
    std::string output = dir / "Ocean Waves.scr";

    // The base prepares its inputs first. The settings mix spellings and leave gaps on purpose of
    // the layout test: key names in lower case, blanks around AppName, and Key1, Key3 and Key20
    // without the keys between. A test sees this file only if it passes --settings, and may
    // overwrite it first.
    void SetUp() override {
        PackInputsTest::SetUp();
        WriteFileBytes(settings,
                       "[Settings]\nRunPreview=1\nExternal=1\n[Timesink]\nRequired=1\nAppName=  Ocean  \n"
                       "[Interactive]\nOnMouse=1\nKey1=esc\nKey3=q\nKey20=Caps Lock\n"
                       "[Execute]\nCommand=http://example.invalid/\nKey=f5\n");
    }
    // Neither the picture nor the settings file is included by default; a test that wants them
    // names them in extra. The output path is the same each time, so a second call in one test
    // writes over the first result.
    RunResult PackDefault(std::vector<std::string> extra = {}) const { return Pack(output, std::move(extra)); }
};

TEST_F(PackerTest, PackLaysOutRuntimePictureProgramAndTrailer) {
    RunResult r = PackDefault({"--picture", picture, "--settings", settings});
    ASSERT_EQ(0, r.exitCode) << r.err;
    std::string bytes = ReadFileBytes(output);
    ASSERT_EQ(PackedSize(6000u + MakeBmp().size() + 20000u), bytes.size());
    EXPECT_EQ(ReadFileBytes(runtime), bytes.substr(0, 6000));
    PackageTrailer t = TrailerOf(bytes);
    EXPECT_TRUE(HasTrailerMagic(t));
    EXPECT_EQ(6000u, t.pictureOffset);
    EXPECT_EQ(MakeBmp(), bytes.substr(t.pictureOffset, MakeBmp().size()));
    EXPECT_EQ(6000u + MakeBmp().size(), t.programOffset);
    EXPECT_EQ(t.programOffset + 20000u, t.programEnd);
    EXPECT_EQ(ReadFileBytes(program), bytes.substr(t.programOffset, 20000));
    // Zeros between the program and the trailer: a signing tool adds no padding.
    const size_t zeros = bytes.size() - kTrailerSize - t.programEnd;
    EXPECT_EQ(2u, zeros);
    EXPECT_EQ(std::string(zeros, '\0'), bytes.substr(t.programEnd, zeros));
    EXPECT_EQ(External | RunPreview, t.settingsFlags);
    EXPECT_EQ(static_cast<uint32_t>(Required), t.timesinkFlags);
    EXPECT_EQ(static_cast<uint32_t>(OnMouse), t.interactiveFlags);
    EXPECT_STREQ("Ocean", t.appName);  // blanks around a value are dropped, as the runtime drops them
    EXPECT_EQ(27, t.keys[0]);
    EXPECT_EQ(0, t.keys[1]);
    EXPECT_EQ('Q', t.keys[2]);
    EXPECT_EQ(20, t.keys[19]);
    EXPECT_EQ(116, t.executeKey);
    EXPECT_STREQ("http://example.invalid/", t.executeCommand);
}

TEST_F(PackerTest, OptionsOverrideTheSettingsFileAndReplaceAnEarlierOutput) {
    ASSERT_EQ(0, PackDefault({"--picture", picture}).exitCode);
    RunResult r =
        PackDefault({"--settings", settings, "--force-maximize", "--on-key", "--sound", "three-way", "--key", "F5",
                     "--key", "Space", "--execute-key", "F12", "--execute-command", "calc", "--app-name", "Waves"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    PackageTrailer t = TrailerOf(ReadFileBytes(output));
    EXPECT_EQ(External | RunPreview | ForceMaximize | ThreeWaySound, t.settingsFlags);
    EXPECT_EQ(OnMouse | OnKey, t.interactiveFlags);
    EXPECT_EQ(116, t.keys[0]);
    EXPECT_EQ(32, t.keys[1]);
    EXPECT_EQ(0, t.keys[2]);
    EXPECT_EQ(0, t.keys[19]);
    EXPECT_EQ(123, t.executeKey);
    EXPECT_STREQ("calc", t.executeCommand);
    EXPECT_STREQ("Waves", t.appName);
    EXPECT_EQ(0u, t.pictureOffset);
}

// The settings file's switches and keys cleared from the command line, as
// the maker window clears what the author unticks; the rest of it stays.
TEST_F(PackerTest, OptionsClearWhatTheSettingsFileSets) {
    RunResult r = PackDefault({"--settings", settings, "--no-run-preview", "--no-on-mouse", "--no-keys",
                               "--no-force-maximize", "--no-on-key"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    PackageTrailer t = TrailerOf(ReadFileBytes(output));
    EXPECT_EQ(static_cast<uint32_t>(External), t.settingsFlags);
    EXPECT_EQ(static_cast<uint32_t>(Required), t.timesinkFlags);
    EXPECT_EQ(0u, t.interactiveFlags);
    for (int32_t key : t.keys) EXPECT_EQ(0, key);
    EXPECT_EQ(116, t.executeKey);

    RunResult both = PackDefault({"--no-keys", "--key", "F5"});
    EXPECT_EQ(1, both.exitCode);
    EXPECT_TRUE(Contains(both.err, "--no-keys takes no --key")) << both.err;
}

TEST_F(PackerTest, InspectUnpackPackGivesTheSameBytes) {
    // A key code without a name and blanks around the title must survive too.
    WriteFileBytes(settings,
                   "[Timesink]\nAppName=\" Ocean \"\n[Interactive]\nKey1=#46\nKey2=Enter\n"
                   "[Settings]\nTwoWaySound=1\n");
    ASSERT_EQ(0, PackDefault({"--picture", picture, "--settings", settings, "--on-key"}).exitCode);

    RunResult inspect = Run({"inspect", output});
    ASSERT_EQ(0, inspect.exitCode) << inspect.err;
    for (const char* line : {"[Settings]", "TwoWaySound=1", "ThreeWaySound=0", "OnKey=1", "Key1=#46", "Key2=Enter",
                             "AppName=\" Ocean \"", "PictureOffset=6000", "ProgramSize=20000", "[Execute]"}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(Contains(inspect.out, line)) << inspect.out;
    }
    RunResult json = Run({"inspect", "--json", output});
    ASSERT_EQ(0, json.exitCode);
    EXPECT_TRUE(Contains(json.out, "\"TwoWaySound\": true")) << json.out;
    EXPECT_TRUE(Contains(json.out, "\"programOffset\": " + std::to_string(6000 + MakeBmp().size())));

    std::string parts = dir / "parts";
    RunResult unpack = Run({"unpack", output, "-d", parts});
    ASSERT_EQ(0, unpack.exitCode) << unpack.err;
    EXPECT_EQ(ReadFileBytes(program), ReadFileBytes(dir / "parts/program.exe"));
    EXPECT_EQ(MakeBmp(), ReadFileBytes(dir / "parts/picture.bmp"));
    std::string again = dir / "again.scr";
    RunResult repack =
        Run({"pack", "--runtime", dir / "parts/runtime.scr", "--program", dir / "parts/program.exe", "--picture",
             dir / "parts/picture.bmp", "--settings", dir / "parts/package.ini", "-o", again});
    ASSERT_EQ(0, repack.exitCode) << repack.err;
    EXPECT_EQ(ReadFileBytes(output), ReadFileBytes(again));
}

// Which monitors show the program: two settings bits, one choice by name in
// the settings file and on the command line, shown by inspect and kept by
// unpack and pack.
TEST_F(PackerTest, TheMonitorChoiceIsPackedInspectedAndRebuilt) {
    std::string each = dir / "each.ini";
    WriteFileBytes(each, "[Settings]\nMonitors=Each\nForceMaximize=1\n");
    const struct {
        const char* what;
        std::vector<std::string> args;
        uint32_t bits;
        const char* shown;
    } rows[] = {
        {"by default the primary alone", {}, 0, "primary"},
        {"--monitors span", {"--monitors", "span"}, MonitorsSpan, "span"},
        {"--monitors each", {"--monitors", "each"}, MonitorsEach, "each"},
        {"the settings file's choice, any case", {"--settings", each}, MonitorsEach, "each"},
        {"the option over the settings file", {"--settings", each, "--monitors", "primary"}, 0, "primary"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RunResult r = PackDefault(row.args);
        ASSERT_EQ(0, r.exitCode) << r.err;
        PackageTrailer t = TrailerOf(ReadFileBytes(output));
        EXPECT_EQ(row.bits, t.settingsFlags & (MonitorsSpan | MonitorsEach));

        RunResult inspect = Run({"inspect", output});
        ASSERT_EQ(0, inspect.exitCode) << inspect.err;
        EXPECT_TRUE(Contains(inspect.out, std::string("\nMonitors=") + row.shown + "\n")) << inspect.out;
        RunResult json = Run({"inspect", "--json", output});
        EXPECT_TRUE(Contains(json.out, std::string("\"monitors\": \"") + row.shown + "\"")) << json.out;

        std::string parts = dir / "parts";
        fs::remove_all(parts);
        ASSERT_EQ(0, Run({"unpack", output, "-d", parts}).exitCode);
        std::string again = dir / "again.scr";
        RunResult repack = Run({"pack", "--runtime", dir / "parts/runtime.scr", "--program", dir / "parts/program.exe",
                                "--settings", dir / "parts/package.ini", "-o", again});
        ASSERT_EQ(0, repack.exitCode) << repack.err;
        EXPECT_EQ(ReadFileBytes(output), ReadFileBytes(again));
    }

    std::string wrong = dir / "wrong.ini";
    WriteFileBytes(wrong, "[Settings]\nMonitors=all\n");
    RunResult refused = PackDefault({"--settings", wrong});
    EXPECT_EQ(2, refused.exitCode);
    EXPECT_TRUE(Contains(refused.err, "primary, span or each")) << refused.err;
    RunResult badOption = PackDefault({"--monitors", "all"});
    EXPECT_EQ(1, badOption.exitCode);
}

// An author whose program must keep the display on (signage) says so in the
// settings file or with --keep-display-on; inspect shows it and unpack
// writes it back, so that packing again keeps it.
TEST_F(PackerTest, KeepDisplayOnComesFromTheSettingsFileOrTheOptionAndSurvivesUnpacking) {
    ASSERT_EQ(0, PackDefault().exitCode);
    EXPECT_EQ(0u, TrailerOf(ReadFileBytes(output)).settingsFlags & KeepDisplayOn) << "off unless asked for";
    RunResult shown = Run({"inspect", output});
    EXPECT_TRUE(Contains(shown.out, "KeepDisplayOn=0")) << shown.out;

    ASSERT_EQ(0, PackDefault({"--keep-display-on"}).exitCode);
    EXPECT_EQ(static_cast<uint32_t>(KeepDisplayOn), TrailerOf(ReadFileBytes(output)).settingsFlags);

    WriteFileBytes(settings, "[Settings]\nKeepDisplayOn=1\nRunPreview=1\n");
    ASSERT_EQ(0, PackDefault({"--settings", settings}).exitCode);
    EXPECT_EQ(KeepDisplayOn | RunPreview, TrailerOf(ReadFileBytes(output)).settingsFlags);
    RunResult inspect = Run({"inspect", output});
    ASSERT_EQ(0, inspect.exitCode) << inspect.err;
    EXPECT_TRUE(Contains(inspect.out, "KeepDisplayOn=1")) << inspect.out;
    EXPECT_TRUE(Contains(inspect.out, "SettingsFlags=68")) << inspect.out;
    RunResult json = Run({"inspect", "--json", output});
    EXPECT_TRUE(Contains(json.out, "\"KeepDisplayOn\": true")) << json.out;

    std::string parts = dir / "parts";
    RunResult unpack = Run({"unpack", output, "-d", parts});
    ASSERT_EQ(0, unpack.exitCode) << unpack.err;
    EXPECT_TRUE(Contains(ReadFileBytes(dir / "parts/package.ini"), "KeepDisplayOn=1"));
    std::string again = dir / "again.scr";
    ASSERT_EQ(0, Run({"pack", "--runtime", dir / "parts/runtime.scr", "--program", dir / "parts/program.exe",
                      "--settings", dir / "parts/package.ini", "-o", again})
                     .exitCode);
    EXPECT_EQ(ReadFileBytes(output), ReadFileBytes(again));
}

TEST_F(PackerTest, ReplaceStripsTheOldPackage) {
    ASSERT_EQ(0, PackDefault({"--picture", picture}).exitCode);
    std::string first = ReadFileBytes(output);
    std::string second = dir / "second.scr";
    RunResult refused = Run({"pack", "--runtime", output, "--program", program, "-o", second});
    EXPECT_EQ(2, refused.exitCode);
    EXPECT_TRUE(Contains(refused.err, "--replace")) << refused.err;
    EXPECT_FALSE(fs::exists(second));

    WriteFileBytes(program, MakePe(2, false, 9000));
    RunResult replaced = Run({"pack", "--runtime", output, "--program", program, "--replace", "-o", second});
    ASSERT_EQ(0, replaced.exitCode) << replaced.err;
    std::string bytes = ReadFileBytes(second);
    EXPECT_EQ(PackedSize(6000u + 9000u), bytes.size());
    EXPECT_EQ(6000u, TrailerOf(bytes).programOffset);
    EXPECT_EQ(first.substr(0, 6000), bytes.substr(0, 6000));
}

TEST_F(PackerTest, InvalidInputIsRefusedAndNothingIsWritten) {
    std::string notPe = dir / "notes.txt";
    WriteFileBytes(notPe, "just text, no program");
    std::string dll = dir / "lib.dll";
    WriteFileBytes(dll, MakePe(2, true));
    std::string native = dir / "driver.exe";
    WriteFileBytes(native, MakePe(1));
    std::string console = dir / "tool.exe";
    WriteFileBytes(console, MakePe(3));
    std::string badBmp = dir / "bad.bmp";
    WriteFileBytes(badBmp, MakeBmp().substr(0, 60));  // pixels cut off
    // Headers in order, but the run-length stream paints below the picture's
    // last row: only the runtime's own loader sees it.
    std::string badRle = dir / "rle.bmp";
    {
        std::string b = MakeBmp().substr(0, 54);
        b[28] = 8;                                                // 8 bits per pixel
        b[30] = 1;                                                // BI_RLE8
        b += std::string(1024, '\0');                             // 256 colours
        b += std::string("\x00\x02\x00\x05\x02\x07\x00\x01", 8);  // delta 5 rows up, a run, end
        b[10] = static_cast<char>(1078 & 0xFF);
        b[11] = static_cast<char>(1078 >> 8);
        WriteFileBytes(badRle, b);
    }
    std::string notBmp = dir / "art.png";
    WriteFileBytes(notBmp, "\x89PNG\r\n\x1a\n-----------------------------");
    std::string longCommand(300, 'c');
    std::string badIni = dir / "bad.ini";
    WriteFileBytes(badIni, "[Interactive]\nKey1=CapsLock\n");
    std::vector<std::string> manyKeys;
    for (int i = 0; i < 21; ++i) manyKeys.insert(manyKeys.end(), {"--key", "A"});

    const struct {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } rows[] = {
        {"program is not a PE",
         {"pack", "--runtime", runtime, "--program", notPe, "-o", output},
         2,
         "not a Windows program"},
        {"program is a DLL", {"pack", "--runtime", runtime, "--program", dll, "-o", output}, 2, "a DLL"},
        {"program is no GUI or console program",
         {"pack", "--runtime", runtime, "--program", native, "-o", output},
         2,
         "subsystem 1"},
        {"runtime is a console program",
         {"pack", "--runtime", console, "--program", program, "-o", output},
         2,
         "not a runtime"},
        {"runtime is no program", {"pack", "--runtime", notPe, "--program", program, "-o", output}, 2, "not a runtime"},
        {"picture cut short",
         {"pack", "--runtime", runtime, "--program", program, "--picture", badBmp, "-o", output},
         2,
         "cut short"},
        {"picture is a broken PNG",
         {"pack", "--runtime", runtime, "--program", program, "--picture", notBmp, "-o", output},
         2,
         "PNG file that cannot be decoded"},
        {"picture is no picture",
         {"pack", "--runtime", runtime, "--program", program, "--picture", notPe, "-o", output},
         2,
         "give a BMP, PNG, JPEG or GIF file"},
        {"fit without a size",
         {"pack", "--runtime", runtime, "--program", program, "--picture", picture, "--picture-fit", "640", "-o",
          output},
         1,
         "--picture-fit takes WIDTHxHEIGHT"},
        {"fit of zero",
         {"pack", "--runtime", runtime, "--program", program, "--picture", picture, "--picture-fit", "0x480", "-o",
          output},
         1,
         "--picture-fit takes WIDTHxHEIGHT"},
        {"fit without a picture",
         {"pack", "--runtime", runtime, "--program", program, "--picture-fit", "64x48", "-o", output},
         1,
         "--picture-fit needs --picture"},
        {"picture the runtime cannot decode",
         {"pack", "--runtime", runtime, "--program", program, "--picture", badRle, "-o", output},
         2,
         "paints above the top row"},
        {"title too long",
         {"pack", "--runtime", runtime, "--program", program, "--app-name", std::string(80, 'n'), "-o", output},
         2,
         "at most 79"},
        {"command too long",
         {"pack", "--runtime", runtime, "--program", program, "--execute-command", longCommand, "-o", output},
         2,
         "at most 299"},
        {"unknown key option",
         {"pack", "--runtime", runtime, "--program", program, "--key", "F13", "-o", output},
         2,
         "known names: Shift, Ctrl"},
        {"unknown key in settings",
         {"pack", "--runtime", runtime, "--program", program, "--settings", badIni, "-o", output},
         2,
         "Key1: unknown key name \"CapsLock\""},
        {"unknown execute key",
         {"pack", "--runtime", runtime, "--program", program, "--execute-key", "Home", "-o", output},
         2,
         "unknown key name"},
        {"missing program",
         {"pack", "--runtime", runtime, "--program", dir / "none.exe", "-o", output},
         3,
         "none.exe: "},
        {"missing runtime",
         {"pack", "--runtime", dir / "none.scr", "--program", program, "-o", output},
         3,
         "none.scr: "},
        {"bad sound", {"pack", "--runtime", runtime, "--program", program, "--sound", "loud", "-o", output}, 1, "loud"},
        {"no output", {"pack", "--runtime", runtime, "--program", program}, 1, "output"},
        {"output folder missing",
         {"pack", "--runtime", runtime, "--program", program, "-o", dir / "no/such/dir.scr"},
         3,
         "cannot write"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RunResult r = Run(row.args);
        EXPECT_EQ(row.exitCode, r.exitCode) << r.err;
        EXPECT_TRUE(Contains(r.err, row.message)) << r.err;
        EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
        EXPECT_FALSE(fs::exists(output));
    }
    std::vector<std::string> args = {"pack", "--runtime", runtime, "--program", program, "-o", output};
    args.insert(args.end(), manyKeys.begin(), manyKeys.end());
    EXPECT_EQ(1, Run(args).exitCode);

    // A failed pack leaves an earlier output as it was, and no temporary file.
    WriteFileBytes(output, "earlier");
    EXPECT_EQ(2, PackDefault({"--key", "F13"}).exitCode);
    EXPECT_EQ("earlier", ReadFileBytes(output));
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(Contains(entry.path().filename().string(), "tmp")) << entry.path();
}

// Pictures in the forms ImageMagick and other tools write. What the runtime
// misreads is packed in the form it reads; after packing, the runtime's own
// loader must give ImageMagick's decoding of the original file.
TEST_F(PackerTest, PicturesArePackedInTheFormTheRuntimeReads) {
    const std::string pictures = SCRKIT_PICTURES;
    const struct {
        const char* file;
        bool rewritten;  // else packed byte for byte
        const char* note;
    } rows[] = {
        {"bmp3-24", false, nullptr},
        {"bmp3-8", false, nullptr},
        {"topdown-24", false, nullptr},  // the runtime turns top-down rows itself
        {"v5-24", true, "V5 header"},
        {"v5-8", true, "V5 header"},
        {"v5-8rle", true, "V5 header"},
        {"v5-4", true, "V5 header"},
        {"v4-8rle", true, "V4 header"},
        {"v5-topdown-24", true, "V5 header, top-down rows"},
        {"os2-24", true, "OS/2 header"},
        {"os2-8", true, "OS/2 header"},
        {"os2-1", true, "OS/2 header"},
        {"gap-24", true, "gap before its pixels"},
        {"topdown-8-gap", true, "gap before its pixels, top-down rows"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        std::string input = pictures + "/" + row.file + ".bmp";
        std::string original = ReadFileBytes(input);
        ASSERT_FALSE(original.empty()) << input;
        RunResult r = PackDefault({"--picture", input});
        ASSERT_EQ(0, r.exitCode) << r.err;
        EXPECT_EQ(row.rewritten, Contains(r.err, "rewritten")) << r.err;
        if (row.note) {
            EXPECT_TRUE(Contains(r.err, row.note)) << r.err;
        }

        std::string bytes = ReadFileBytes(output);
        PackageTrailer t = TrailerOf(bytes);
        ASSERT_NE(0u, t.pictureOffset);
        std::string packed = bytes.substr(t.pictureOffset, t.programOffset - t.pictureOffset);
        if (!row.rewritten) {
            EXPECT_EQ(original, packed);
        } else {
            EXPECT_EQ(40u, Le32(packed, 14));                      // biSize
            EXPECT_GT(static_cast<int32_t>(Le32(packed, 22)), 0);  // biHeight: bottom-up rows
            uint32_t bits = Le32(packed, 28) & 0xFFFF, used = Le32(packed, 46);
            uint32_t table = used ? used : bits <= 8 ? 1u << bits : 0;
            EXPECT_EQ(54u + 4 * table, Le32(packed, 10));  // bfOffBits: pixels straight after the table
            EXPECT_EQ(packed.size(), Le32(packed, 2));     // bfSize
        }
        std::string expected = ReadFileBytes(pictures + "/" + row.file + ".rgb");
        ASSERT_EQ(301u * 187u * 3u, expected.size());
        std::string shown = RuntimeDecode(packed);
        ASSERT_EQ(expected.size(), shown.size());
        EXPECT_TRUE(expected == shown) << "the runtime shows other pixels than ImageMagick decodes";
        fs::remove(output);
    }
}

// The largest difference of one colour channel between two pictures of
// equal size; 256 when the sizes differ.
int LargestDifference(const std::string& a, const std::string& b) {
    // A channel can differ by 255 at most, so 256 fails every tolerance used here. A picture that
    // RuntimeDecode refuses comes back empty and fails the same way.
    if (a.size() != b.size()) return 256;
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::abs(static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i])));
    return largest;
}

// ImageMagick's decoding with alpha, laid on the dialog's grey as the packer promises.
std::string OnGrey(const std::string& rgba) {
    std::string rgb;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const int alpha = static_cast<uint8_t>(rgba[i + 3]);
        for (int c = 0; c < 3; ++c)
            rgb += static_cast<char>((static_cast<uint8_t>(rgba[i + c]) * alpha + 240 * (255 - alpha) + 127) / 255);
    }
    return rgb;
}

// An offset of 0 stands for "no picture"; it cannot be a real position, because the runtime
// occupies the start of the file. The result is then empty, which the tests' size and pixel checks
// do not accept.
std::string PackedPicture(const std::string& scr) {
    PackageTrailer t = TrailerOf(scr);
    if (!t.pictureOffset) return "";
    return scr.substr(t.pictureOffset, t.programOffset - t.pictureOffset);
}

// Pictures the runtime cannot read are decoded and packed as the BMP it
// reads: 8 bits with the picture's own colours when it has at most 256,
// else 24 bits; what the runtime then shows is what ImageMagick decodes.
TEST_F(PackerTest, OtherPicturesAreConvertedToTheBmpTheRuntimeReads) {
    const std::string pictures = SCRKIT_PICTURES;
    const struct {
        const char* file;
        const char* decoded;     // ImageMagick's decoding, .rgb or .rgba
        uint32_t bits, colours;  // of the packed picture
        int tolerance;           // decoders of lossy formats differ in their rounding
        const char* note;
    } rows[] = {
        {"photo.png", "photo-png.rgba", 24, 0, 0, "the file is a PNG picture"},
        {"few.png", "few-png.rgba", 8, 60, 0, "8 bits per pixel with its 60 colours"},
        {"few-alpha.png", "few-alpha-png.rgba", 8, 61, 0, "transparent pixels are laid on the dialog's grey"},
        {"half-alpha.png", "half-alpha-png.rgba", 24, 0, 1, "transparent pixels"},
        {"photo.jpg", "photo-jpg.rgba", 24, 0, 4, "the file is a JPEG picture"},
        {"interlaced.png", "interlaced-png.rgba", 24, 0, 0, "the file is a PNG picture"},
        {"deep.png", "deep-png.rgba", 24, 0, 1, "the file is a PNG picture"},  // 16 bits a channel
        {"grey.png", "grey-png.rgba", 8, 250, 0, "the file is a PNG picture"},
        {"progressive.jpg", "progressive-jpg.rgba", 24, 0, 4, "the file is a JPEG picture"},
        {"grey.jpg", "grey-jpg.rgba", 8, 251, 4, "the file is a JPEG picture"},
        {"cmyk.jpg", "cmyk-jpg.rgba", 24, 0, 4, "the file is a JPEG picture"},
        {"few.gif", "few-gif.rgba", 8, 60, 0, "the file is a GIF picture"},
        {"few-alpha.gif", "few-alpha-gif.rgba", 8, 61, 0, "transparent pixels are laid on the dialog's grey"},
        {"v5-32.bmp", "v5-32.rgb", 24, 0, 0, "bit fields at 32 bits per pixel, which the screen saver cannot show"},
        // ImageMagick decodes its own RGB565 file as black: the photograph
        // itself is the reference, less the 5 and 6 bits per channel kept.
        {"bmp3-16.bmp", "bmp3-24.rgb", 24, 0, 8, "BMP with bit fields at 16 bits per pixel"},
        {"embedded-png.bmp", "embedded-png.rgba", 24, 0, 0, "BMP with an embedded PNG"},
        {"embedded-jpeg.bmp", "embedded-jpeg.rgba", 24, 0, 4, "BMP with an embedded JPEG"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        RunResult r = PackDefault({"--picture", pictures + "/" + row.file});
        ASSERT_EQ(0, r.exitCode) << r.err;
        EXPECT_TRUE(Contains(r.err, "converted to a BMP")) << r.err;
        EXPECT_TRUE(Contains(r.err, row.note)) << r.err;
        EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
        std::string packed = PackedPicture(ReadFileBytes(output));
        ASSERT_GT(packed.size(), 54u);
        EXPECT_EQ(40u, Le32(packed, 14));
        EXPECT_EQ(row.bits, Le32(packed, 28) & 0xFFFF);
        EXPECT_EQ(row.colours, Le32(packed, 46));
        std::string decoded = ReadFileBytes(pictures + "/" + row.decoded);
        std::string expected = Contains(row.decoded, ".rgba") ? OnGrey(decoded) : decoded;
        ASSERT_EQ(301u * 187u * 3u, expected.size());
        EXPECT_LE(LargestDifference(expected, RuntimeDecode(packed)), row.tolerance);
        fs::remove(output);
    }
}

// A phone stores its photographs as the sensor saw them and says in EXIF
// how to turn them: each of the eight orientations shows upright, as
// ImageMagick's -auto-orient turns it.
TEST_F(PackerTest, JpegsAreTurnedAsTheirExifOrientationSays) {
    const std::string pictures = SCRKIT_PICTURES;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const std::string name = pictures + "/orient-" + std::to_string(orientation);
        const std::string size = ReadFileBytes(name + ".size");
        // The .size file holds width and height as text with a blank between. The first stoul
        // stops at the blank, and the second starts just after it.
        const uint32_t width = static_cast<uint32_t>(std::stoul(size));
        const uint32_t height = static_cast<uint32_t>(std::stoul(size.substr(size.find(' ') + 1)));
        // Checks the reference, not the packer: orientations 5 to 8 include a quarter turn, so
        // width and height trade places and the upright picture is 23 pixels wide instead of 41.
        EXPECT_EQ(orientation >= 5 ? 23u : 41u, width);
        RunResult r = PackDefault({"--picture", name + ".jpg"});
        ASSERT_EQ(0, r.exitCode) << r.err;
        const std::string packed = PackedPicture(ReadFileBytes(output));
        EXPECT_EQ(width, Le32(packed, 18));
        // Comparing the raw field also shows that the rows are stored bottom-up, since a top-down
        // picture would have a negative height here.
        EXPECT_EQ(height, Le32(packed, 22));
        const std::string expected = OnGrey(ReadFileBytes(name + ".rgba"));
        ASSERT_EQ(size_t{width} * height * 3, expected.size());
        // The sizes alone could not tell a mirrored picture from a right one, or a half turn from
        // none; the pixels do. The 4 allows for JPEG rounding, as above.
        EXPECT_LE(LargestDifference(expected, RuntimeDecode(packed)), 4);
        fs::remove(output);
    }
}

// What can be neither read nor converted is refused with one line, exit 2.
TEST_F(PackerTest, PicturesThatCannotBeShownAreRefused) {
    const std::string pictures = SCRKIT_PICTURES;
    std::string truncatedOs2 = dir / "short-os2.bmp";
    WriteFileBytes(truncatedOs2, ReadFileBytes(pictures + "/os2-8.bmp").substr(0, 26 + 100));
    std::string overlap = dir / "overlap.bmp";
    {
        std::string b = ReadFileBytes(pictures + "/bmp3-8.bmp");
        b[10] = 54 + 16;  // pixels said to start inside the 256-entry table
        b[11] = 0;
        WriteFileBytes(overlap, b);
    }
    auto cut = [&](const char* name, size_t keep) {
        std::string b = ReadFileBytes(pictures + "/" + name);
        std::string path = dir / ("cut-" + std::string(name));
        WriteFileBytes(path, b.substr(0, keep ? keep : b.size() * 2 / 3));
        return path;
    };
    // A Huffman table of more codes than a table has room for: the first
    // table of the first DHT segment says it holds 510.
    std::string manyCodes = dir / "many-codes.jpg";
    {
        std::string b = ReadFileBytes(pictures + "/photo.jpg");
        size_t dht = b.find("\xFF\xC4");
        ASSERT_NE(std::string::npos, dht);
        b[dht + 4 + 15] = '\xFF';
        b[dht + 4 + 16] = '\xFF';
        WriteFileBytes(manyCodes, b);
        // A JPEG starts with its start marker: fill bytes before it make no JPEG.
        WriteFileBytes(dir / "filled-many-codes.jpg", "\xFF\xFF" + b);
    }
    // A progressive JPEG whose last scan is left out, the end marker kept:
    // every scan before it is whole, but the picture is not.
    std::string lastScanMissing = dir / "last-scan-missing.jpg";
    {
        const std::string b = ReadFileBytes(pictures + "/progressive.jpg");
        const size_t lastScan = b.rfind("\xFF\xDA");
        ASSERT_NE(std::string::npos, lastScan);
        WriteFileBytes(lastScanMissing, b.substr(0, lastScan) + "\xFF\xD9");
    }
    std::string shortDht = dir / "short-dht.jpg";  // a segment longer than the file
    WriteFileBytes(shortDht,
                   std::string("\xFF\xD8\xFF\xC4\x4E\x00\x00\x11\xBD\x00\x00\x00\x00\x00\x00\x00\x00\x77", 18));
    const struct {
        const char* what;
        std::string file;
        const char* message;
    } rows[] = {
        {"OS/2 colour table cut short", truncatedOs2, "cut short in its colour table"},
        {"JPEG Huffman table of too many codes", manyCodes, "JPEG file that cannot be decoded (Bogus Huffman table"},
        {"the same after fill bytes", dir / "filled-many-codes.jpg", "not a picture the packer reads"},
        {"JPEG segment past the end", shortDht, "(Premature end of JPEG file)"},
        {"progressive JPEG without its last scan", lastScanMissing, "(a progressive picture without all its scans)"},
        {"pixels inside the colour table", overlap, "overlap its colour table"},
        {"PNG cut short", cut("photo.png", 0), "PNG file that cannot be decoded"},
        {"JPEG cut short", cut("photo.jpg", 0), "(Premature end of JPEG file)"},
        {"GIF cut short", cut("few.gif", 2000), "GIF file that cannot be decoded (the file is cut short)"},
        // TGA has no signature and no decoder of the packer reads it.
        {"TGA", pictures + "/photo.tga", "not a picture the packer reads"},
        {"run-length TGA", pictures + "/photo-rle.tga", "not a picture the packer reads"},
        {"32-bit BMP cut short", cut("v5-32.bmp", 0), "BMP file cut short in its pixels"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RunResult r = PackDefault({"--picture", row.file});
        EXPECT_EQ(2, r.exitCode) << r.err;
        EXPECT_TRUE(Contains(r.err, row.message)) << r.err;
        EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
        EXPECT_FALSE(fs::exists(output));
    }
}

// Pictures damaged in ways a lenient decoder papers over (it packed the
// packer's own heap, or garbage, for each of them): refused with the
// decoder's own reason, on every run the same.
TEST_F(PackerTest, DamagedPicturesAreRefusedWithTheDecodersReason) {
    const std::string hostile = SCRKIT_HOSTILE_PICTURES;
    const struct {
        const char* file;
        const char* message;
    } rows[] = {
        {"png-invalid-distance-code.png", "PNG file that cannot be decoded (IDAT: invalid distance code)"},
        {"png-empty-idat-cut-crc.png", "PNG file that cannot be decoded (the file is cut short)"},
        {"png-wrong-crc-idat.png", "PNG file that cannot be decoded (IDAT: CRC error)"},
        {"png-wrong-crc-text.png", "PNG file that cannot be decoded (tEXt: CRC error)"},
        {"jpeg-no-scan.jpg", "JPEG file that cannot be decoded (Invalid JPEG file structure: missing SOS marker)"},
        {"jpeg-progressive-without-dc.jpg",
         "JPEG file that cannot be decoded (Inconsistent progression sequence for component 0 coefficient 0)"},
        {"jpeg-forged-end.jpg", "JPEG file that cannot be decoded (Corrupt JPEG data: premature end of data segment)"},
        {"jpeg-dc-overflow.jpg",
         "JPEG file that cannot be decoded (a coefficient of component 0 lies outside the range of an 8-bit JPEG)"},
        {"gif-index-outside-table.gif",
         "GIF file that cannot be decoded (the pixel at column 3 of row 1 uses colour 2, but its colour table has only "
         "2)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        for (int run = 0; run < 2; ++run) {
            RunResult r = PackDefault({"--picture", hostile + "/" + row.file});
            EXPECT_EQ(2, r.exitCode) << r.err;
            EXPECT_TRUE(Contains(r.err, row.message)) << r.err;
            EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
            EXPECT_FALSE(fs::exists(output));
        }
    }
}

// A GIF's first frame that reaches past its logical screen is shown as
// browsers show it: clipped, the rest of the screen transparent (as
// ImageMagick lays it on the screen), the same bytes on every run.
TEST_F(PackerTest, AGifFrameIsLaidOnItsScreenAndClipped) {
    const std::string hostile = SCRKIT_HOSTILE_PICTURES;
    const struct {
        const char* file;
        const char* decoded;
        uint32_t width, height;
        int tolerance;
    } rows[] = {
        {"gif-frame-outside-screen.gif", "gif-frame-outside-screen.rgba", 5, 3, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        std::string first;
        for (int run = 0; run < 2; ++run) {
            RunResult r = PackDefault({"--picture", hostile + "/" + row.file});
            ASSERT_EQ(0, r.exitCode) << r.err;
            const std::string packed = PackedPicture(ReadFileBytes(output));
            // The first run supplies the bytes to compare with, so the check below is trivially
            // true then and does its work in the second run.
            if (run == 0) first = packed;
            EXPECT_TRUE(packed == first) << "a second run packed other bytes";
            EXPECT_EQ(row.width, Le32(packed, 18));
            EXPECT_EQ(row.height, Le32(packed, 22));
            const std::string expected = OnGrey(ReadFileBytes(hostile + "/" + row.decoded));
            ASSERT_EQ(size_t{row.width} * row.height * 3, expected.size());
            // The reference covers the whole screen of 5 x 3 pixels. The part the frame leaves
            // free is transparent there, so it must come out as the dialog's grey.
            EXPECT_LE(LargestDifference(expected, RuntimeDecode(packed)), row.tolerance);
            fs::remove(output);
        }
    }
}

// The 32-bit packer holds what the 64-bit one does: pictures over the limit
// are refused from their header, before anything is decoded, with the
// limit in the message; a picture at the limit is fitted in bounded memory.
TEST_F(PackerTest, PicturesOverTheLimitAreRefusedSayingTheLimit) {
    const std::string hostile = SCRKIT_HOSTILE_PICTURES;
    const struct {
        const char* file;
        const char* message;
    } rows[] = {
        {"png-40000x50.png", "PNG picture of 40000 x 50 pixels is wider than the packer takes: at most 16384 pixels"},
        {"png16-8192x8192.png",
         "PNG picture of 8192 x 8192 pixels has more pixels than the packer takes: at most 33554432"},
        {"gif-screen-8192x8192.gif", "GIF picture of 8192 x 8192 pixels has more pixels than the packer takes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        for (const char* fit : {"", "8000x8000"}) {
            std::vector<std::string> args = {"--picture", hostile + "/" + row.file};
            if (*fit) args.insert(args.end(), {"--picture-fit", fit});
            RunResult r = PackDefault(args);
            EXPECT_EQ(2, r.exitCode) << r.err;
            EXPECT_TRUE(Contains(r.err, row.message)) << r.err;
            EXPECT_FALSE(fs::exists(output));
        }
    }
    RunResult fitted = PackDefault({"--picture", hostile + "/png-8192x4096.png", "--picture-fit", "8000x8000"});
    ASSERT_EQ(0, fitted.exitCode) << fitted.err;
    EXPECT_TRUE(Contains(fitted.err, "scaled down from 8192 x 4096 pixels to 8000 x 4000 pixels")) << fitted.err;
    const std::string packed = PackedPicture(ReadFileBytes(output));
    EXPECT_EQ(8000u, Le32(packed, 18));
    EXPECT_EQ(4000u, Le32(packed, 22));
}

#ifdef _WIN32
// A 32-bit program sees 4 GB of address space on 64-bit Windows only when
// its header says it is large-address-aware (else 2 GB).
TEST(PackerProgramTest, TheWindowsPackerIsLargeAddressAware) {
    const std::string exe = ReadFileBytes(SCRKIT_PACKER);
    ASSERT_GT(exe.size(), 0x40u);
    const uint32_t pe = Le32(exe, 0x3C);
    ASSERT_EQ(0, exe.compare(pe, 4, std::string("PE\0\0", 4)));
    const uint32_t characteristics = Le32(exe, pe + 4 + 18) & 0xFFFF;
    EXPECT_TRUE(characteristics & 0x0020) << std::hex << characteristics;
}
#endif

// The settings dialog takes the picture's size: a large one is scaled down
// on request, keeping its aspect ratio, by averaging the pixels it covers.
TEST_F(PackerTest, LargePicturesAreFittedOrWarnedAbout) {
    const std::string pictures = SCRKIT_PICTURES;
    const std::string large = pictures + "/large.png";
    // Without --picture-fit a large picture is packed at its full size. The warning only advises,
    // so the exit code is 0 and the width is still 1000.
    RunResult warned = PackDefault({"--picture", large});
    ASSERT_EQ(0, warned.exitCode) << warned.err;
    EXPECT_TRUE(Contains(warned.err, "1000 x 600 pixels")) << warned.err;
    EXPECT_TRUE(Contains(warned.err, "--picture-fit 640x480")) << warned.err;
    std::string packed = PackedPicture(ReadFileBytes(output));
    EXPECT_EQ(1000u, Le32(packed, 18));
    fs::remove(output);

    // Half the size each way: every new pixel is the mean of a 2 x 2 block.
    RunResult fitted = PackDefault({"--picture", large, "--picture-fit", "500x400"});
    ASSERT_EQ(0, fitted.exitCode) << fitted.err;
    EXPECT_TRUE(Contains(fitted.err, "scaled down from 1000 x 600 pixels to 500 x 300 pixels")) << fitted.err;
    // The advice to use the option must disappear once it has been used.
    EXPECT_FALSE(Contains(fitted.err, "--picture-fit")) << fitted.err;
    packed = PackedPicture(ReadFileBytes(output));
    ASSERT_EQ(500u, Le32(packed, 18));
    ASSERT_EQ(300u, Le32(packed, 22));
    const std::string big = OnGrey(ReadFileBytes(pictures + "/large-png.rgba"));
    ASSERT_EQ(1000u * 600u * 3u, big.size());
    std::string expected;
    for (size_t y = 0; y < 300; ++y)
        for (size_t x = 0; x < 500; ++x)
            for (size_t c = 0; c < 3; ++c) {
                auto at = [&](size_t dx, size_t dy) {
                    // Picks one of the four source pixels under the new pixel (x, y): column 2x +
                    // dx, row 2y + dy, in rows of 1000 pixels of three bytes. The inner cast keeps
                    // values of 128 and more positive in the sum.
                    return static_cast<int>(static_cast<uint8_t>(big[((2 * y + dy) * 1000 + 2 * x + dx) * 3 + c]));
                };
                // Adding 2 before dividing by 4 rounds to the nearest value: 10, 11, 11 and 11 sum
                // to 43, and 45 / 4 gives 11.
                expected += static_cast<char>((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4);
            }
    EXPECT_LE(LargestDifference(expected, RuntimeDecode(packed)), 1);
    fs::remove(output);

    // A BMP the runtime reads is kept byte for byte when it fits already.
    std::string bmp = pictures + "/bmp3-8.bmp";
    // A box of exactly the picture's own size counts as fitting, so there is no scaling, no
    // conversion and not a word on the error stream.
    RunResult kept = PackDefault({"--picture", bmp, "--picture-fit", "301x187"});
    ASSERT_EQ(0, kept.exitCode) << kept.err;
    EXPECT_EQ("", kept.err);
    EXPECT_EQ(ReadFileBytes(bmp), PackedPicture(ReadFileBytes(output)));
    fs::remove(output);
    // Here the height is the tighter bound. The 1000 columns allowed do not widen the picture; its
    // width shrinks with the height.
    RunResult taller = PackDefault({"--picture", bmp, "--picture-fit", "1000x100"});
    ASSERT_EQ(0, taller.exitCode) << taller.err;
    packed = PackedPicture(ReadFileBytes(output));
    EXPECT_EQ(161u, Le32(packed, 18));  // 301 x 100 / 187, rounded
    EXPECT_EQ(100u, Le32(packed, 22));
}

// A console program is accepted as the packed program, with exit code 0 and a warning, whereas the
// same kind of file given as the runtime is refused in the table of invalid input.
TEST_F(PackerTest, ConsoleProgramIsPackedWithAWarning) {
    WriteFileBytes(program, MakePe(3));
    RunResult r = PackDefault();
    EXPECT_EQ(0, r.exitCode);
    EXPECT_TRUE(Contains(r.err, "warning: ")) << r.err;
    EXPECT_TRUE(Contains(r.err, "console program"));
    EXPECT_TRUE(HasTrailerMagic(TrailerOf(ReadFileBytes(output))));
}

TEST_F(PackerTest, FilesWithoutOrWithDamagedPackages) {
    RunResult none = Run({"inspect", runtime});
    EXPECT_EQ(4, none.exitCode);
    EXPECT_TRUE(Contains(none.err, "scrkit: " + runtime + " has no package")) << none.err;
    EXPECT_EQ("", none.out);
    WriteFileBytes(dir / "tiny.scr", "MZ");
    EXPECT_EQ(4, Run({"inspect", dir / "tiny.scr"}).exitCode);
    EXPECT_EQ(4, Run({"unpack", runtime, "-d", dir / "out"}).exitCode);
    EXPECT_EQ(3, Run({"inspect", dir / "missing.scr"}).exitCode);

    // Offsets past the file are shown, warned about, and never followed.
    ASSERT_EQ(0, PackDefault().exitCode);
    std::string bytes = ReadFileBytes(output);
    const struct {
        const char* what;
        size_t field;
        uint32_t value;
        const char* problem;
    } rows[] = {
        {"programEnd 100 past the end", trailer_offset::programEnd, static_cast<uint32_t>(bytes.size() + 100),
         "programEnd lies past the trailer"},
        {"programEnd below programOffset", trailer_offset::programEnd, 10, "programEnd lies before programOffset"},
        {"programOffset past the end", trailer_offset::programOffset, 0xFFFFFF00u,
         "programOffset lies past the trailer"},
        {"picture past the end", trailer_offset::pictureOffset, 0x7FFFFFFFu, "pictureOffset lies past the trailer"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string damaged = bytes;
        size_t at = damaged.size() - kTrailerSize + row.field;
        for (int i = 0; i < 4; ++i) damaged[at + i] = static_cast<char>(row.value >> (8 * i));
        std::string path = dir / "damaged.scr";
        WriteFileBytes(path, damaged);
        RunResult inspect = Run({"inspect", path});
        EXPECT_EQ(0, inspect.exitCode);
        EXPECT_TRUE(Contains(inspect.err, row.problem)) << inspect.err;
        RunResult unpack = Run({"unpack", path, "-d", dir / "out"});
        EXPECT_EQ(2, unpack.exitCode);
        EXPECT_TRUE(Contains(unpack.err, row.problem)) << unpack.err;
        RunResult replace = Run({"pack", "--runtime", path, "--program", program, "--replace", "-o", dir / "x.scr"});
        EXPECT_EQ(2, replace.exitCode);
        EXPECT_TRUE(Contains(replace.err, "damaged")) << replace.err;
    }
}

// Help that was asked for is a success: exit code 0 and text on standard output. A missing or
// unknown command, at the end, is a wrong command line and exits with 1.
TEST_F(PackerTest, EveryCommandHasHelp) {
    for (const char* command : {"pack", "inspect", "unpack"}) {
        SCOPED_TRACE(command);
        RunResult r = Run({command, "--help"});
        EXPECT_EQ(0, r.exitCode);
        EXPECT_TRUE(Contains(r.out, std::string(command))) << r.out;
        EXPECT_TRUE(Contains(r.out, "--")) << r.out;
    }
    // What --picture takes and where transparent pixels go is said.
    RunResult pack = Run({"pack", "--help"});
    // 240,240,240 is the grey that OnGrey blends with, so a change of that colour has to be made
    // in the packer, its help text and these tests together.
    for (const char* words : {"PNG, JPEG or GIF (first frame)", "240,240,240", "--picture-fit", "WIDTHxHEIGHT"})
        EXPECT_TRUE(Contains(pack.out, words)) << words << "\n" << pack.out;
    EXPECT_EQ(1, Run({}).exitCode);
    EXPECT_EQ(1, Run({"frobnicate"}).exitCode);
}

}  // namespace

#pragma once
// Checks of the files a package is made of, on their bytes alone.
#include <cstdint>
#include <string>
#include <vector>

enum class ProgramKind { Gui, Console };

struct FormatCheck {
    bool ok = false;
    std::string problem;  // why not, when !ok
    ProgramKind kind = ProgramKind::Gui;
    // A picture the runtime would refuse or misread as it stands, but can be
    // given in the form it reads: then bytes holds that form and note says why.
    bool rewritten = false;
    std::string bytes, note;
    // A BMP the runtime cannot read and the packer cannot rewrite by moving
    // bytes (16 or 32 bits per pixel, bit fields, an embedded PNG or JPEG):
    // only a full decoder can read it. problem says what it is; for an
    // embedded picture, embeddedAt and embeddedSize say where it lies.
    bool needsDecoder = false;
    uint64_t embeddedAt = 0, embeddedSize = 0;
    bool embeddedPng = false;  // what the header says is embedded: a PNG, else a JPEG
};

// Where CheckProgram looks in a Windows executable.
namespace pe {
constexpr uint64_t kMinDosHeader = 64;         // the DOS header, "MZ" first
constexpr uint64_t kHeaderOffsetField = 0x3C;  // 32 bits: where "PE\0\0" stands
// From the signature: the file header (20 bytes after the 4 of the signature),
// then the optional header.
constexpr uint64_t kCharacteristics = 22;
constexpr uint64_t kOptionalHeaderSize = 20;
constexpr uint64_t kOptionalHeader = 24;
// From the optional header: its magic and the subsystem field, the last one read.
constexpr uint64_t kMagic = 0;
constexpr uint64_t kSubsystem = 68;
constexpr uint64_t kOptionalHeaderRead = kSubsystem + 2;
constexpr uint64_t kHeadersRead = kOptionalHeader + kOptionalHeaderRead;  // from the signature on

constexpr uint32_t kMagicPe32 = 0x10B;
constexpr uint32_t kMagicPe32Plus = 0x20B;
constexpr uint32_t kExecutableImage = 0x0002;  // characteristics
constexpr uint32_t kDll = 0x2000;              // characteristics
constexpr uint32_t kSubsystemGui = 2;
constexpr uint32_t kSubsystemConsole = 3;
}  // namespace pe

// A Windows executable (not a DLL) for the GUI or the console subsystem.
FormatCheck CheckProgram(const std::string& bytes);

// The fields of a BMP the packer writes: a 40-byte header, tableEntries
// colours of 4 bytes, imageBytes of pixels.
struct BmpHeaderFields {
    uint32_t width = 0, height = 0, bits = 0, compression = 0;
    uint64_t tableEntries = 0, imageBytes = 0;
    uint32_t xPels = 2835, yPels = 2835;  // 72 dots per inch
    uint32_t colours = 0, important = 0;
};
// Starts a BMP file: "BM", the file header and the info header.
std::string BmpHeaders(const BmpHeaderFields& fields);
// A complete BMP file: headers, colours and pixels within the bytes, every
// pixel's colour in the table, run-length data that ends. Other header forms
// (OS/2, V4, V5), top-down rows behind them, a gap before the pixels, a
// wrong image size and a colour table longer than the depth uses are
// rewritten as a 40-byte header, colour table and bottom-up rows.
FormatCheck CheckPicture(const std::string& bytes);
// The largest picture the packer takes, the 32-bit Windows packer as the
// Linux one. The settings dialog shows the picture at its own size, so
// nothing larger than a screen is of use (an 8K screen, 7680 x 4320, fits);
// at the limit a picture takes 128 MB decoded and about as much again while
// it is converted. Checked from the header, before anything is decoded.
constexpr uint32_t kMaxPictureSide = 16384;
constexpr uint64_t kMaxPicturePixels = 32ull << 20;
// Empty when a picture of width x height lies within those limits, else why
// not: "PNG picture of 40000 x 50 pixels is wider than the packer takes: ...".
std::string PictureSizeProblem(const std::string& kind, uint64_t width, uint64_t height);
// A BMP of 16 or 32 bits per pixel, with or without bit fields, that
// CheckPicture sent to a decoder: red, green, blue, alpha bytes, top row
// first. Empty on success, else why not.
std::string DecodeDeepBmp(const std::string& bytes, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgba);

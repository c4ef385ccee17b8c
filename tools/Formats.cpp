#include "Formats.h"

#include "Dib.h"

#include <cstdint>

namespace {

uint32_t U16(const std::string& b, uint64_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}
uint32_t U32(const std::string& b, uint64_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

FormatCheck Fail(const std::string& problem) {
    FormatCheck check;
    check.problem = problem;
    return check;
}

}  // namespace

FormatCheck CheckProgram(const std::string& b) {
    if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z') return Fail("not a Windows program (no MZ header)");
    uint64_t pe = U32(b, 0x3C);
    // Signature, file header (20 bytes) and the optional header up to its subsystem field.
    if (pe + 24 + 70 > b.size() || b.compare(pe, 4, std::string("PE\0\0", 4)) != 0)
        return Fail("not a Windows program (no PE header)");
    uint32_t optionalSize = U16(b, pe + 20);
    uint32_t characteristics = U16(b, pe + 22);
    uint32_t magic = U16(b, pe + 24);
    if (optionalSize < 70 || (magic != 0x10B && magic != 0x20B)) return Fail("not a Windows program (bad optional header)");
    if (characteristics & 0x2000) return Fail("a DLL, not a program");
    if (!(characteristics & 0x0002)) return Fail("not an executable image");
    uint32_t subsystem = U16(b, pe + 24 + 68);
    FormatCheck check;
    if (subsystem == 2) {
        check.ok = true;
    } else if (subsystem == 3) {
        check.ok = true;
        check.kind = ProgramKind::Console;
    } else {
        check.problem = "not a Windows GUI or console program (subsystem " + std::to_string(subsystem) + ")";
    }
    return check;
}

FormatCheck CheckPicture(const std::string& b) {
    const uint64_t size = b.size();
    if (size < 14 + 12 || b[0] != 'B' || b[1] != 'M') return Fail("not a BMP file");
    uint64_t pixelsAt = U32(b, 10);
    uint64_t infoSize = U32(b, 14);
    int64_t width, height;
    uint32_t planes, bits, compression = 0, colours = 0;
    if (infoSize == 12) {
        width = U16(b, 18);
        height = U16(b, 20);
        planes = U16(b, 22);
        bits = U16(b, 24);
    } else if (infoSize >= 40 && 14 + infoSize <= size) {
        width = static_cast<int32_t>(U32(b, 18));
        height = static_cast<int32_t>(U32(b, 22));
        planes = U16(b, 26);
        bits = U16(b, 28);
        compression = U32(b, 30);
        colours = U32(b, 46);
    } else {
        return Fail("BMP info header of unknown size " + std::to_string(infoSize));
    }
    if (14 + infoSize > size) return Fail("BMP file cut short in its headers");
    if (planes != 1) return Fail("BMP with " + std::to_string(planes) + " planes");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return Fail("BMP with " + std::to_string(bits) + " bits per pixel");
    bool rle = (compression == 1 && bits == 8) || (compression == 2 && bits == 4);
    bool fields = compression == 3 && (bits == 16 || bits == 32);
    if (compression != 0 && !rle && !fields) return Fail("BMP compression " + std::to_string(compression) + " not supported");
    const int64_t kMaxSide = 32768;
    uint64_t rows = height < 0 ? static_cast<uint64_t>(-height) : static_cast<uint64_t>(height);
    if (width <= 0 || height == 0 || width > kMaxSide || static_cast<int64_t>(rows) > kMaxSide)
        return Fail("BMP of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    if (rle && height < 0) return Fail("top-down BMP cannot be run-length encoded");

    uint64_t maxColours = bits <= 8 ? (1u << bits) : 0;
    if (colours > maxColours && bits <= 8) return Fail("BMP with more colours than its bit depth allows");
    uint64_t tableEntries = bits <= 8 ? (colours ? colours : maxColours) : 0;
    uint64_t masks = (fields && infoSize == 40) ? 12 : 0;
    uint64_t entrySize = infoSize == 12 ? 3 : 4;
    uint64_t headersEnd = 14 + infoSize + masks + tableEntries * entrySize;
    if (headersEnd > size) return Fail("BMP file cut short in its colour table");
    if (pixelsAt < 14 + infoSize + masks || pixelsAt >= size) return Fail("BMP pixel offset outside the file");
    if (!rle) {
        uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
        if (stride * rows > size - pixelsAt) return Fail("BMP file cut short in its pixels");
    }
    // The last word is the runtime's own: load and decode the picture as the
    // settings dialog will.
    cDib dib{};
    int code = DibLoadFileFromBytes(&dib, b.data(), size, nullptr);
    if (code == DIBERR_NONE) code = DibDecompress(&dib);
    DibFree(&dib);
    if (code != DIBERR_NONE) return Fail("BMP that the runtime's picture loader refuses (code " + std::to_string(code) + ")");
    FormatCheck check;
    check.ok = true;
    return check;
}

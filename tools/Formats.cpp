/*
 * Decides from a file's bytes whether it can go into a package as a program or as a picture, and
 * gives a readable reason when it cannot. CheckProgram walks from the MZ header to the PE header
 * and tells GUI from console programs. CheckPicture reads the BMP headers into a BmpLayout, tests
 * table and pixels against the file's length, rebuilds the file if its form needs it, and finally
 * runs the runtime's own decoder on the result. Both return at the first failure, so later steps
 * rely on the limits set by earlier ones.
 */
#include "Formats.h"

#include "Dib.h"

#include <algorithm>
#include <cstdint>

namespace {

// Each byte goes through uint8_t, since a plain char may be signed and 0xFF would then fill the
// upper bits with ones. Neither reader checks bounds; the callers do.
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
    // 64 bytes are needed to read the four-byte PE offset at 0x3C, the last field of the MZ
    // header.
    if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z') return Fail("not a Windows program (no MZ header)");
    // Held in 64 bits, so that adding 94 to an offset near 0xFFFFFFFF cannot wrap and pass the
    // size check.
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
    // The subsystem lies at offset 68 in both optional header forms, so PE32 and PE32+ need no
    // separate reading.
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

namespace {

// Appends to the string, so the order of the calls in CheckPicture is the order of the header
// fields.
void Put16(std::string& b, uint32_t value) {
    b += static_cast<char>(value & 0xFF);
    b += static_cast<char>(value >> 8 & 0xFF);
}
void Put32(std::string& b, uint32_t value) {
    Put16(b, value & 0xFFFF);
    Put16(b, value >> 16);
}

// The fields of a BMP file that matter for showing it, from whichever of its
// header forms it uses.
struct BmpLayout {
    uint64_t infoSize = 0, pixelsAt = 0;
    // Signed, because a negative height marks top-down rows.
    int64_t width = 0, height = 0;
    uint32_t planes = 0, bits = 0, compression = 0, colours = 0, important = 0, sizeImage = 0;
    int32_t xPels = 0, yPels = 0;
    uint64_t tableAt = 0, tableEntries = 0, entrySize = 4;
};

}  // namespace

FormatCheck CheckPicture(const std::string& b) {
    const uint64_t size = b.size();
    // 26 bytes hold the file header and the shortest info header, so the reads of the 12-byte form
    // below stay in bounds.
    if (size < 14 + 12 || b[0] != 'B' || b[1] != 'M') return Fail("not a BMP file");
    BmpLayout l;
    l.pixelsAt = U32(b, 10);
    l.infoSize = U32(b, 14);
    if (l.infoSize == 12) {  // the OS/2 core header: 16-bit sizes, 3-byte colours
        l.width = U16(b, 18);
        l.height = U16(b, 20);
        l.planes = U16(b, 22);
        l.bits = U16(b, 24);
        l.entrySize = 3;
    } else if (l.infoSize >= 40 && 14 + l.infoSize <= size) {
        // The V4 and V5 headers (and OS/2's 64-byte one) start with the 40-byte fields.
        l.width = static_cast<int32_t>(U32(b, 18));
        l.height = static_cast<int32_t>(U32(b, 22));
        l.planes = U16(b, 26);
        l.bits = U16(b, 28);
        l.compression = U32(b, 30);
        l.sizeImage = U32(b, 34);
        l.xPels = static_cast<int32_t>(U32(b, 38));
        l.yPels = static_cast<int32_t>(U32(b, 42));
        l.colours = U32(b, 46);
        l.important = U32(b, 50);
    } else {
        return Fail("BMP info header of unknown size " + std::to_string(l.infoSize));
    }
    if (14 + l.infoSize > size) return Fail("BMP file cut short in its headers");
    if (l.planes != 1) return Fail("BMP with " + std::to_string(l.planes) + " planes");
    if (l.bits == 16 || l.bits == 32 || l.compression == 3 || l.compression == 6)
        return Fail("BMP of " + std::to_string(l.bits) + " bits per pixel" +
                    (l.compression == 3 || l.compression == 6 ? " with bit fields" : "") +
                    " cannot be shown; save it with 24 bits per pixel (BMP3 in ImageMagick)");
    if (l.compression == 4 || l.compression == 5)
        return Fail(std::string("BMP with an embedded ") + (l.compression == 4 ? "JPEG" : "PNG") +
                    " picture cannot be shown; save it as an uncompressed BMP");
    if (l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 24)
        return Fail("BMP with " + std::to_string(l.bits) + " bits per pixel");
    // Each run-length type goes with one depth: type 1 with 8 bits, type 2 with 4.
    bool rle = (l.compression == 1 && l.bits == 8) || (l.compression == 2 && l.bits == 4);
    if (l.compression != 0 && !rle)
        return Fail("BMP compression " + std::to_string(l.compression) + " not supported at " +
                    std::to_string(l.bits) + " bits per pixel");
    const int64_t kMaxSide = 32768;
    // The height is 64 bits wide here, so even -2147483648 can be negated; the side limit below
    // then refuses it.
    uint64_t rows = l.height < 0 ? static_cast<uint64_t>(-l.height) : static_cast<uint64_t>(l.height);
    if (l.width <= 0 || l.height == 0 || l.width > kMaxSide || static_cast<int64_t>(rows) > kMaxSide)
        return Fail("BMP of " + std::to_string(l.width) + " x " + std::to_string(l.height) + " pixels");
    if (rle && l.height < 0) return Fail("top-down BMP cannot be run-length encoded");

    // Depths of 1, 4 and 8 bits index 2, 16 and 256 colours; for 24 bits, 256 only caps the
    // optional table.
    uint64_t maxColours = l.bits <= 8 ? (1u << l.bits) : 256;
    if (l.colours > maxColours) return Fail("BMP with more colours than the runtime shows (" + std::to_string(l.colours) + ")");
    l.tableAt = 14 + l.infoSize;
    // A 24-bit picture may carry a table too; the runtime reads it before the pixels.
    l.tableEntries = l.bits <= 8 ? (l.colours ? l.colours : maxColours) : l.colours;
    // For example, an 8-bit file of this form with its pixels at 74 has (74 - 26) / 3 = 16
    // entries, not 256.
    if (l.infoSize == 12 && l.pixelsAt >= l.tableAt && (l.pixelsAt - l.tableAt) / 3 < l.tableEntries)
        l.tableEntries = (l.pixelsAt - l.tableAt) / 3;  // OS/2 writers may store a shorter table
    uint64_t headersEnd = l.tableAt + l.tableEntries * l.entrySize;
    if (headersEnd > size) return Fail("BMP file cut short in its colour table");
    if (l.pixelsAt < l.tableAt || l.pixelsAt >= size) return Fail("BMP pixel offset outside the file");
    if (l.pixelsAt < headersEnd) return Fail("BMP pixels overlap its colour table");
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
    // gives 4 words, so 16 bytes.
    const uint64_t stride = (static_cast<uint64_t>(l.width) * l.bits + 31) / 32 * 4;
    uint64_t pixelBytes;
    if (rle) {
        // The encoded length does not follow from width and height. A sizeImage of 0 means the
        // rest of the file, and one that is too large is cut to that.
        pixelBytes = l.sizeImage ? std::min<uint64_t>(l.sizeImage, size - l.pixelsAt) : size - l.pixelsAt;
    } else {
        pixelBytes = stride * rows;
        if (pixelBytes > size - l.pixelsAt) return Fail("BMP file cut short in its pixels");
    }

    // The runtime reads only the 40-byte header, bottom-up rows or top-down
    // ones directly after it, and pixels straight after the colour table.
    // Anything else is rewritten in that form rather than shown wrongly.
    FormatCheck check;
    std::string rewritten;
    // A 40-byte header without a gap passes as it is, top-down rows included.
    if (l.infoSize != 40 || l.pixelsAt != headersEnd) {
        const uint64_t tableBytes = 4 * l.tableEntries;
        const uint64_t pixelsAt = 14 + 40 + tableBytes;
        std::string& o = rewritten;
        o.reserve(static_cast<size_t>(pixelsAt + pixelBytes));
        o += "BM";
        Put32(o, static_cast<uint32_t>(pixelsAt + pixelBytes));
        Put32(o, 0);
        Put32(o, static_cast<uint32_t>(pixelsAt));
        Put32(o, 40);
        Put32(o, static_cast<uint32_t>(l.width));
        // The height is written as positive, since top-down rows are put into bottom-up order
        // below.
        Put32(o, static_cast<uint32_t>(rows));
        Put16(o, 1);
        Put16(o, l.bits);
        Put32(o, l.compression);
        Put32(o, static_cast<uint32_t>(pixelBytes));
        Put32(o, static_cast<uint32_t>(l.xPels));
        Put32(o, static_cast<uint32_t>(l.yPels));
        // A full table is written as such; a short one says how long it is.
        Put32(o, l.bits <= 8 && l.tableEntries == maxColours ? 0 : static_cast<uint32_t>(l.tableEntries));
        Put32(o, std::min<uint32_t>(l.important, static_cast<uint32_t>(l.tableEntries)));
        for (uint64_t i = 0; i < l.tableEntries; ++i) {
            uint64_t at = l.tableAt + i * l.entrySize;
            // Takes the three colour bytes from either entry size and adds a zero, so 3-byte
            // entries become the 4-byte ones that go with the new header.
            o.append(b, static_cast<size_t>(at), 3);
            o += '\0';
        }
        if (l.height < 0) {
            // Copies the last stored row first. Rows have a fixed length here because top-down
            // run-length pictures were refused above.
            for (uint64_t row = rows; row-- > 0;) o.append(b, static_cast<size_t>(l.pixelsAt + row * stride), static_cast<size_t>(stride));
        } else {
            o.append(b, static_cast<size_t>(l.pixelsAt), static_cast<size_t>(pixelBytes));
        }
        const char* form = l.infoSize == 12    ? "OS/2 header"
                           : l.infoSize == 108 ? "V4 header"
                           : l.infoSize == 124 ? "V5 header"
                           : l.infoSize != 40  ? "larger header"
                                               : "gap before its pixels";
        check.rewritten = true;
        check.note = std::string("rewritten with the 40-byte header the runtime reads (the file has a ") + form +
                     (l.height < 0 ? ", top-down rows" : "") + ")";
    }
    const std::string& shown = check.rewritten ? rewritten : b;

    // The last word is the runtime's own: load and decode the picture as the
    // settings dialog will.
    cDib dib{};
    int code = DibLoadFileFromBytes(&dib, shown.data(), shown.size(), nullptr);
    if (code == DIBERR_NONE) code = DibDecompress(&dib);
    // Runs whether or not loading and decoding worked; code keeps the outcome for the test below.
    DibFree(&dib);
    if (code != DIBERR_NONE) return Fail("BMP that the runtime's picture loader refuses (code " + std::to_string(code) + ")");
    check.ok = true;
    // shown may refer to rewritten, so the string is moved only after the decoder has finished
    // with it. bytes stays empty when the picture was fit as it stood.
    check.bytes = std::move(rewritten);
    return check;
}

#include "Formats.h"

#include "Dib.h"
#include "LittleEndian.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

FormatCheck Fail(const std::string& problem) {
    FormatCheck check;
    check.problem = problem;
    return check;
}

}  // namespace

std::string PictureSizeProblem(const std::string& kind, uint64_t width, uint64_t height) {
    const std::string what = kind + " picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width == 0 || height == 0) return what + " has no pixels";
    const std::string side = std::to_string(kMaxPictureSide);
    if (width > kMaxPictureSide) return what + " is wider than the packer takes: at most " + side + " pixels";
    if (height > kMaxPictureSide) return what + " is taller than the packer takes: at most " + side + " pixels";
    if (width * height > kMaxPicturePixels)
        return what + " has more pixels than the packer takes: at most " + std::to_string(kMaxPicturePixels) +
               " (8192 x 4096); the settings dialog shows the picture at its own size";
    return "";
}

FormatCheck CheckProgram(const std::string& b) {
    if (b.size() < pe::kMinDosHeader || b[0] != 'M' || b[1] != 'Z') return Fail("not a Windows program (no MZ header)");
    uint64_t at = le::Read32(b, pe::kHeaderOffsetField);
    if (at + pe::kHeadersRead > b.size() || b.compare(at, 4, std::string("PE\0\0", 4)) != 0)
        return Fail("not a Windows program (no PE header)");
    uint32_t optionalSize = le::Read16(b, at + pe::kOptionalHeaderSize);
    uint32_t characteristics = le::Read16(b, at + pe::kCharacteristics);
    uint32_t magic = le::Read16(b, at + pe::kOptionalHeader + pe::kMagic);
    if (optionalSize < pe::kOptionalHeaderRead || (magic != pe::kMagicPe32 && magic != pe::kMagicPe32Plus))
        return Fail("not a Windows program (bad optional header)");
    if (characteristics & pe::kDll) return Fail("a DLL, not a program");
    if (!(characteristics & pe::kExecutableImage)) return Fail("not an executable image");
    uint32_t subsystem = le::Read16(b, at + pe::kOptionalHeader + pe::kSubsystem);
    FormatCheck check;
    if (subsystem == pe::kSubsystemGui) {
        check.ok = true;
    } else if (subsystem == pe::kSubsystemConsole) {
        check.ok = true;
        check.kind = ProgramKind::Console;
    } else {
        check.problem = "not a Windows GUI or console program (subsystem " + std::to_string(subsystem) + ")";
    }
    return check;
}

namespace {

std::string Num(uint64_t value) { return std::to_string(value); }

// The header forms a BMP file may use, told apart by their size. Windows
// headers are 40 bytes or longer (V4 108, V5 124); OS/2's are 12 bytes
// (16-bit sizes, 3-byte colours) or 16 to 64 bytes, where compressions 3
// and 4 mean other codings than in the Windows headers.
enum class HeaderForm { Os2Core, Os2, Windows, Larger, V4, V5 };

// The fields of a BMP file that matter for showing it, from whichever of its
// header forms it uses.
struct BmpLayout {
    HeaderForm form = HeaderForm::Windows;
    uint64_t infoSize = 0, pixelsAt = 0;
    int64_t width = 0, height = 0;
    uint32_t planes = 0, bits = 0, compression = 0, colours = 0, important = 0, sizeImage = 0;
    int32_t xPels = 0, yPels = 0;
    uint64_t tableAt = 0, tableEntries = 0, entrySize = 4;
    uint64_t rows = 0, stride = 0;
    bool os2() const { return form == HeaderForm::Os2Core || form == HeaderForm::Os2; }
};

const char* FormName(const BmpLayout& l) {
    switch (l.form) {
    case HeaderForm::Os2Core: return "an OS/2 header";
    case HeaderForm::Os2: return "an OS/2 2.x header";
    case HeaderForm::V4: return "a V4 header";
    case HeaderForm::V5: return "a V5 header";
    case HeaderForm::Larger: return "a larger header";
    default: return "a 40-byte header";
    }
}

std::string CompressionName(const BmpLayout& l) {
    switch (l.compression) {
    case 0: return "no compression";
    case 1: return "RLE8";
    case 2: return "RLE4";
    case 3: return l.os2() ? "Huffman 1D (fax) coding" : "bit fields";
    case 4: return l.os2() ? "RLE24" : "an embedded JPEG";
    case 5: return "an embedded PNG";
    case 6: return "alpha bit fields";
    case 11: return "CMYK colours";
    case 12: return "CMYK colours with RLE8";
    case 13: return "CMYK colours with RLE4";
    default: return "compression " + Num(l.compression);
    }
}

// Reads the header fields; an empty result, or why not.
std::string ReadHeader(const std::string& b, BmpLayout& l) {
    const uint64_t size = b.size();
    l.pixelsAt = le::Read32(b, 10);
    l.infoSize = le::Read32(b, 14);
    if (l.infoSize == 12) {
        if (14 + 12 > size) return "BMP file cut short in its headers";
        l.form = HeaderForm::Os2Core;
        l.width = le::Read16(b, 18);
        l.height = static_cast<int16_t>(le::Read16(b, 20));
        l.planes = le::Read16(b, 22);
        l.bits = le::Read16(b, 24);
        l.entrySize = 3;
    } else if (l.infoSize >= 16 && (l.infoSize <= 64 || l.infoSize == 108 || l.infoSize == 124)) {
        if (14 + l.infoSize > size) return "BMP file cut short in its headers";
        // Every longer form starts with the 40-byte fields; OS/2 2.x headers
        // may end early, and the fields they leave out are 0.
        std::string h = b.substr(14, static_cast<size_t>(std::min<uint64_t>(l.infoSize, 40)));
        h.resize(40, '\0');
        l.form = l.infoSize == 40                       ? HeaderForm::Windows
                 : l.infoSize == 108                    ? HeaderForm::V4
                 : l.infoSize == 124                    ? HeaderForm::V5
                 : l.infoSize == 52 || l.infoSize == 56 ? HeaderForm::Larger
                                                        : HeaderForm::Os2;
        l.width = static_cast<int32_t>(le::Read32(h, 4));
        l.height = static_cast<int32_t>(le::Read32(h, 8));
        l.planes = le::Read16(h, 12);
        l.bits = le::Read16(h, 14);
        l.compression = le::Read32(h, 16);
        l.sizeImage = le::Read32(h, 20);
        l.xPels = static_cast<int32_t>(le::Read32(h, 24));
        l.yPels = static_cast<int32_t>(le::Read32(h, 28));
        l.colours = le::Read32(h, 32);
        l.important = le::Read32(h, 36);
    } else {
        return "BMP info header of unknown size " + Num(l.infoSize) +
               " (known sizes: 12 and 16 to 64 for OS/2, 40, 52, 56, 108 and 124 for Windows)";
    }
    l.tableAt = 14 + l.infoSize;
    return "";
}

// Forms the runtime does not read, with what the packer does about them:
// an empty result when the runtime reads the coding, else why not (and
// needsDecoder when a full decoder can read it).
std::string CheckCoding(const std::string& b, const BmpLayout& l, FormatCheck& check) {
    const bool coded =
        l.compression == 1 || l.compression == 2 || (l.os2() && (l.compression == 3 || l.compression == 4));
    std::string what = (coded ? "BMP compressed with " : "BMP with ") + CompressionName(l);
    const std::string bits = Num(l.bits) + " bits per pixel";
    const bool os2 = l.os2();
    if (os2 && (l.compression == 3 || l.compression == 4))
        return what + " cannot be read; save it as an uncompressed BMP or a PNG";
    if (!os2 && (l.compression == 4 || l.compression == 5)) {
        if (l.sizeImage == 0) return what + " whose image size field is 0, so the embedded picture cannot be found";
        if (l.pixelsAt >= b.size() || l.sizeImage > b.size() - l.pixelsAt)
            return what + ": the file is cut short in the embedded picture";
        check.needsDecoder = true;
        check.embeddedAt = l.pixelsAt;
        check.embeddedPng = l.compression == 5;
        check.embeddedSize = l.sizeImage;
        return what;
    }
    if (!os2 && (l.compression == 3 || l.compression == 6)) {
        if (l.bits != 16 && l.bits != 32)
            return what + " at " + bits + " is not a valid BMP (bit fields need 16 or 32)";
        check.needsDecoder = true;
        return what + " at " + bits;
    }
    if (l.compression >= 11 && l.compression <= 13) return what + " cannot be read; save it in RGB colours";
    if (l.compression > 2) return "BMP with unknown " + CompressionName(l);
    if (l.compression == 0 && (l.bits == 16 || l.bits == 32)) {
        check.needsDecoder = true;
        return "BMP of " + bits;
    }
    if (l.bits == 2 || l.bits == 64) return "BMP of " + bits + " cannot be read; save it with 8 or 24 bits per pixel";
    if (l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 24)
        return "not a valid BMP: it says " + bits + " (valid are 1, 4, 8, 16, 24 and 32)";
    if (l.compression == 1 && l.bits != 8) return what + " must have 8 bits per pixel, not " + Num(l.bits);
    if (l.compression == 2 && l.bits != 4) return what + " must have 4 bits per pixel, not " + Num(l.bits);
    if (l.compression != 0 && l.height < 0) return what + " cannot store its rows top-down; it is not a valid BMP";
    return "";
}

std::string Where(uint64_t x, uint64_t rowFromTop) { return "column " + Num(x + 1) + " of row " + Num(rowFromTop + 1); }

std::string BadIndex(uint32_t index, uint64_t x, uint64_t rowFromTop, uint64_t entries) {
    return "BMP pixel at " + Where(x, rowFromTop) + " uses colour " + Num(index) + ", but the colour table has only " +
           Num(entries) + (entries == 1 ? " colour" : " colours");
}

// Every uncompressed pixel's index must lie in the table.
std::string CheckIndices(const std::string& b, const BmpLayout& l) {
    if (l.bits > 8 || l.tableEntries >= (1u << l.bits)) return "";
    const uint32_t mask = (1u << l.bits) - 1;
    for (uint64_t row = 0; row < l.rows; ++row) {
        const uint64_t at = l.pixelsAt + row * l.stride;
        const uint64_t fromTop = l.height < 0 ? row : l.rows - 1 - row;
        for (uint64_t x = 0; x < static_cast<uint64_t>(l.width); ++x) {
            const uint64_t bit = x * l.bits;
            const uint32_t byte = static_cast<uint8_t>(b[static_cast<size_t>(at + bit / 8)]);
            const uint32_t index = byte >> (8 - l.bits - bit % 8) & mask;
            if (index >= l.tableEntries) return BadIndex(index, x, fromTop, l.tableEntries);
        }
    }
    return "";
}

// Walks run-length data as the runtime decodes it: pixels past a row's end
// are dropped, a pixel above the top row or data without its end code is
// broken. Gives the bytes the data takes up to and with its end code.
std::string WalkRle(const std::string& b, const BmpLayout& l, uint64_t& length) {
    const bool four = l.bits == 4;
    const uint64_t width = static_cast<uint64_t>(l.width), height = l.rows;
    const uint64_t start = l.pixelsAt, size = b.size() - start;
    auto at = [&](uint64_t pos) { return static_cast<uint8_t>(b[static_cast<size_t>(start + pos)]); };
    uint64_t pos = 0, row = 0, x = 0;
    std::string problem;
    auto put = [&](uint32_t value) {
        if (row >= height) {
            problem = "BMP run-length data paints above the top row of the picture (at byte " + Num(pos) +
                      " of the pixel data); the file is damaged";
            return false;
        }
        if (x < width && value >= l.tableEntries) {
            problem = BadIndex(value, x, height - 1 - row, l.tableEntries);
            return false;
        }
        ++x;
        return true;
    };
    while (pos + 2 <= size) {
        const uint8_t count = at(pos), value = at(pos + 1);
        pos += 2;
        if (count != 0) {
            for (unsigned i = 0; i < count; ++i)
                if (!put(four ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value)) return problem;
        } else if (value == 0) {
            ++row;
            x = 0;
        } else if (value == 1) {
            length = pos;
            return "";
        } else if (value == 2) {
            if (pos + 2 > size) break;
            x += at(pos);
            row += at(pos + 1);
            pos += 2;
        } else {
            const uint64_t bytes = four ? (value + 1u) / 2 : value;
            if (pos + bytes > size) break;
            for (unsigned i = 0; i < value; ++i) {
                const uint8_t byte = at(pos + (four ? i / 2 : i));
                if (!put(four ? (i % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte)) return problem;
            }
            pos = std::min(size, pos + bytes + bytes % 2);
        }
    }
    return "BMP run-length data ends without its end-of-picture code; the file is cut short or damaged";
}

}  // namespace

std::string BmpHeaders(const BmpHeaderFields& f) {
    constexpr uint64_t kHeadersSize = 14 + 40;
    const uint64_t pixelsAt = kHeadersSize + 4 * f.tableEntries;
    std::string o;
    o.reserve(static_cast<size_t>(pixelsAt + f.imageBytes));
    o += "BM";
    le::Append32(o, static_cast<uint32_t>(pixelsAt + f.imageBytes));
    le::Append32(o, 0);
    le::Append32(o, static_cast<uint32_t>(pixelsAt));
    le::Append32(o, 40);
    le::Append32(o, f.width);
    le::Append32(o, f.height);
    le::Append16(o, 1);
    le::Append16(o, f.bits);
    le::Append32(o, f.compression);
    le::Append32(o, static_cast<uint32_t>(f.imageBytes));
    le::Append32(o, f.xPels);
    le::Append32(o, f.yPels);
    le::Append32(o, f.colours);
    le::Append32(o, f.important);
    return o;
}

namespace {

std::string WriteRuntimeForm(const std::string& b, const BmpLayout& l, uint64_t pixelBytes) {
    const uint64_t maxColours = l.bits <= 8 ? (1u << l.bits) : 256;
    BmpHeaderFields fields;
    fields.width = static_cast<uint32_t>(l.width);
    fields.height = static_cast<uint32_t>(l.rows);
    fields.bits = l.bits;
    fields.compression = l.compression;
    fields.tableEntries = l.tableEntries;
    fields.imageBytes = pixelBytes;
    fields.xPels = static_cast<uint32_t>(l.xPels);
    fields.yPels = static_cast<uint32_t>(l.yPels);
    // A full table is written as such; a short one says how long it is (a
    // 40-byte header has no way to say "no table" at 8 bits or fewer).
    fields.colours = l.bits <= 8 && l.tableEntries == maxColours ? 0 : static_cast<uint32_t>(l.tableEntries);
    fields.important = std::min<uint32_t>(l.important, static_cast<uint32_t>(l.tableEntries));
    std::string o = BmpHeaders(fields);
    for (uint64_t i = 0; i < l.tableEntries; ++i) {
        o.append(b, static_cast<size_t>(l.tableAt + i * l.entrySize), 3);
        o += '\0';
    }
    if (l.height < 0) {
        for (uint64_t row = l.rows; row-- > 0;)
            o.append(b, static_cast<size_t>(l.pixelsAt + row * l.stride), static_cast<size_t>(l.stride));
    } else {
        o.append(b, static_cast<size_t>(l.pixelsAt), static_cast<size_t>(pixelBytes));
    }
    return o;
}

}  // namespace

FormatCheck CheckPicture(const std::string& b) {
    const uint64_t size = b.size();
    if (size < 14 + 4 || b[0] != 'B' || b[1] != 'M') return Fail("not a BMP file");
    BmpLayout l;
    if (std::string problem = ReadHeader(b, l); !problem.empty()) return Fail(problem);
    if (l.planes != 1) return Fail("not a valid BMP: it says " + Num(l.planes) + " colour planes (a BMP has 1)");
    l.rows = l.height < 0 ? static_cast<uint64_t>(-l.height) : static_cast<uint64_t>(l.height);
    if (l.width <= 0 || l.height == 0)
        return Fail("BMP of " + std::to_string(l.width) + " x " + std::to_string(l.height) +
                    " pixels; width and height must be at least 1");
    if (std::string problem = PictureSizeProblem("BMP", static_cast<uint64_t>(l.width), l.rows); !problem.empty())
        return Fail(problem);
    l.stride = (static_cast<uint64_t>(l.width) * l.bits + 31) / 32 * 4;

    FormatCheck check;
    if (std::string problem = CheckCoding(b, l, check); !problem.empty()) {
        check.problem = problem;
        // Rows a decoder would read past the end of the file come out as
        // zeros without a word: a cut file is refused here.
        if (check.needsDecoder && !check.embeddedSize &&
            (l.pixelsAt >= size || l.stride * l.rows > size - l.pixelsAt)) {
            check.needsDecoder = false;
            check.problem = "BMP file cut short in its pixels";
        }
        return check;
    }
    const bool rle = l.compression != 0;
    std::vector<std::string> notes;

    // The colour table: what the depth uses of it is kept, the rest (and any
    // table at 24 bits beyond the 256 entries the runtime reads) dropped.
    const uint64_t maxColours = l.bits <= 8 ? (1u << l.bits) : 256;
    const uint64_t declared = l.bits <= 8 ? (l.colours ? l.colours : maxColours) : l.colours;
    l.tableEntries = declared;
    if (l.bits <= 8 && declared > maxColours) {
        l.tableEntries = maxColours;
        notes.push_back("its colour table of " + Num(declared) + " entries is cut to the " + Num(maxColours) +
                        " that " + Num(l.bits) + " bits per pixel can use");
    } else if (l.bits == 24 && declared > 256) {
        l.tableEntries = 0;
        notes.push_back("its colour table of " + Num(declared) + " entries, unused at 24 bits per pixel, is dropped");
    }
    if (l.form == HeaderForm::Os2Core && l.bits <= 8) {
        // OS/2 writers may store a shorter table; the pixel offset tells.
        if (l.pixelsAt >= l.tableAt && (l.pixelsAt - l.tableAt) / 3 < l.tableEntries)
            l.tableEntries = (l.pixelsAt - l.tableAt) / 3;
        if (l.tableEntries == 0) {
            // A pixel offset that leaves no room for a table, in a file that
            // holds exactly a full table and the pixels after the header:
            // the offset is wrong, not the table missing.
            if (!rle && size - l.tableAt == 3 * maxColours + l.stride * l.rows) {
                l.tableEntries = maxColours;
                l.pixelsAt = l.tableAt + 3 * maxColours;
                notes.push_back("its pixel offset pointed at its colour table");
            } else {
                return Fail("BMP of " + Num(l.bits) + " bits per pixel without a colour table (its pixels start " +
                            "right after its header), so its colours are unknown");
            }
        }
    }
    const uint64_t headersEnd = l.tableAt + l.tableEntries * l.entrySize;
    if (headersEnd > size) return Fail("BMP file cut short in its colour table");
    if (l.pixelsAt == size) return Fail("BMP file cut short before its pixels");
    if (l.pixelsAt > size)
        return Fail("BMP pixel offset " + Num(l.pixelsAt) + " lies outside the file of " + Num(size) + " bytes");
    if (l.pixelsAt < headersEnd)
        return Fail("BMP pixels overlap its colour table (the pixel offset " + Num(l.pixelsAt) +
                    " lies inside the headers and table, which end at " + Num(headersEnd) + ")");

    uint64_t pixelBytes = 0;
    if (rle) {
        if (std::string problem = WalkRle(b, l, pixelBytes); !problem.empty()) return Fail(problem);
        // The runtime reads as many bytes as the image size field says: the
        // run-length data must end within them, and no more than the file
        // holds may be claimed.
        if (l.sizeImage < pixelBytes || l.sizeImage > size - l.pixelsAt)
            notes.push_back("its image size field said " + Num(l.sizeImage) + " bytes, its run-length data takes " +
                            Num(pixelBytes));
        else
            pixelBytes = l.sizeImage;
    } else {
        pixelBytes = l.stride * l.rows;
        if (pixelBytes > size - l.pixelsAt)
            return Fail("BMP file cut short in its pixels (" + Num(size - l.pixelsAt) + " of " + Num(pixelBytes) +
                        " bytes)");
        if (std::string problem = CheckIndices(b, l); !problem.empty()) return Fail(problem);
        // The runtime takes the image size field for the pixels' length.
        if (l.sizeImage != 0 && l.sizeImage != pixelBytes)
            notes.push_back("its image size field said " + Num(l.sizeImage) + " bytes, its pixels take " +
                            Num(pixelBytes));
    }
    if (static_cast<int64_t>(l.width) > DibMaxWidth(l.bits))
        return Fail("BMP " + Num(static_cast<uint64_t>(l.width)) + " pixels wide; at " + Num(l.bits) +
                    " bits per pixel the screen saver shows at most " +
                    Num(static_cast<uint64_t>(DibMaxWidth(l.bits))));
    if (l.stride * l.rows > kDibMaxImageBytes)
        return Fail("BMP whose pixels take " + Num(l.stride * l.rows >> 20) + " MB; the screen saver shows at most " +
                    Num(kDibMaxImageBytes >> 20) + " MB");

    // The runtime reads only the 40-byte header, bottom-up rows or top-down
    // ones directly after it, and pixels straight after the colour table.
    // Anything else is rewritten in that form rather than shown wrongly.
    const bool otherForm = l.form != HeaderForm::Windows;
    // Pixels straight after a table that was cut are no gap of the file's own.
    const bool gap = l.pixelsAt != headersEnd && l.pixelsAt != l.tableAt + declared * l.entrySize;
    std::string rewritten;
    if (otherForm || gap || !notes.empty()) {
        rewritten = WriteRuntimeForm(b, l, pixelBytes);
        std::string why =
            otherForm ? std::string("the file has ") + FormName(l) + (l.height < 0 ? ", top-down rows" : "")
            : gap     ? std::string("the file has a gap before its pixels") + (l.height < 0 ? ", top-down rows" : "")
                      : std::string();
        if (otherForm && gap) why += ", a gap before its pixels";
        for (const std::string& note : notes) why += (why.empty() ? "" : "; ") + note;
        check.rewritten = true;
        check.note = "rewritten with the 40-byte header the runtime reads (" + why + ")";
    }
    const std::string& shown = check.rewritten ? rewritten : b;

    // The last word is the runtime's own: load and decode the picture as the
    // settings dialog will. After the checks above it accepts every picture.
    cDib dib{};
    int code = DibLoadFileFromBytes(&dib, shown.data(), shown.size(), nullptr);
    if (code == DIBERR_NONE) code = DibDecompress(&dib);
    DibFree(&dib);
    if (code != DIBERR_NONE) return Fail("BMP that the screen saver's picture loader cannot read");
    check.ok = true;
    check.bytes = std::move(rewritten);
    return check;
}

namespace {

// One colour channel of a bit-field pixel, scaled to 0..255.
struct Channel {
    uint32_t mask = 0, shift = 0, max = 0;
    explicit Channel(uint32_t m) : mask(m) {
        if (!mask) return;
        while (!(mask >> shift & 1)) ++shift;
        max = mask >> shift;
    }
    uint8_t Of(uint32_t pixel, uint8_t none) const {
        if (!max) return none;
        const uint64_t value = (pixel & mask) >> shift;
        return static_cast<uint8_t>((value * 255 + max / 2) / max);
    }
};

}  // namespace

std::string DecodeDeepBmp(const std::string& b, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgba) {
    BmpLayout l;
    FormatCheck check;
    if (b.size() < 14 + 4 || b.compare(0, 2, "BM") != 0) return "not a BMP file";
    if (std::string problem = ReadHeader(b, l); !problem.empty()) return problem;
    l.rows = l.height < 0 ? static_cast<uint64_t>(-l.height) : static_cast<uint64_t>(l.height);
    l.stride = (static_cast<uint64_t>(l.width) * l.bits + 31) / 32 * 4;
    CheckCoding(b, l, check);
    if (l.width > 0 && l.rows > 0)
        if (std::string problem = PictureSizeProblem("BMP", static_cast<uint64_t>(l.width), l.rows); !problem.empty())
            return problem;
    if (!check.needsDecoder || check.embeddedSize || l.width <= 0 || l.rows == 0 || l.pixelsAt >= b.size() ||
        l.stride * l.rows > b.size() - l.pixelsAt)
        return "BMP that is not one of 16 or 32 bits per pixel";
    // Without bit fields the channels are 5 bits each (16) or bytes (32).
    uint32_t masks[4] = {l.bits == 16 ? 0x7C00u : 0xFF0000u, l.bits == 16 ? 0x03E0u : 0xFF00u,
                         l.bits == 16 ? 0x001Fu : 0xFFu, 0};
    if (l.compression == 3 || l.compression == 6) {
        // In the header from 52 bytes on (alpha from 56), else after it.
        const uint64_t at = l.infoSize >= 52 ? 14 + 40 : l.tableAt;
        const int count = l.infoSize >= 56 || l.compression == 6 ? 4 : 3;
        if (l.infoSize < 52 && l.pixelsAt == l.tableAt) {
            // Pixels straight after the header leave no room for the masks:
            // some writers (ImageMagick's RGB565) mean the usual ones.
            if (l.bits == 16) {
                masks[0] = 0xF800;
                masks[1] = 0x07E0;
            }
        } else if (at + 4 * count > b.size() || (l.infoSize < 52 && at + 4 * count > l.pixelsAt)) {
            return "BMP file cut short in its bit fields";
        } else {
            for (int i = 0; i < count; ++i) masks[i] = le::Read32(b, at + 4 * i);
        }
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    width = static_cast<uint32_t>(l.width);
    height = static_cast<uint32_t>(l.rows);
    rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    bool anyAlpha = false;
    for (uint64_t y = 0; y < l.rows; ++y) {
        const uint64_t row = l.height < 0 ? y : l.rows - 1 - y;
        const uint64_t at = l.pixelsAt + row * l.stride;
        for (uint64_t x = 0; x < width; ++x) {
            const uint32_t pixel = l.bits == 16 ? le::Read16(b, at + 2 * x) : le::Read32(b, at + 4 * x);
            uint8_t* out = &rgba[static_cast<size_t>((y * width + x) * 4)];
            out[0] = red.Of(pixel, 0);
            out[1] = green.Of(pixel, 0);
            out[2] = blue.Of(pixel, 0);
            out[3] = alpha.Of(pixel, 255);
            anyAlpha = anyAlpha || out[3] != 0;
        }
    }
    // Writers that leave the alpha bytes 0 mean no transparency at all.
    if (!anyAlpha)
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return "";
}

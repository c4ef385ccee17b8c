// The packer's picture check on hand-made BMPs, one field wrong at a time:
// every header form and coding, bad sizes, pixel colours outside the table
// and oversized tables. What is accepted must show its real pixels in the
// runtime's own loader; what is refused must say why in plain words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Dib.h"
#include "Formats.h"
#include "PictureImport.h"

namespace {

// Appends the low bytes of value, least significant first, the order BMP fields use: Put(b, 40, 4)
// adds 28 00 00 00. Higher bytes are dropped, which lets the 12-byte header take its sizes through
// the same call with 2 bytes. At most 4 bytes can be asked for, as value has 32 bits.
void Put(std::string& b, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) b += static_cast<char>(value >> (8 * i) & 0xFF);
}

// The test picture: 4 x 3 pixels; at 8 bits or fewer pixel (x, y), y from
// the top, has colour (x + 2y) % n of a table of n colours.
constexpr int kWidth = 4, kHeight = 3;
// Index 0 gives 0x0AC800 and index 1 gives 0x1EC10D. The green byte moves by 7, an odd step, so no
// two of the indexes 0 to 255 share a colour and a wrong index shows as a wrong colour.
uint32_t TableColour(uint32_t i) {  // 0xRRGGBB
    return ((10 + i * 20) & 0xFF) << 16 | ((200 - i * 7) & 0xFF) << 8 | ((i * 13) & 0xFF);
}
// In the test picture red alone tells the columns apart (0, 60, 120, 180) and green alone the rows
// (5, 95, 185), so mirrored, flipped or channel-swapped pixels cannot pass for the right ones.
uint32_t TrueColour(int x, int y) {
    const uint32_t red = (x * 60) & 0xFF, green = (y * 90 + 5) & 0xFF, blue = (x * 7 + y * 30) & 0xFF;
    return red << 16 | green << 8 | blue;
}
// The largest sum in the 4 x 3 picture is 3 + 2 * 2 = 7, so tables of 16 and 256 give the same
// indexes, while a table of 5 wraps: pixel (3, 2) gets 7 % 5 = 2. n must not be 0.
uint32_t IndexAt(int x, int y, uint32_t n) { return static_cast<uint32_t>(x + 2 * y) % n; }

// The defaults describe a valid picture with a 40-byte header, 8 bits and a full table, so a case
// sets just the fields it wants different. Nothing is checked here, and fields may contradict each
// other on purpose: clrUsed is what the header claims, tableEntries is what the file really holds.
// Rows and File read the fields when called, so later changes do not reach a string already built.
struct Bmp {
    uint32_t infoSize = 40;
    int32_t width = kWidth, height = kHeight;
    uint32_t planes = 1, bits = 8, compression = 0;
    int64_t sizeImage = -1;  // -1: the pixel bytes' length
    uint32_t clrUsed = 0;
    uint32_t tableEntries = 0;  // written to the file; 0 with bits <= 8: the full table
    int64_t offBits = -1;       // -1: straight after the table
    std::string pixels;         // empty: the test picture's rows
    std::string extra;          // bytes after the header (bit masks), before the table

    uint32_t Entries() const { return tableEntries ? tableEntries : bits <= 8 ? 1u << bits : 0; }
    // Rows are padded to whole 4-byte units: 4 pixels at 24 bits are 96 bits, or 12 bytes, and 4
    // pixels at 1 bit still take 4 bytes.
    uint32_t Stride() const { return (static_cast<uint32_t>(width) * bits + 31) / 32 * 4; }
    // Paints the test picture in file order for the current size and depth. Depths up to 8 must
    // divide 8, or the shift that places an index would go below 0; cases with other depths, or
    // with a width below 1, supply their own pixels. At 16 and 32 bits the rows stay zero.
    std::string Rows() const {
        std::string rows;
        const int count = height < 0 ? -height : height;
        for (int r = 0; r < count; ++r) {
            const int y = height < 0 ? r : count - 1 - r;  // y counted from the top
            std::string row(Stride(), '\0');
            for (int x = 0; x < width; ++x) {
                if (bits == 24) {
                    const uint32_t c = TrueColour(x, y);
                    row[3 * x] = static_cast<char>(c & 0xFF);
                    row[3 * x + 1] = static_cast<char>(c >> 8 & 0xFF);
                    row[3 * x + 2] = static_cast<char>(c >> 16);
                } else if (bits <= 8) {
                    // Indexes wrap at the table's real length, or at what the depth can hold if
                    // that is less, so a short table alone never produces a colour outside it.
                    const uint32_t index = IndexAt(x, y, Entries() < (1u << bits) ? Entries() : 1u << bits);
                    const uint32_t bit = static_cast<uint32_t>(x) * bits;
                    // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4
                    // and x = 1 by 0, sharing byte 0; at 1 bit, x = 3 shifts by 4 and sets 0x10.
                    row[bit / 8] = static_cast<char>(row[bit / 8] | index << (8 - bits - bit % 8));
                }
            }
            rows += row;
        }
        return rows;
    }
    // Joins the 14-byte file header, the info header, the extra bytes, the colour table and the
    // pixels. The info part is built first because the pixel offset and the file size depend on
    // its length: by default the pixels start at 14 + 40 + 1024 = 1078 and the file has 1090
    // bytes. Empty pixels mean the test picture, so a file without pixels has to be cut
    // afterwards.
    std::string File() const {
        const std::string data = pixels.empty() ? Rows() : pixels;
        std::string info;
        if (infoSize == 12) {
            Put(info, 12, 4);
            Put(info, static_cast<uint32_t>(width), 2);
            Put(info, static_cast<uint32_t>(height), 2);
            Put(info, planes, 2);
            Put(info, bits, 2);
        } else {
            Put(info, infoSize, 4);
            Put(info, static_cast<uint32_t>(width), 4);
            Put(info, static_cast<uint32_t>(height), 4);
            Put(info, planes, 2);
            Put(info, bits, 2);
            Put(info, compression, 4);
            Put(info, sizeImage < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(sizeImage), 4);
            Put(info, 2835, 4);
            Put(info, 2835, 4);
            Put(info, clrUsed, 4);
            Put(info, 0, 4);
            // The 40 bytes written so far are cut or zero-filled to the size wanted. A 16-byte
            // header keeps its size, width, height, planes and bits; the longer ones get zeros in
            // their additional fields.
            info.resize(infoSize, '\0');
        }
        info += extra;
        for (uint32_t i = 0; i < Entries(); ++i) {
            const uint32_t c = TableColour(i);
            // Least significant byte first turns 0xRRGGBB into the blue, green, red order of the
            // file. Entries after a 12-byte header have no fourth byte, which makes a full 8-bit
            // table 768 bytes instead of 1024.
            Put(info, c & 0xFFFFFF, infoSize == 12 ? 3 : 4);  // blue, green, red (, 0)
        }
        std::string file = "BM";
        const uint32_t at = offBits < 0 ? static_cast<uint32_t>(14 + info.size()) : static_cast<uint32_t>(offBits);
        Put(file, static_cast<uint32_t>(14 + info.size() + data.size()), 4);
        Put(file, 0, 4);
        Put(file, at, 4);
        return file + info + data;
    }
};

// The picture as the runtime's loader gives it, 0xRRGGBB top row first; empty when refused.
std::vector<uint32_t> RuntimeColours(const std::string& bmp) {
    // An empty result marks a refusal by either loader step. Each accepted case expects at least
    // one colour, so a refusal cannot compare equal to it. DibFree runs on both paths, on a
    // structure that started out zeroed.
    std::vector<uint32_t> colours;
    cDib dib{};
    int code = DibLoadFileFromBytes(&dib, bmp.data(), bmp.size(), nullptr);
    if (code == DIBERR_NONE) code = DibDecompress(&dib);
    if (code == DIBERR_NONE) {
        const uint32_t bits = dib.header.biBitCount;
        // The loaded rows lie bottom-up, so counting y down from the last one yields the top row
        // first, the order in which Indexed and True list their colours.
        for (int y = dib.header.biHeight - 1; y >= 0; --y) {
            const uint8_t* row = dib.bits + static_cast<size_t>(y) * dib.stride;
            for (int x = 0; x < dib.header.biWidth; ++x) {
                if (bits == 24) {
                    colours.push_back(static_cast<uint32_t>(row[3 * x + 2] << 16 | row[3 * x + 1] << 8 | row[3 * x]));
                    continue;
                }
                const uint32_t bit = static_cast<uint32_t>(x) * bits;
                // Undoes the packing done in Bmp::Rows: the shift brings the pixel's bits to the
                // bottom and the mask removes its left-hand neighbours. At 4 bits, x = 0 of byte
                // 0x45 reads entry 4 and x = 1 reads entry 5.
                const RGBQUAD& c = dib.fileColors[row[bit / 8] >> (8 - bits - bit % 8) & ((1u << bits) - 1)];
                colours.push_back(static_cast<uint32_t>(c.rgbRed << 16 | c.rgbGreen << 8 | c.rgbBlue));
            }
        }
    }
    DibFree(&dib);
    return colours;
}

// The expected picture is computed from the formula and not from Bmp::Rows, so it does not depend
// on row order or packing. n must equal the number of colours the case's pixels wrap at.
std::vector<uint32_t> Indexed(uint32_t n) {
    std::vector<uint32_t> colours;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) colours.push_back(TableColour(IndexAt(x, y, n)));
    return colours;
}
std::vector<uint32_t> True() {
    std::vector<uint32_t> colours;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) colours.push_back(TrueColour(x, y));
    return colours;
}

// Starts at the highest byte and shifts down to the lowest. The cast to uint8_t keeps bytes of
// 0x80 and above from being sign-extended over the others. Four bytes must exist from at onwards.
uint32_t Le32(const std::string& b, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(b[at + i]);
    return value;
}

// Run-length data of the test picture at 8 bits (or 4), bottom row first.
std::string Rle(bool four, uint32_t n) {
    // Each pixel becomes a run of length 1, a row ends with 00 00 and the picture with 00 01. That
    // makes 3 * (4 * 2 + 2) + 2 = 32 bytes. The lengths given to std::string are needed because
    // the codes contain zero bytes, at which a plain literal would end.
    std::string s;
    for (int y = kHeight - 1; y >= 0; --y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t index = IndexAt(x, y, n);
            s += '\x01';
            // An RLE4 run alternates between the two halves of its byte, so the index is put in
            // both: index 5 becomes 0x55.
            s += static_cast<char>(four ? index << 4 | index : index);
        }
        s += std::string("\0\0", 2);
    }
    return s + std::string("\0\x01", 2);
}

// Kept means the same bytes come back without a note. Rewritten and Converted both mean changed
// bytes with a note, and the test checks them alike. Refused means no bytes and a problem text.
enum Outcome { Kept, Rewritten, Converted, Refused };

struct Case {
    const char* what;
    std::string file;
    Outcome outcome;
    const char* words;               // in the problem or the note
    std::vector<uint32_t> colours;   // what the runtime shows of an accepted picture
    const char* notWords = nullptr;  // words that would mislead
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    auto add = [&](const char* what, const Bmp& b, Outcome o, const char* words, std::vector<uint32_t> colours = {},
                   const char* notWords = nullptr) {
        cases.push_back({what, b.File(), o, words, colours, notWords});
    };
    Bmp b;

    // Header forms.
    add("40-byte header, 8 bits", Bmp{}, Kept, nullptr, Indexed(256));
    b = Bmp{};
    b.infoSize = 12;
    add("OS/2 12-byte header, 8 bits", b, Rewritten, "OS/2 header", Indexed(256));
    b.bits = 4;
    b.tableEntries = 5;
    add("OS/2 12-byte header, 4 bits, a table of 5", b, Rewritten, "OS/2 header", Indexed(5));
    b = Bmp{};
    b.infoSize = 12;
    b.offBits = 14 + 12;
    add("OS/2 12-byte header, pixel offset at the colour table", b, Rewritten,
        "pixel offset pointed at its colour table", Indexed(256));
    b.pixels = b.Rows();
    b.tableEntries = 1;  // not a full table: 3 bytes of it, then the pixels
    {
        Bmp none = b;
        std::string f = none.File();
        f.erase(26, 3);
        cases.push_back({"OS/2 12-byte header, 8 bits, no colour table", f, Refused, "without a colour table", {}});
    }
    b = Bmp{};
    b.infoSize = 16;
    b.bits = 24;
    add("OS/2 2.x 16-byte header, 24 bits", b, Rewritten, "OS/2 2.x header", True());
    b = Bmp{};
    b.infoSize = 64;
    add("OS/2 2.x 64-byte header, 8 bits", b, Rewritten, "OS/2 2.x header", Indexed(256));
    b = Bmp{};
    b.infoSize = 108;
    b.bits = 24;
    add("V4 header, 24 bits", b, Rewritten, "V4 header", True());
    b.infoSize = 52;
    add("52-byte header", b, Rewritten, "larger header", True());
    b.infoSize = 200;
    add("header of 200 bytes", b, Refused, "unknown size 200");
    add("header cut short", Bmp{}, Refused, "cut short in its headers");
    cases.back().file.resize(40);

    // Codings, named as the header form defines them.
    b = Bmp{};
    b.compression = 3;
    add("bit fields at 8 bits", b, Refused, "bit fields at 8 bits per pixel is not a valid BMP");
    b.infoSize = 64;
    add("OS/2 2.x compression 3", b, Refused, "Huffman 1D", {}, "bit fields");
    b.compression = 4;
    b.bits = 24;
    add("OS/2 2.x compression 4", b, Refused, "RLE24", {}, "JPEG");
    b = Bmp{};
    b.compression = 4;
    b.sizeImage = 0;
    add("embedded JPEG of size 0", b, Refused, "embedded JPEG whose image size field is 0");
    b.sizeImage = -1;
    add("embedded JPEG that is none", b, Refused, "what it holds is no JPEG file");
    b.compression = 5;
    add("embedded PNG that is none", b, Refused, "embedded PNG, but what it holds is no PNG file");
    b.compression = 11;
    add("CMYK", b, Refused, "CMYK colours cannot be read");
    b.compression = 9;
    add("compression 9", b, Refused, "unknown compression 9");
    b.compression = 1;
    b.bits = 4;
    add("RLE8 at 4 bits", b, Refused, "RLE8 must have 8 bits per pixel, not 4");
    b = Bmp{};
    b.bits = 4;
    b.compression = 2;
    b.height = -kHeight;
    b.pixels = Rle(true, 16);
    add("RLE4 top-down", b, Refused, "cannot store its rows top-down");

    // Run-length data and its image size.
    b = Bmp{};
    b.compression = 1;
    b.pixels = Rle(false, 256);
    add("RLE8", b, Kept, nullptr, Indexed(256));
    Bmp rle4 = b;
    rle4.bits = 4;
    rle4.compression = 2;
    rle4.pixels = Rle(true, 16);
    add("RLE4", rle4, Kept, nullptr, Indexed(16));
    b.sizeImage = 0;
    add("RLE8 with image size 0", b, Rewritten, "image size field said 0 bytes", Indexed(256));
    b.sizeImage = 0x0FFFFFFF;
    add("RLE8 with image size 256 MB", b, Rewritten, "image size field said 268435455 bytes", Indexed(256));
    b.sizeImage = 0x80000000;
    add("RLE8 with image size 2 GB", b, Rewritten, "image size field said 2147483648 bytes", Indexed(256));
    b.sizeImage = -1;
    b.pixels = Rle(false, 256).substr(0, 10);
    add("RLE8 without its end code", b, Refused, "ends without its end-of-picture code");
    b.pixels = std::string("\0\x02\x00\x05\x02\x07\0\x01", 8);
    add("RLE8 painting above the top row", b, Refused, "paints above the top row");
    b.pixels = Rle(false, 256);
    b.pixels[1] = 7;
    b.clrUsed = b.tableEntries = 3;
    add("RLE8 colour outside a table of 3", b, Refused, "row 3 uses colour 7, but the colour table has only 3 colours");

    // Sizes.
    b = Bmp{};
    b.bits = 24;
    b.sizeImage = 20;
    add("24 bits, image size smaller than the pixels", b, Rewritten,
        "image size field said 20 bytes, its pixels take 36", True());
    b.height = 4;
    b.sizeImage = 0x0FFFFFFF;
    {
        std::vector<uint32_t> four = True();
        for (int x = 0; x < kWidth; ++x) four.push_back(TrueColour(x, 3));
        add("4 x 4 at 24 bits, image size 256 MB", b, Rewritten, "image size field said 268435455 bytes", four);
    }
    b = Bmp{};
    b.bits = 24;
    b.sizeImage = 0;
    add("24 bits, image size 0", b, Kept, nullptr, True());
    b.sizeImage = -1;
    add("24 bits, pixels cut short", b, Refused, "cut short in its pixels (30 of 36 bytes)");
    cases.back().file.resize(cases.back().file.size() - 6);
    b.width = 0;
    b.pixels = std::string(36, '\0');
    add("width 0", b, Refused, "0 x 3 pixels; width and height must be at least 1");
    b.width = -4;
    add("width -4", b, Refused, "-4 x 3 pixels");
    b.width = 40000;
    add("width 40000", b, Refused, "40000 x 3 pixels");
    b.width = 22000;
    b.height = 1;
    b.pixels.clear();
    add("24 bits, 22000 wide", b, Refused, "22000 x 1 pixels is wider than the packer takes: at most 16384 pixels");
    b = Bmp{};
    b.planes = 2;
    add("2 planes", b, Refused, "2 colour planes (a BMP has 1)");
    b = Bmp{};
    b.bits = 2;
    add("2 bits per pixel", b, Refused, "2 bits per pixel cannot be read");
    b.bits = 7;
    b.pixels = std::string(12, '\0');
    add("7 bits per pixel", b, Refused, "it says 7 bits per pixel");
    b = Bmp{};
    b.offBits = 100000;
    add("pixel offset past the end", b, Refused, "pixel offset 100000 lies outside the file");
    b.offBits = 54 + 16;
    add("pixel offset inside the table", b, Refused, "pixels overlap its colour table");

    // Colours outside the table.
    b = Bmp{};
    b.clrUsed = b.tableEntries = 3;
    b.pixels = b.Rows();
    b.pixels[4 * 2 + 1] = 5;  // second pixel of the top row (rows are 4 bytes, bottom-up)
    add("8 bits, colour 5 of a table of 3", b, Refused,
        "pixel at column 2 of row 1 uses colour 5, but the colour table has only 3 colours");
    b = Bmp{};
    b.bits = 1;
    b.clrUsed = b.tableEntries = 1;
    b.pixels = b.Rows();
    b.pixels[0] = static_cast<char>(0x10);  // fourth pixel of the bottom row is 1
    add("1 bit, colour 1 of a table of 1", b, Refused,
        "column 4 of row 3 uses colour 1, but the colour table has only 1 colour");

    // Colour tables longer than the depth uses.
    b = Bmp{};
    b.clrUsed = b.tableEntries = 300;
    b.pixels = Bmp{}.Rows();
    add("8 bits, a table of 300", b, Rewritten, "colour table of 300 entries is cut to the 256", Indexed(256));
    b = Bmp{};
    b.bits = 4;
    b.clrUsed = b.tableEntries = 40;
    {
        Bmp four;
        four.bits = 4;
        b.pixels = four.Rows();
    }
    add("4 bits, a table of 40", b, Rewritten, "cut to the 16 that 4 bits per pixel can use", Indexed(16));
    b = Bmp{};
    b.bits = 24;
    b.clrUsed = b.tableEntries = 300;
    add("24 bits, a table of 300", b, Rewritten, "unused at 24 bits per pixel, is dropped", True());
    b.clrUsed = b.tableEntries = 16;
    add("24 bits, a table of 16", b, Kept, nullptr, True());
    b = Bmp{};
    b.clrUsed = 100000;  // the file holds 256 entries of it
    add("8 bits, a table said to hold 100000", b, Rewritten, "colour table of 100000 entries is cut", Indexed(256));

    // Depths only a full decoder reads.
    b = Bmp{};
    b.bits = 16;
    b.pixels.clear();
    for (int r = 0; r < kHeight; ++r) {
        // red 31, green 16, blue 0 in RGB555, then black: 4 pixels, 8 bytes a row
        for (int x = 0; x < kWidth; ++x) Put(b.pixels, x % 2 == 0 ? (31u << 10 | 16u << 5) : 0u, 2);
    }
    {
        std::vector<uint32_t> colours;
        for (int i = 0; i < kWidth * kHeight; ++i) colours.push_back(i % 2 == 0 ? 0xFF8400 : 0);
        add("16 bits", b, Converted, "BMP of 16 bits per pixel, which the screen saver cannot show", colours);
    }
    b.pixels.resize(b.pixels.size() - 2);
    add("16 bits, cut short", b, Refused, "cut short in its pixels");
    b = Bmp{};
    b.bits = 32;
    b.infoSize = 108;
    b.compression = 3;
    b.pixels.clear();
    for (int i = 0; i < kWidth * kHeight; ++i)
        Put(b.pixels, i % 3 == 0 ? 0x00FF0000u : 0xFF0000FFu, 4);  // clear red, blue
    {
        std::string f = b.File();
        const size_t masks = 14 + 40;
        const uint32_t values[] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k) f[masks + 4 * i + k] = static_cast<char>(values[i] >> (8 * k));
        std::vector<uint32_t> colours;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                colours.push_back(((kHeight - 1 - y) * kWidth + x) % 3 == 0 ? 0xF0F0F0 : 0x0000FF);
        cases.push_back({"32 bits with alpha, V4 header", f, Converted,
                         "transparent pixels are laid on the dialog's grey", colours});
    }
    return cases;
}

TEST(PictureCheckTest, EveryBmpIsShownWithItsRealPixelsOrRefusedWithAReason) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        const ImportedPicture imported = ImportPicture(c.file, std::nullopt);
        const std::string said =
            imported.ok ? (imported.notes.empty() ? "" : imported.notes.front()) : imported.problem;
        if (c.outcome == Refused) {
            EXPECT_FALSE(imported.ok) << said;
            EXPECT_TRUE(imported.bytes.empty());
        } else {
            EXPECT_TRUE(imported.ok) << said;
            if (!imported.ok) continue;
            EXPECT_EQ(c.outcome == Kept, imported.bytes == c.file) << said;
            EXPECT_EQ(c.outcome == Kept, imported.notes.empty()) << said;
            EXPECT_EQ(c.colours, RuntimeColours(imported.bytes)) << said;
            EXPECT_EQ(40u, Le32(imported.bytes, 14));
            EXPECT_EQ(imported.bytes.size(), Le32(imported.bytes, 2));
        }
        if (c.words) {
            EXPECT_NE(std::string::npos, said.find(c.words)) << said;
        }
        if (c.notWords) {
            EXPECT_EQ(std::string::npos, said.find(c.notWords)) << said;
        }
        // Words for a user, not the loader's numbers.
        EXPECT_EQ(std::string::npos, said.find("code ")) << said;
        EXPECT_EQ(std::string::npos, said.find('\n')) << said;
        if (std::getenv("SCRKIT_SHOW_PICTURE_MESSAGES")) std::printf("%-55s %s\n", c.what, said.c_str());
    }
}

}  // namespace

namespace {

TEST(PictureImportTest, FitSizesKeepTheAspectRatioAndNeverGrow) {
    const struct {
        uint32_t width, height, fitWidth, fitHeight, expectedWidth, expectedHeight;
    } rows[] = {
        {1920, 1080, 640, 480, 640, 360},                                   // width decides
        {1080, 1920, 640, 480, 270, 480},                                   // height decides
        {1000, 600, 500, 400, 500, 300},  {301, 187, 1000, 100, 161, 100},  // 160.96 rounds up
        {300, 200, 300, 200, 300, 200},                                     // fits already
        {100, 50, 640, 480, 100, 50},                                       // smaller: never scaled up
        {30000, 1, 640, 480, 640, 1},                                       // a side never becomes 0
        {1, 30000, 640, 480, 1, 480},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << "x" << row.height << " in " << row.fitWidth << "x"
                                        << row.fitHeight);
        const PictureFit size = FittedSize(row.width, row.height, PictureFit{row.fitWidth, row.fitHeight});
        EXPECT_EQ(row.expectedWidth, size.width);
        EXPECT_EQ(row.expectedHeight, size.height);
    }
}

TEST(PictureImportTest, FitIsWidthByHeight) {
    const struct {
        const char* text;
        bool ok;
        uint32_t width, height;
    } rows[] = {
        {"640x480", true, 640, 480},
        {"1X1", true, 1, 1},
        {"16384x16384", true, 16384, 16384},
        {"0x480", false, 0, 0},
        {"640x", false, 0, 0},
        {"x480", false, 0, 0},
        {"640", false, 0, 0},
        {"640x480x2", false, 0, 0},
        {"-640x480", false, 0, 0},
        {"16385x10", false, 0, 0},
        {"99999999999x1", false, 0, 0},
        {" 640x480", false, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        PictureFit fit{7, 7};
        EXPECT_EQ(row.ok, ParsePictureFit(row.text, fit));
        EXPECT_EQ(row.ok ? row.width : 7u, fit.width);
        EXPECT_EQ(row.ok ? row.height : 7u, fit.height);
    }
}

RgbPicture Grey(uint32_t width, uint32_t height, const std::vector<uint8_t>& values) {
    RgbPicture p;
    p.width = width;
    p.height = height;
    for (uint8_t v : values) p.rgb.insert(p.rgb.end(), {v, v, v});
    return p;
}

std::vector<uint8_t> Reds(const RgbPicture& p) {
    std::vector<uint8_t> reds;
    for (size_t i = 0; i < p.rgb.size(); i += 3) reds.push_back(p.rgb[i]);
    return reds;
}

// Each new pixel is the mean of the area it covers; picking one pixel, as
// nearest-neighbour scaling does, would keep the extremes.
TEST(PictureImportTest, ScalingDownAveragesTheAreaEachPixelCovers) {
    // 2 x 2 blocks into one pixel each.
    EXPECT_EQ((std::vector<uint8_t>{100, 52}), Reds(ScaleDown(Grey(4, 2, {0, 200, 8, 0, 100, 100, 100, 100}), 2, 1)));
    // Three pixels into two: each takes one whole pixel and half the middle one.
    EXPECT_EQ((std::vector<uint8_t>{30, 130}), Reds(ScaleDown(Grey(3, 1, {0, 90, 150}), 2, 1)));
    // One column of five rows into two rows of two and a half.
    EXPECT_EQ((std::vector<uint8_t>{20, 80}), Reds(ScaleDown(Grey(1, 5, {0, 0, 100, 100, 50}), 1, 2)));
    // Colour channels stay apart.
    RgbPicture two;
    two.width = 2;
    two.height = 1;
    // Green averages to 127.5 and is expected as 128, so halves round up; red is (255 + 1) / 2 =
    // 128 and blue 15.
    two.rgb = {255, 0, 10, 1, 255, 20};
    EXPECT_EQ((std::vector<uint8_t>{128, 128, 15}), ScaleDown(two, 1, 1).rgb);
}

TEST(PictureImportTest, AtMost256ColoursGiveAnExactTableElse24Bits) {
    for (uint32_t colours : {1u, 2u, 255u, 256u, 257u, 1000u}) {
        SCOPED_TRACE(colours);
        RgbPicture p;
        p.width = 37;  // rows padded at both depths
        // Rounds up to enough rows for every colour and adds one more: 257 colours give 8 rows, or
        // 296 pixels, so each colour occurs at least once.
        p.height = (colours + 36) / 37 + 1;
        for (uint32_t i = 0; i < p.width * p.height; ++i) {
            const uint32_t c = i % colours;
            p.rgb.insert(p.rgb.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), 77});
        }
        const std::string bmp = EncodeBmp(p);
        const bool indexed = colours <= 256;
        // The bit count is a 2-byte field at offset 28, and the mask removes the compression field
        // read along with it. Offset 46 is the number of colours used.
        EXPECT_EQ(indexed ? 8u : 24u, Le32(bmp, 28) & 0xFFFF);
        EXPECT_EQ(indexed ? colours : 0u, Le32(bmp, 46));
        EXPECT_EQ(bmp.size(), Le32(bmp, 2));
        std::vector<uint32_t> expected;
        for (size_t i = 0; i < p.rgb.size(); i += 3)
            expected.push_back(static_cast<uint32_t>(p.rgb[i] << 16 | p.rgb[i + 1] << 8 | p.rgb[i + 2]));
        EXPECT_EQ(expected, RuntimeColours(bmp));
    }
}

}  // namespace

namespace {

// Rows kept top-down or bottom-up come out the right way up when scaled.
TEST(PictureImportTest, FittingABmpKeepsItsTopAtTheTop) {
    for (int32_t height : {4, -4}) {
        SCOPED_TRACE(height);
        Bmp b;
        b.bits = 24;
        b.width = 2;
        b.height = height;
        const std::string white = std::string(6, '\xFF') + std::string(2, '\0'), black(8, '\0');
        // Both files show the same picture, white above black; only the order of rows in the file
        // differs. Each new pixel covers a 2 x 2 block of one colour, so the averages stay pure
        // and a flipped result would read black, white.
        b.pixels = height < 0 ? white + white + black + black : black + black + white + white;
        const ImportedPicture fitted = ImportPicture(b.File(), PictureFit{1, 2});
        ASSERT_TRUE(fitted.ok) << fitted.problem;
        EXPECT_EQ((std::vector<uint32_t>{0xFFFFFF, 0}), RuntimeColours(fitted.bytes));
        EXPECT_NE(std::string::npos, fitted.notes.back().find("scaled down from 2 x 4 pixels to 1 x 2 pixels"));
    }
}

TEST(PictureImportTest, ABmpOver640x480IsKeptWithAWarning) {
    Bmp b;
    b.width = 700;
    b.height = 1;
    const ImportedPicture wide = ImportPicture(b.File(), std::nullopt);
    ASSERT_TRUE(wide.ok) << wide.problem;
    EXPECT_EQ(b.File(), wide.bytes);
    ASSERT_EQ(1u, wide.notes.size());
    EXPECT_NE(std::string::npos, wide.notes[0].find("700 x 1 pixels")) << wide.notes[0];
    EXPECT_NE(std::string::npos, wide.notes[0].find("--picture-fit 640x480")) << wide.notes[0];
    // Exactly 640 x 480 is still within the limit and gives no note.
    b.width = 640;
    b.height = 480;
    EXPECT_TRUE(ImportPicture(b.File(), std::nullopt).notes.empty());
}

}  // namespace

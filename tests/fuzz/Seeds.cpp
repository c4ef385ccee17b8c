// Small valid and broken inputs for each target, made here rather than
// committed: pictures of every depth and coding, trailers with and without
// their texts terminated, packages whole and with offsets that do not fit.
#include <cstring>

#include "FuzzTargets.h"
#include "TestBmp.h"
#include "Trailer.h"

namespace {

// Builds the fuzz inputs in memory as named byte strings, one list for each target. The helpers
// assemble whole BMP, PNG, GIF and TGA files, program stubs and encoded trailers; the list makers
// then change a field or cut the bytes to get the odd and broken variants. ImportSeeds starts from
// PictureSeeds' list, so a picture added there reaches the import target as well. Names must
// differ within a list, because each becomes a file name and a later file replaces an earlier one.
std::string Str(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<uint8_t> Ramp(size_t n, unsigned step) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * step);
    return v;
}

TestBmp Plain(uint16_t bits, int32_t width, int32_t height) {
    TestBmp b;
    b.bitCount = bits;
    b.width = width;
    b.height = height;
    // The size comes from the absolute height, as a negative one only marks top-down rows. Step 7
    // is odd, so the ramp runs through all 256 byte values before it repeats.
    b.pixels = Ramp(DibRowStride(width, bits) * static_cast<uint64_t>(height < 0 ? -height : height), 7);
    return b;
}

std::string Trailer(const PackageTrailer& t) {
    uint8_t bytes[kTrailerSize];
    EncodeTrailer(t, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), kTrailerSize);
}

PackageTrailer Sample() {
    PackageTrailer t;
    std::memcpy(t.magic, kTrailerMagic, sizeof t.magic);
    t.settingsFlags = RunPreview | TwoWaySound;
    t.interactiveFlags = OnKey;
    std::strcpy(t.appName, "Waves");
    t.keys[0] = 27;
    t.keys[1] = 'A';
    t.executeKey = 112;
    std::strcpy(t.executeCommand, "notepad.exe readme.txt");
    return t;
}

// Needs a size of at least 0x86 bytes, the end of the last write. The field at 0x3C points to the
// PE signature at 0x80, and 4C 01 after it is the i386 machine type 0x014C.
std::string MinimalPe(size_t size) {
    std::string b(size, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    b[0x3C] = static_cast<char>(0x80);
    std::memcpy(&b[0x80], "PE\0\0", 4);
    b[0x84] = 0x4C;
    b[0x85] = 0x01;
    return b;
}

void Put32(std::string& b, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// As a signing tool leaves a file made of MinimalPe and more: an optional
// header with 16 directories, zeros to a multiple of 8, a certificate table
// named by the Security entry.
std::string Signed(std::string file) {
    constexpr size_t optional = 0x98;
    file[0x80 + 20] = static_cast<char>(224);
    file[optional] = 0x0B;
    file[optional + 1] = 0x01;
    file[optional + 92] = 16;
    file.append((8 - file.size() % 8) % 8, '\0');
    const size_t table = 64;
    Put32(file, optional + 128, static_cast<uint32_t>(file.size()));
    Put32(file, optional + 132, table);
    std::string certificate(table, '\x30');
    Put32(certificate, 0, table);
    return file + certificate;
}

}  // namespace

std::vector<Seed> PictureSeeds() {
    std::vector<Seed> seeds;
    seeds.emplace_back("rgb1.bmp", Str(Plain(1, 9, 3).File()));
    seeds.emplace_back("rgb4.bmp", Str(Plain(4, 5, 4).File()));
    seeds.emplace_back("rgb8.bmp", Str(Plain(8, 6, 3).File()));
    seeds.emplace_back("rgb24.bmp", Str(Plain(24, 7, 5).File()));
    seeds.emplace_back("topdown8.bmp", Str(Plain(8, 3, -4).File()));
    TestBmp few = Plain(8, 4, 2);
    // The eight pixel bytes run 0, 7, 14 up to 49, so only the first is an index below 3.
    few.clrUsed = 3;
    seeds.emplace_back("clrused3.bmp", Str(few.File()));

    TestBmp rle8;
    rle8.bitCount = 8;
    rle8.compression = BI_RLE8;
    rle8.width = 6;
    rle8.height = 3;
    // a run, an absolute run, a delta, end of line, end of bitmap
    rle8.pixels = {3, 5, 0, 3, 1, 2, 3, 0, 0, 2, 1, 1, 2, 9, 0, 0, 0, 1};
    seeds.emplace_back("rle8.bmp", Str(rle8.File()));
    TestBmp rle4 = rle8;
    rle4.bitCount = 4;
    rle4.compression = BI_RLE4;
    // Five pixels alternating 1 and 2, then four literal pixels 3, 4, 5, 6, whose two bytes need
    // no padding; end of line, a delta one to the right, three pixels of 7, end of bitmap.
    rle4.pixels = {5, 0x12, 0, 4, 0x34, 0x56, 0, 0, 0, 2, 1, 0, 3, 0x77, 0, 1};
    seeds.emplace_back("rle4.bmp", Str(rle4.File()));

    TestBmp unended = rle8;
    unended.pixels = {3, 5, 0, 0, 2, 6};
    seeds.emplace_back("rle8-no-end.bmp", Str(unended.File()));
    std::string truncated = Str(Plain(24, 7, 5).File());
    // Seven 24-bit pixels pad to 24 bytes a row, 120 in all; the cut leaves four whole rows and 4
    // bytes of the fifth.
    seeds.emplace_back("truncated.bmp", truncated.substr(0, truncated.size() - 20));
    seeds.emplace_back("header-only.bmp", truncated.substr(0, 54));
    TestBmp wide = Plain(8, 2, 2);
    // Set after Plain has sized the pixels, so the file stays tiny. The claimed 70000 * 2 bytes
    // stay under the picture target's load limit, so the loader itself gets to judge the width.
    wide.width = 70000;
    wide.sizeImage = 4;
    seeds.emplace_back("too-wide.bmp", Str(wide.File()));
    TestBmp depth = Plain(8, 2, 2);
    depth.bitCount = 16;
    seeds.emplace_back("depth16.bmp", Str(depth.File()));
    seeds.emplace_back("not-bmp.bmp", "XM" + truncated.substr(2));
    return seeds;
}

std::vector<Seed> TrailerSeeds() {
    std::vector<Seed> seeds;
    const std::string sample = Trailer(Sample());
    // control word: full screen; sound once; run count 1; then user values
    const std::string settings = std::string("\x01\0\0\0\x01\0\0\0\x01\0\0\0", 12) + "&Speed=3\n&Colour=blue\nF5\n";
    seeds.emplace_back("sample", sample + settings);
    // Control word 0 selects preview mode, and the target turns the last word, 7, into run count
    // 8. The explicit length keeps the zero bytes.
    seeds.emplace_back("sample-preview", sample + std::string("\0\0\0\0\0\0\0\0\x07\0\0\0", 12));
    PackageTrailer full = Sample();
    // Filling the whole field leaves no terminator, so a reader must stop at the field's size.
    std::memset(full.appName, 'N', sizeof full.appName);
    std::memset(full.executeCommand, 'C', sizeof full.executeCommand);
    seeds.emplace_back("unterminated", Trailer(full) + settings + std::string(300, 'v') + "\n" + std::string(900, 'w'));
    PackageTrailer empty;
    seeds.emplace_back("no-magic", Trailer(empty));
    seeds.emplace_back("short", sample.substr(0, 100));
    return seeds;
}

std::vector<Seed> PackageSeeds() {
    std::vector<Seed> seeds;
    const std::string runtime = MinimalPe(600);
    const std::string picture = Str(Plain(24, 3, 2).File());
    const std::string program = MinimalPe(700);

    PackageTrailer t = Sample();
    t.pictureOffset = static_cast<uint32_t>(runtime.size());
    t.programOffset = static_cast<uint32_t>(runtime.size() + picture.size());
    t.programEnd = static_cast<uint32_t>(t.programOffset + program.size());
    seeds.emplace_back("whole.scr", runtime + picture + program + Trailer(t));

    PackageTrailer plain = t;
    plain.pictureOffset = 0;
    plain.programOffset = static_cast<uint32_t>(runtime.size());
    plain.programEnd = static_cast<uint32_t>(runtime.size() + program.size());
    seeds.emplace_back("no-picture.scr", runtime + program + Trailer(plain));

    PackageTrailer past = t;
    past.programEnd = 0xFFFFFFF0u;
    seeds.emplace_back("end-past-file.scr", runtime + picture + program + Trailer(past));
    PackageTrailer backwards = t;
    backwards.programEnd = 10;
    seeds.emplace_back("end-before-start.scr", runtime + picture + program + Trailer(backwards));
    PackageTrailer none = t;
    none.programOffset = none.programEnd = 0;
    seeds.emplace_back("no-program.scr", runtime + Trailer(none));
    PackageTrailer flags = t;
    flags.settingsFlags |= 0x100;
    seeds.emplace_back("unknown-flag.scr", runtime + picture + program + Trailer(flags));
    seeds.emplace_back("plain-program.exe", runtime);
    seeds.emplace_back("trailer-only.scr", Trailer(plain));
    seeds.emplace_back("signed.scr", Signed(runtime + picture + program + Trailer(t)));
    seeds.emplace_back("signed-runtime.scr", Signed(runtime));
    seeds.emplace_back("signed-then-added.scr", Signed(runtime + picture + program + Trailer(t)) + Trailer(t));
    return seeds;
}

namespace {

// Low byte first, as BMP, GIF, TGA and deflate lengths need: 0x1234 in two bytes becomes 34 12.
// Higher bytes of the value are dropped.
void Le(std::string& b, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) b += static_cast<char>(value >> (8 * i) & 0xFF);
}
void Be32(std::string& b, uint32_t value) {
    for (int i = 3; i >= 0; --i) b += static_cast<char>(value >> (8 * i) & 0xFF);
}

uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= static_cast<uint8_t>(c);
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch. The cast above keeps a negative char from
        // spreading its sign into the upper bits.
        for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// A PNG of 8-bit red, green, blue, alpha, its rows in one stored (not
// compressed) deflate block.
std::string Png(uint32_t width, uint32_t height, bool halfClear) {
    std::string raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw += '\0';  // no filter
        for (uint32_t x = 0; x < width; ++x)
            raw += {static_cast<char>(x * 40), static_cast<char>(y * 60), static_cast<char>(x * y * 9),
                    static_cast<char>(halfClear && x < width / 2 ? 0 : 255)};
    }
    std::string zlib = "\x78\x01";
    zlib += '\x01';
    // A stored block gives its length and then the complement in 16 bits each, so the rows may
    // take at most 65535 bytes. A 9 by 9 picture has 9 * (1 + 36) = 333, written 4D 01 B2 FE.
    Le(zlib, static_cast<uint32_t>(raw.size()), 2);
    Le(zlib, static_cast<uint32_t>(~raw.size() & 0xFFFF), 2);
    zlib += raw;
    // Adler-32 over the unpacked rows only, not the block header; unlike the block lengths it is
    // stored high byte first.
    uint32_t a = 1, b = 0;
    for (char c : raw) {
        a = (a + static_cast<uint8_t>(c)) % 65521;
        b = (b + a) % 65521;
    }
    Be32(zlib, b << 16 | a);
    // The length counts the data alone, but the CRC also covers the type: for IHDR that is 13
    // against 17 bytes.
    auto chunk = [](const char* type, const std::string& data) {
        std::string c;
        Be32(c, static_cast<uint32_t>(data.size()));
        std::string body = type + data;
        c += body;
        Be32(c, Crc32(body));
        return c;
    };
    std::string header;
    Be32(header, width);
    Be32(header, height);
    header += std::string("\x08\x06\0\0\0", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib) + chunk("IEND", "");
}

// A GIF of two colours whose codes are each preceded by a clear code, so
// that the code size stays at 3 bits.
std::string Gif(uint32_t width, uint32_t height) {
    std::string g = "GIF89a";
    Le(g, width, 2);
    Le(g, height, 2);
    g += std::string("\x80\0\0", 3);
    g += std::string("\x10\x20\x30\xF0\xE0\xD0", 6);
    g += '\x2C';
    Le(g, 0, 4);
    Le(g, width, 2);
    Le(g, height, 2);
    g += '\0';
    g += '\x02';  // minimum code size
    std::vector<uint32_t> codes;
    // With a minimum code size of 2, code 4 clears the table and 5 ends the data. At an even width
    // the colour index forms a checkerboard.
    for (uint32_t i = 0; i < width * height; ++i) codes.insert(codes.end(), {4, (i / width + i) % 2});
    codes.push_back(5);
    std::string data;
    uint32_t bits = 0, count = 0;
    for (uint32_t code : codes) {
        // Codes are packed from the low bit up: 4, 0, 4 make 0x104, which gives the byte 04 and
        // leaves one bit waiting.
        bits |= code << count;
        count += 3;
        while (count >= 8) {
            data += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    }
    if (count) data += static_cast<char>(bits);
    // Each sub-block has a one-byte length, hence at most 255 bytes; a zero length, added at the
    // end, closes the list.
    for (size_t at = 0; at < data.size(); at += 255) {
        const std::string block = data.substr(at, 255);
        g += static_cast<char>(block.size());
        g += block;
    }
    return g + std::string("\0\x3B", 2);
}

std::string Tga(uint32_t width, uint32_t height, bool rle) {
    std::string t;
    t += std::string("\0\0", 2);
    t += static_cast<char>(rle ? 10 : 2);
    Le(t, 0, 5);
    Le(t, 0, 4);
    Le(t, width, 2);
    Le(t, height, 2);
    t += '\x18';
    t += '\x20';  // top row first
    for (uint32_t i = 0; i < width * height; ++i) {
        if (rle) t += '\0';  // a raw packet of one pixel
        t += {static_cast<char>(i * 30), static_cast<char>(i * 7), static_cast<char>(200 - i)};
    }
    return t;
}

}  // namespace

std::vector<Seed> ImportSeeds() {
    std::vector<Seed> seeds = PictureSeeds();
    // The BMP forms the packer rewrites or decodes.
    TestBmp core = Plain(8, 5, 3);
    std::string os2 = Str(core.File());
    {
        // The 40-byte header becomes OS/2's 12 bytes, the table 3 bytes an entry.
        std::string b = "BM";
        std::string info;
        Le(info, 12, 4);
        Le(info, 5, 2);
        Le(info, 3, 2);
        Le(info, 1, 2);
        Le(info, 8, 2);
        std::string table;
        for (int i = 0; i < 256; ++i)
            table += {static_cast<char>(i), static_cast<char>(255 - i), static_cast<char>(i * 3)};
        const std::string pixels = os2.substr(os2.size() - 24);
        Le(b, static_cast<uint32_t>(14 + info.size() + table.size() + pixels.size()), 4);
        Le(b, 0, 4);
        Le(b, static_cast<uint32_t>(14 + info.size() + table.size()), 4);
        seeds.emplace_back("os2-8.bmp", b + info + table + pixels);
        std::string offAtTable = b + info + table + pixels;
        offAtTable[10] = 26;
        offAtTable[11] = 0;
        seeds.emplace_back("os2-offset-at-table.bmp", offAtTable);
    }
    TestBmp v5 = Plain(24, 3, 2);
    v5.headerSize = 124;
    std::string v5File = Str(v5.File());
    v5File.insert(54, std::string(124 - 40, '\0'));
    v5File[10] = static_cast<char>(14 + 124);
    seeds.emplace_back("v5-24.bmp", v5File);
    TestBmp small = Plain(24, 4, 4);
    small.sizeImage = 0x0FFFFFFF;
    seeds.emplace_back("size-256mb.bmp", Str(small.File()));
    small.sizeImage = 10;
    seeds.emplace_back("size-short.bmp", Str(small.File()));
    TestBmp many = Plain(4, 3, 2);
    many.clrUsed = 40;
    seeds.emplace_back("table-40-at-4.bmp", Str(many.File()));
    seeds.emplace_back("rgb16.bmp", Str(Plain(16, 3, 3).File()));
    seeds.emplace_back("rgb32.bmp", Str(Plain(32, 3, 2).File()));
    TestBmp fields = Plain(32, 2, 2);
    fields.compression = 3;
    fields.clrUsed = 3;  // the three masks stand where a table would
    fields.table = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0};
    seeds.emplace_back("bitfields32.bmp", Str(fields.File()));
    // Other formats.
    seeds.emplace_back("rgba.png", Png(5, 3, false));
    seeds.emplace_back("clear.png", Png(9, 9, true));
    seeds.emplace_back("two.gif", Gif(4, 3));
    // TGA is no longer read: both are refused with a reason.
    seeds.emplace_back("plain.tga", Tga(3, 2, false));
    seeds.emplace_back("rle.tga", Tga(3, 2, true));
    const std::string png = Png(5, 3, false);
    seeds.emplace_back("cut.png", png.substr(0, png.size() - 20));
    TestBmp embedded = Plain(8, 5, 3);
    embedded.bitCount = 0;
    embedded.compression = 5;
    embedded.clrUsed = 0;
    embedded.pixels.assign(png.begin(), png.end());
    seeds.emplace_back("embedded-png.bmp", Str(embedded.File()));
    return seeds;
}

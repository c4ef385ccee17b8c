// Small valid and broken inputs for each target, made here rather than
// committed: pictures of every depth and coding, trailers with and without
// their texts terminated, packages whole and with offsets that do not fit.
#include <cstring>

#include "FuzzTargets.h"
#include "TestBmp.h"
#include "Trailer.h"

namespace {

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

}  // namespace

std::vector<Seed> PictureSeeds() {
    std::vector<Seed> seeds;
    seeds.emplace_back("rgb1.bmp", Str(Plain(1, 9, 3).File()));
    seeds.emplace_back("rgb4.bmp", Str(Plain(4, 5, 4).File()));
    seeds.emplace_back("rgb8.bmp", Str(Plain(8, 6, 3).File()));
    seeds.emplace_back("rgb24.bmp", Str(Plain(24, 7, 5).File()));
    seeds.emplace_back("topdown8.bmp", Str(Plain(8, 3, -4).File()));
    TestBmp few = Plain(8, 4, 2);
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
    rle4.pixels = {5, 0x12, 0, 4, 0x34, 0x56, 0, 0, 0, 2, 1, 0, 3, 0x77, 0, 1};
    seeds.emplace_back("rle4.bmp", Str(rle4.File()));

    TestBmp unended = rle8;
    unended.pixels = {3, 5, 0, 0, 2, 6};
    seeds.emplace_back("rle8-no-end.bmp", Str(unended.File()));
    std::string truncated = Str(Plain(24, 7, 5).File());
    seeds.emplace_back("truncated.bmp", truncated.substr(0, truncated.size() - 20));
    seeds.emplace_back("header-only.bmp", truncated.substr(0, 54));
    TestBmp wide = Plain(8, 2, 2);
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
    seeds.emplace_back("sample-preview", sample + std::string("\0\0\0\0\0\0\0\0\x07\0\0\0", 12));
    PackageTrailer full = Sample();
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
    return seeds;
}

#include "PictureImport.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "Dib.h"
#include "Formats.h"
#include "LittleEndian.h"

namespace {

constexpr uint32_t kMaxSide = 32768;

std::string Num(uint64_t value) { return std::to_string(value); }
std::string Size(uint32_t width, uint32_t height) { return Num(width) + " x " + Num(height) + " pixels"; }

uint32_t At(const std::string& b, uint64_t i) { return static_cast<uint8_t>(b[static_cast<size_t>(i)]); }
uint32_t Be16(const std::string& b, uint64_t i) { return At(b, i) << 8 | At(b, i + 1); }


// The decoder's reason may quote bytes of the file (a PNG chunk's name):
// nothing but printable characters reaches the terminal.
std::string Reason() {
    std::string reason = stbi_failure_reason() ? stbi_failure_reason() : "unknown";
    for (char& c : reason)
        if (c < 0x20 || c > 0x7E) c = '?';
    return reason;
}

enum class Kind { Bmp, Png, Jpeg, Gif, Other };

// Where the start-of-image marker ends: the decoder takes fill bytes 0xFF
// before it, so such a file is a JPEG to it whatever else it may be.
// 0 when the file does not start with one.
uint64_t JpegStart(const std::string& b) {
    uint64_t pos = 0;
    while (pos < b.size() && At(b, pos) == 0xFF) ++pos;
    return pos > 0 && pos < b.size() && At(b, pos) == 0xD8 ? pos + 1 : 0;
}

Kind KindOf(const std::string& b) {
    if (b.compare(0, 2, "BM") == 0) return Kind::Bmp;
    if (b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return Kind::Png;
    if (JpegStart(b)) return Kind::Jpeg;
    if (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0) return Kind::Gif;
    return Kind::Other;  // TGA has no signature: the decoder tells
}

const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::Bmp: return "BMP";
    case Kind::Png: return "PNG";
    case Kind::Jpeg: return "JPEG";
    case Kind::Gif: return "GIF";
    default: return "TGA";
    }
}

// The decoder reads missing bytes as zeros without a word for JPEG, GIF and
// TGA: a file cut short is found here instead. Empty when complete.
//
// Its Huffman tables are checked here too: the decoder builds each table in
// room for 256 codes and trusts the counts a DHT segment gives, so a table
// whose counts add up to more would be written past that room.
std::string DhtProblem(const std::string& b, uint64_t segment, uint64_t end) {
    uint64_t pos = segment + 4;
    while (pos < end) {
        if (pos + 17 > end) return "JPEG file with a damaged Huffman table (its counts run past its segment)";
        uint32_t codes = 0;
        for (uint64_t i = 1; i <= 16; ++i) codes += At(b, pos + i);
        if (codes > 256) return "JPEG file with a damaged Huffman table (" + std::to_string(codes) + " codes, at most 256)";
        pos += 17 + codes;
        if (pos > end) return "JPEG file with a damaged Huffman table (its codes run past its segment)";
    }
    return "";
}

// After a scan's header, the coded data run up to the next marker: a byte
// 0xFF there is followed by 0 (a coded 0xFF), a restart marker or more 0xFF.
uint64_t SkipCodedData(const std::string& b, uint64_t pos) {
    while (pos + 1 < b.size()) {
        if (At(b, pos) != 0xFF) {
            ++pos;
            continue;
        }
        const uint32_t next = At(b, pos + 1);
        if (next == 0 || (next >= 0xD0 && next <= 0xD7)) {
            pos += 2;
        } else if (next == 0xFF) {
            ++pos;
        } else {
            return pos;
        }
    }
    return b.size();
}

// The decoder copies a PNG data chunk of no bytes to a buffer it has not
// made yet (a null pointer); such chunks add nothing and are left out.
std::string WithoutEmptyPngDataChunks(const std::string& b) {
    std::string out = b.substr(0, 8);
    uint64_t pos = 8;
    while (pos + 12 <= b.size()) {
        const uint64_t length = static_cast<uint64_t>(Be16(b, pos)) << 16 | Be16(b, pos + 2);
        const uint64_t end = pos + 12 + length;
        if (end > b.size()) break;
        if (length != 0 || b.compare(static_cast<size_t>(pos + 4), 4, "IDAT") != 0)
            out.append(b, static_cast<size_t>(pos), static_cast<size_t>(end - pos));
        pos = end;
    }
    out.append(b, static_cast<size_t>(std::min<uint64_t>(pos, b.size())), std::string::npos);
    return out;
}

std::string JpegProblem(const std::string& b) {
    uint64_t pos = JpegStart(b);
    bool scanned = false;
    while (pos + 2 <= b.size()) {
        if (At(b, pos) != 0xFF) return "JPEG file with a damaged marker";
        const uint32_t marker = At(b, pos + 1);
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xD9) return "";
        if (marker >= 0xD0 && marker <= 0xD7) {
            pos += 2;
            continue;
        }
        if (pos + 4 > b.size()) break;
        const uint64_t end = pos + 2 + Be16(b, pos + 2);
        if (end > b.size()) return "JPEG file cut short (a segment runs past the end of the file)";
        if (marker == 0xC4) {
            std::string problem = DhtProblem(b, pos, end);
            if (!problem.empty()) return problem;
        }
        pos = end;
        if (marker == 0xDA) {
            scanned = true;
            pos = SkipCodedData(b, pos);
        }
    }
    // Without a scan the decoder itself says what is missing.
    return scanned ? "JPEG file cut short (it has no end marker)" : "";
}

std::string GifCutShort(const std::string& b) {
    const char* const cut = "GIF file cut short before the end of its first picture";
    uint64_t pos = 13;
    if (b.size() < pos) return cut;
    auto skipTable = [&](uint32_t flags) {
        if (flags & 0x80) pos += 3ull * (2u << (flags & 7));
    };
    auto skipBlocks = [&]() {
        for (;;) {
            if (pos >= b.size()) return false;
            const uint32_t length = At(b, pos++);
            if (length == 0) return true;
            pos += length;
        }
    };
    skipTable(At(b, 10));
    for (;;) {
        if (pos >= b.size()) return cut;
        const uint32_t block = At(b, pos);
        if (block == 0x21) {  // extension: label, then data blocks
            pos += 2;
            if (!skipBlocks()) return cut;
        } else if (block == 0x2C) {  // image: descriptor, table, code size, data blocks
            if (pos + 10 > b.size()) return cut;
            const uint32_t flags = At(b, pos + 9);
            pos += 10;
            skipTable(flags);
            ++pos;
            return skipBlocks() ? "" : cut;
        } else if (block == 0x3B) {
            return "GIF file without a picture";
        } else {
            return "GIF file damaged (unknown block " + Num(block) + " before its first picture)";
        }
    }
}

std::string TgaCutShort(const std::string& b) {
    if (b.size() < 18) return "";
    const uint32_t type = At(b, 2), entryBits = At(b, 7), bits = At(b, 16);
    const uint32_t width = le::Read16(b, 12), height = le::Read16(b, 14);
    const uint64_t pixelSize = (bits + 7) / 8;
    uint64_t pos = 18 + At(b, 0) + (At(b, 1) ? le::Read16(b, 5) * ((entryBits + 7) / 8ull) : 0);
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    const char* const cut = "TGA file cut short in its pixels";
    if (type == 1 || type == 2 || type == 3) return pos + pixels * pixelSize > b.size() ? cut : "";
    if (type != 9 && type != 10 && type != 11) return "";
    for (uint64_t done = 0; done < pixels;) {  // run-length packets
        if (pos >= b.size()) return cut;
        const uint32_t head = At(b, pos++);
        const uint64_t count = (head & 0x7F) + 1u;
        pos += (head & 0x80) ? pixelSize : count * pixelSize;
        done += count;
    }
    return pos > b.size() ? cut : "";
}

struct Decoded {
    RgbPicture picture;
    bool transparent = false;
    std::string problem;
};

// Transparent pixels on the dialog's face colour.
Decoded OnBackground(uint32_t width, uint32_t height, const uint8_t* rgba) {
    Decoded d;
    RgbPicture& p = d.picture;
    p.width = width;
    p.height = height;
    const size_t pixels = static_cast<size_t>(width) * height;
    p.rgb.resize(pixels * 3);
    for (size_t i = 0; i < pixels; ++i, rgba += 4) {
        const uint32_t alpha = rgba[3];
        if (alpha != 255) d.transparent = true;
        for (int c = 0; c < 3; ++c)
            p.rgb[3 * i + c] = static_cast<uint8_t>((rgba[c] * alpha + kPictureBackground[c] * (255 - alpha) + 127) / 255);
    }
    return d;
}

Decoded DecodeDeep(const std::string& b) {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    std::string problem = DecodeDeepBmp(b, width, height, rgba);
    if (!problem.empty()) {
        Decoded d;
        d.problem = problem;
        return d;
    }
    return OnBackground(width, height, rgba.data());
}

// PNG, JPEG, GIF, TGA or a BMP with an embedded PNG or JPEG.
Decoded DecodeWithStb(const std::string& given, Kind kind) {
    const std::string b = kind == Kind::Png ? WithoutEmptyPngDataChunks(given) : given;
    Decoded d;
    std::string cut = kind == Kind::Jpeg ? JpegProblem(b) : kind == Kind::Gif ? GifCutShort(b)
                      : kind == Kind::Other ? TgaCutShort(b) : "";
    if (b.size() > INT_MAX) cut = std::string(KindName(kind)) + " file too large to decode";
    if (!cut.empty()) {
        d.problem = cut;
        return d;
    }
    const auto* data = reinterpret_cast<const stbi_uc*>(b.data());
    const int length = static_cast<int>(b.size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &width, &height, &channels)) {
        d.problem = kind == Kind::Other ? "not a picture the packer reads: give a BMP, PNG, JPEG, GIF or TGA file"
                                        : std::string(KindName(kind)) + " file that cannot be decoded (" +
                                              Reason() + "); it is damaged or of a kind not supported";
        return d;
    }
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (width <= 0 || height <= 0 || pixels > kMaxDecodedPixels) {
        d.problem = std::string(KindName(kind)) + " picture of " + Size(width, height) +
                    " is too large; at most " + Num(kMaxDecodedPixels >> 20) + " million pixels are read";
        return d;
    }
    std::unique_ptr<stbi_uc, void (*)(void*)> rgba(stbi_load_from_memory(data, length, &width, &height, &channels, 4),
                                                   stbi_image_free);
    if (!rgba) {
        d.problem = std::string(KindName(kind)) + " file that cannot be decoded (" + Reason() +
                    "); it is damaged or of a kind not supported";
        return d;
    }
    return OnBackground(static_cast<uint32_t>(width), static_cast<uint32_t>(height), rgba.get());
}

// A BMP in the runtime's form, decoded by the runtime's own loader.
bool DecodeRuntimeBmp(const std::string& bmp, RgbPicture& p) {
    cDib dib{};
    int code = DibLoadFileFromBytes(&dib, bmp.data(), bmp.size(), nullptr);
    if (code == DIBERR_NONE) code = DibDecompress(&dib);
    if (code != DIBERR_NONE) {
        DibFree(&dib);
        return false;
    }
    const uint32_t bits = dib.header.biBitCount;
    p.width = static_cast<uint32_t>(dib.header.biWidth);
    p.height = static_cast<uint32_t>(dib.header.biHeight);
    p.rgb.clear();
    p.rgb.reserve(static_cast<size_t>(p.width) * p.height * 3);
    for (uint32_t y = p.height; y-- > 0;) {
        const uint8_t* row = dib.bits + static_cast<size_t>(y) * dib.stride;
        for (uint32_t x = 0; x < p.width; ++x) {
            if (bits == 24) {
                p.rgb.insert(p.rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
                continue;
            }
            const uint32_t bit = x * bits;
            const uint32_t index = row[bit / 8] >> (8 - bits - bit % 8) & ((1u << bits) - 1);
            const RGBQUAD& c = dib.fileColors[index];
            p.rgb.insert(p.rgb.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue});
        }
    }
    DibFree(&dib);
    return true;
}

// For each new pixel along one axis: the first old pixel it covers and the
// share of each old pixel it covers, summing to 1.
struct Span {
    uint32_t first = 0;
    std::vector<double> weights;
};

std::vector<Span> Spans(uint32_t from, uint32_t to) {
    std::vector<Span> spans(to);
    const double scale = static_cast<double>(from) / to;
    for (uint32_t i = 0; i < to; ++i) {
        const double start = i * scale, end = std::min<double>(from, (i + 1) * scale);
        Span& s = spans[i];
        s.first = static_cast<uint32_t>(start);
        for (uint32_t k = s.first; k < from && k < end; ++k)
            s.weights.push_back((std::min<double>(end, k + 1.0) - std::max<double>(start, k)) / scale);
    }
    return spans;
}

}  // namespace

bool ParsePictureFit(const std::string& text, PictureFit& fit) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos || x == 0 || x + 1 >= text.size() || x > 5 || text.size() - x - 1 > 5) return false;
    auto number = [](const std::string& digits, uint32_t& value) {
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
        value = static_cast<uint32_t>(std::stoul(digits));
        return value >= 1 && value <= kMaxSide;
    };
    PictureFit parsed;
    if (!number(text.substr(0, x), parsed.width) || !number(text.substr(x + 1), parsed.height)) return false;
    fit = parsed;
    return true;
}

PictureFit FittedSize(uint32_t width, uint32_t height, const PictureFit& fit) {
    if (width <= fit.width && height <= fit.height) return PictureFit{width, height};
    const uint64_t w = width, h = height;
    // The tighter of the two limits sets the scale; the other side is rounded.
    if (w * fit.height >= h * fit.width) {
        const uint64_t scaled = (h * fit.width * 2 + w) / (2 * w);
        return PictureFit{fit.width, static_cast<uint32_t>(std::clamp<uint64_t>(scaled, 1, fit.height))};
    }
    const uint64_t scaled = (w * fit.height * 2 + h) / (2 * h);
    return PictureFit{static_cast<uint32_t>(std::clamp<uint64_t>(scaled, 1, fit.width)), fit.height};
}

RgbPicture ScaleDown(const RgbPicture& picture, uint32_t width, uint32_t height) {
    const RgbPicture& in = picture;
    const std::vector<Span> across = Spans(in.width, width), down = Spans(in.height, height);
    // Rows first, into sums kept exact enough, then columns.
    std::vector<double> narrow(static_cast<size_t>(width) * in.height * 3, 0.0);
    for (uint32_t y = 0; y < in.height; ++y) {
        const uint8_t* row = in.rgb.data() + static_cast<size_t>(y) * in.width * 3;
        double* out = narrow.data() + static_cast<size_t>(y) * width * 3;
        for (uint32_t x = 0; x < width; ++x)
            for (size_t k = 0; k < across[x].weights.size(); ++k)
                for (int c = 0; c < 3; ++c) out[3 * x + c] += across[x].weights[k] * row[3 * (across[x].first + k) + c];
    }
    RgbPicture out;
    out.width = width;
    out.height = height;
    out.rgb.resize(static_cast<size_t>(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        for (size_t i = 0; i < static_cast<size_t>(width) * 3; ++i) {
            double sum = 0;
            for (size_t k = 0; k < down[y].weights.size(); ++k)
                sum += down[y].weights[k] * narrow[(down[y].first + k) * static_cast<size_t>(width) * 3 + i];
            out.rgb[static_cast<size_t>(y) * width * 3 + i] = static_cast<uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
        }
    }
    return out;
}

std::string EncodeBmp(const RgbPicture& p) {
    const size_t pixels = static_cast<size_t>(p.width) * p.height;
    std::unordered_map<uint32_t, uint8_t> index;
    std::vector<uint32_t> table;
    for (size_t i = 0; i < pixels && table.size() <= 256; ++i) {
        const uint32_t colour = p.rgb[3 * i] << 16 | p.rgb[3 * i + 1] << 8 | p.rgb[3 * i + 2];
        if (index.count(colour)) continue;
        if (table.size() < 256) index[colour] = static_cast<uint8_t>(table.size());
        table.push_back(colour);
    }
    const bool indexed = table.size() <= 256;
    const uint32_t bits = indexed ? 8 : 24;
    const uint64_t stride = DibRowStride(p.width, bits);
    BmpHeaderFields fields;
    fields.width = p.width;
    fields.height = p.height;
    fields.bits = bits;
    fields.tableEntries = indexed ? table.size() : 0;
    fields.imageBytes = stride * p.height;
    fields.colours = static_cast<uint32_t>(fields.tableEntries);
    std::string o = BmpHeaders(fields);
    if (indexed)
        for (uint32_t colour : table) le::Append32(o, colour);  // blue, green, red, 0 in file order
    for (uint32_t y = p.height; y-- > 0;) {
        const size_t rowStart = o.size();
        const uint8_t* row = p.rgb.data() + static_cast<size_t>(y) * p.width * 3;
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint8_t* c = row + 3 * x;
            if (indexed) {
                o += static_cast<char>(index[static_cast<uint32_t>(c[0] << 16 | c[1] << 8 | c[2])]);
            } else {
                o += {static_cast<char>(c[2]), static_cast<char>(c[1]), static_cast<char>(c[0])};
            }
        }
        o.resize(rowStart + static_cast<size_t>(stride), '\0');
    }
    return o;
}

ImportedPicture ImportPicture(const std::string& bytes, const std::optional<PictureFit>& fit) {
    ImportedPicture result;
    const Kind kind = KindOf(bytes);
    RgbPicture picture;
    std::string converted;  // how the picture came to be decoded, for the note
    bool transparent = false;
    if (kind == Kind::Bmp) {
        FormatCheck check = CheckPicture(bytes);
        if (check.ok) {
            std::string runtimeForm;
            if (check.rewritten)
                runtimeForm = std::move(check.bytes);
            else
                runtimeForm = bytes;
            // The runtime's form: the 40-byte header, rows top-down when the height is negative.
            const uint32_t width = le::Read32(runtimeForm, 18);
            const int32_t height = static_cast<int32_t>(le::Read32(runtimeForm, 22));
            const uint32_t rows = static_cast<uint32_t>(height < 0 ? -static_cast<int64_t>(height) : height);
            const PictureFit size = fit ? FittedSize(width, rows, *fit) : PictureFit{width, rows};
            if (size.width == width && size.height == rows) {
                result.ok = true;
                if (check.rewritten) result.notes.push_back(check.note);
                result.bytes = std::move(runtimeForm);
                result.width = width;
                result.height = rows;
                if (!fit && (width > kLargePictureWidth || rows > kLargePictureHeight))
                    result.notes.push_back("the picture is " + Size(width, rows) +
                                           " and the settings dialog grows to its size; --picture-fit " +
                                           Num(kLargePictureWidth) + "x" + Num(kLargePictureHeight) +
                                           " scales it down");
                return result;
            }
            if (static_cast<uint64_t>(width) * rows > kMaxDecodedPixels) {
                result.problem = "BMP of " + Size(width, rows) + " is too large to scale; at most " +
                                 Num(kMaxDecodedPixels >> 20) + " million pixels are read";
                return result;
            }
            if (!DecodeRuntimeBmp(runtimeForm, picture)) {  // CheckPicture has read it already
                result.problem = "BMP that the screen saver's picture loader cannot read";
                return result;
            }
        } else if (check.needsDecoder) {
            const std::string inner = check.embeddedSize ? bytes.substr(static_cast<size_t>(check.embeddedAt),
                                                                        static_cast<size_t>(check.embeddedSize))
                                                         : bytes;
            const Kind innerKind = check.embeddedSize ? KindOf(inner) : Kind::Bmp;
            if (check.embeddedSize && innerKind != Kind::Png && innerKind != Kind::Jpeg) {
                result.problem = check.problem + ", but what it holds is no " +
                                 (check.embeddedPng ? "PNG" : "JPEG") + " file";
                return result;
            }
            Decoded d = check.embeddedSize ? DecodeWithStb(inner, innerKind) : DecodeDeep(bytes);
            if (!d.problem.empty()) {
                result.problem = check.problem + ": " + d.problem;
                return result;
            }
            picture = std::move(d.picture);
            transparent = d.transparent;
            converted = "the file is a " + check.problem + ", which the screen saver cannot show";
        } else {
            result.problem = check.problem;
            return result;
        }
    } else {
        Decoded d = DecodeWithStb(bytes, kind);
        if (!d.problem.empty()) {
            result.problem = d.problem;
            return result;
        }
        picture = std::move(d.picture);
        transparent = d.transparent;
        converted = std::string("the file is a ") + KindName(kind) + " picture";
    }

    const uint32_t originalWidth = picture.width, originalHeight = picture.height;
    if (fit) {
        const PictureFit size = FittedSize(picture.width, picture.height, *fit);
        if (size.width != picture.width || size.height != picture.height) {
            picture = ScaleDown(picture, size.width, size.height);
            result.notes.push_back("scaled down from " + Size(originalWidth, originalHeight) + " to " +
                                   Size(picture.width, picture.height));
        }
    } else if (picture.width > kLargePictureWidth || picture.height > kLargePictureHeight) {
        result.notes.push_back("the picture is " + Size(picture.width, picture.height) +
                               " and the settings dialog grows to its size; --picture-fit " + Num(kLargePictureWidth) +
                               "x" + Num(kLargePictureHeight) + " scales it down");
    }
    std::string bmp = EncodeBmp(picture);
    const bool indexed = static_cast<uint8_t>(bmp[28]) == 8;
    if (static_cast<int64_t>(picture.width) > DibMaxWidth(indexed ? 8 : 24) ||
        DibRowStride(picture.width, indexed ? 8 : 24) * picture.height > kDibMaxImageBytes) {
        result.problem = "picture of " + Size(picture.width, picture.height) +
                         " is too large for the screen saver's settings dialog; --picture-fit " +
                         Num(kLargePictureWidth) + "x" + Num(kLargePictureHeight) + " scales it down";
        return result;
    }
    if (!converted.empty()) {
        const uint32_t colours = indexed ? le::Read16(bmp, 46) : 0;
        result.notes.insert(result.notes.begin(),
                            "converted to a BMP of " +
                                (indexed ? "8 bits per pixel with its " + Num(colours) + (colours == 1 ? " colour" : " colours")
                                         : std::string("24 bits per pixel")) +
                                " (" + converted + ")" +
                                (transparent ? "; transparent pixels are laid on the dialog's grey (192, 192, 192)" : ""));
    }
    RgbPicture check;
    if (!DecodeRuntimeBmp(bmp, check)) {
        result.problem = "the converted picture would not show in the settings dialog";
        return result;
    }
    result.ok = true;
    result.bytes = std::move(bmp);
    result.width = picture.width;
    result.height = picture.height;
    return result;
}

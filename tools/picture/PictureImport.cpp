#include "PictureImport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "Decoders.h"
#include "Dib.h"
#include "Formats.h"
#include "LittleEndian.h"

namespace {

std::string Num(uint64_t value) { return std::to_string(value); }
std::string Size(uint32_t width, uint32_t height) { return Num(width) + " x " + Num(height) + " pixels"; }

enum class Kind { Bmp, Png, Jpeg, Gif, Other };

// Goes by the leading bytes alone, so a file's name or extension plays no part. A file shorter
// than a signature simply compares unequal, and an empty one ends as Other.
Kind KindOf(const std::string& b) {
    if (b.compare(0, 2, "BM") == 0) return Kind::Bmp;
    if (b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return Kind::Png;
    if (b.compare(0, 2, "\xFF\xD8") == 0) return Kind::Jpeg;
    if (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0) return Kind::Gif;
    return Kind::Other;
}

const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::Bmp: return "BMP";
    case Kind::Png: return "PNG";
    case Kind::Jpeg: return "JPEG";
    case Kind::Gif: return "GIF";
    default: return "picture";
    }
}

// An empty problem means success; picture and transparent count only then.
struct Decoded {
    RgbPicture picture;
    bool transparent = false;
    std::string problem;
};

// Transparent pixels on the dialog's face colour, in the decoder's own
// buffer: a large picture is held once, not twice.
Decoded OnBackground(uint32_t width, uint32_t height, std::vector<uint8_t>&& rgba) {
    // Takes over the decoder's RGBA buffer, which must hold 4 bytes for each of the width x height
    // pixels. The caller's vector is given up by the move.
    Decoded d;
    const size_t pixels = static_cast<size_t>(width) * height;
    uint8_t* p = rgba.data();
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* in = p + 4 * i;
        const uint32_t alpha = in[3];
        // A partly transparent pixel counts too, since it is blended and the user is told about
        // it.
        if (alpha != 255) d.transparent = true;
        // The 127 added before the division by 255 rounds to the nearest value. A black channel at
        // alpha 128 over a background of 240 gives (0 + 240 * 127 + 127) / 255 = 120. Alpha 255
        // leaves the channel as it was, and alpha 0 gives exactly the background.
        uint8_t rgb[3];
        for (int c = 0; c < 3; ++c)
            rgb[c] = static_cast<uint8_t>((in[c] * alpha + kPictureBackground[c] * (255 - alpha) + 127) / 255);
        std::memcpy(p + 3 * i, rgb, 3);  // never ahead of what is still to be read
    }
    // Only the first three quarters of the buffer hold RGB now, and the rest is cut off. Shrinking
    // a vector does not give its memory back, so the spare quarter stays allocated as long as the
    // picture does.
    rgba.resize(pixels * 3);
    d.picture.width = width;
    d.picture.height = height;
    d.picture.rgb = std::move(rgba);
    return d;
}

// Brings DecodeDeepBmp's result into the same shape as DecodeOther's, so that ImportPicture can
// treat both alike.
Decoded DecodeDeep(const std::string& b) {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    std::string problem = DecodeDeepBmp(b, width, height, rgba);
    if (!problem.empty()) {
        Decoded d;
        d.problem = problem;
        return d;
    }
    return OnBackground(width, height, std::move(rgba));
}

// PNG, JPEG, GIF or a BMP with an embedded PNG or JPEG.
Decoded DecodeOther(const std::string& b, Kind kind) {
    Decoded d;
    if (kind == Kind::Other) {
        d.problem = "not a picture the packer reads: give a BMP, PNG, JPEG or GIF file";
        return d;
    }
    // Whatever is neither PNG nor JPEG goes to the GIF decoder here. Kind::Bmp must therefore not
    // be passed in; ImportPicture sends plain BMPs elsewhere and lets only PNG or JPEG through for
    // embedded pictures.
    DecodedPicture decoded = kind == Kind::Png ? DecodePng(b) : kind == Kind::Jpeg ? DecodeJpeg(b) : DecodeGif(b);
    if (!decoded.problem.empty()) {
        d.problem = decoded.problem;
        return d;
    }
    return OnBackground(decoded.width, decoded.height, std::move(decoded.rgba));
}

// The runtime's own loader takes the BMP: the packer's last check.
bool LoadsInRuntime(const std::string& bmp) {
    cDib dib{};
    int code = DibLoadFileFromBytes(&dib, bmp.data(), bmp.size(), nullptr);
    // Decompression is tried only on a loaded picture, and its result replaces the code, so both
    // steps must succeed. DibFree runs on either outcome; the zeroed cDib gives it a defined state
    // even after a failed load.
    if (code == DIBERR_NONE) code = DibDecompress(&dib);
    DibFree(&dib);
    return code == DIBERR_NONE;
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
    // Goes from the last stored row to the first, because the DIB holds the bottom row first while
    // RgbPicture starts with the top one.
    for (uint32_t y = p.height; y-- > 0;) {
        const uint8_t* row = dib.bits + static_cast<size_t>(y) * dib.stride;
        for (uint32_t x = 0; x < p.width; ++x) {
            if (bits == 24) {
                // The file order is blue, green, red, so the bytes are swapped into RGB.
                p.rgb.insert(p.rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
                continue;
            }
            // Below 24 bits a pixel is an index into the colour table, packed with the leftmost
            // pixel in the highest bits. At 4 bits, pixel 3 starts at bit 12: byte 1, shifted by 8
            // - 4 - 4 = 0, which is the low half. At 8 bits the shift is always 0 and the mask
            // takes the whole byte.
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

// Both sizes must be above zero, as each divides here. Going from 5 to 2 the scale is 2.5: the
// first new pixel covers old pixels 0 to 2 with shares 0.4, 0.4 and 0.2, the second starts at old
// pixel 2 with 0.2, 0.4 and 0.4.
std::vector<Span> Spans(uint32_t from, uint32_t to) {
    std::vector<Span> spans(to);
    const double scale = static_cast<double>(from) / to;
    for (uint32_t i = 0; i < to; ++i) {
        // The end is capped at the old size, so that rounding in the product cannot reach past the
        // last pixel.
        const double start = i * scale, end = std::min<double>(from, (i + 1) * scale);
        Span& s = spans[i];
        s.first = static_cast<uint32_t>(start);
        for (uint32_t k = s.first; k < from && k < end; ++k)
            s.weights.push_back((std::min<double>(end, k + 1.0) - std::max<double>(start, k)) / scale);
    }
    return spans;
}

}  // namespace

// Reads a size such as "800x600". On failure fit keeps its old value, because the parsed numbers
// are copied over only after both have passed.
bool ParsePictureFit(const std::string& text, PictureFit& fit) {
    const size_t x = text.find_first_of("xX");
    // Each side needs one to five characters. That keeps std::stoul below from throwing on empty
    // text or on a number too large for it.
    if (x == std::string::npos || x == 0 || x + 1 >= text.size() || x > 5 || text.size() - x - 1 > 5) return false;
    auto number = [](const std::string& digits, uint32_t& value) {
        // Signs, spaces and a second x fail here: "8x6x4" splits at the first x and leaves "6x4",
        // which is not all digits. std::stoul by itself would accept a leading sign or space and
        // ignore trailing text.
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
        value = static_cast<uint32_t>(std::stoul(digits));
        return value >= 1 && value <= kMaxPictureSide;
    };
    PictureFit parsed;
    if (!number(text.substr(0, x), parsed.width) || !number(text.substr(x + 1), parsed.height)) return false;
    fit = parsed;
    return true;
}

// Keeps the proportions and does not enlarge: a picture that fits already gets its own size back,
// which callers compare against to see whether scaling is needed.
PictureFit FittedSize(uint32_t width, uint32_t height, const PictureFit& fit) {
    if (width <= fit.width && height <= fit.height) return PictureFit{width, height};
    const uint64_t w = width, h = height;
    // The tighter of the two limits sets the scale; the other side is rounded.
    if (w * fit.height >= h * fit.width) {
        // Adding half the divisor rounds to nearest. 3000 x 1000 into 800 x 600 is bound by its
        // width: (1000 * 800 * 2 + 3000) / 6000 = 267, so 800 x 267. The clamp keeps a very flat
        // picture at one row at least: 10000 x 1 would otherwise come out with height 0.
        const uint64_t scaled = (h * fit.width * 2 + w) / (2 * w);
        return PictureFit{fit.width, static_cast<uint32_t>(std::clamp<uint64_t>(scaled, 1, fit.height))};
    }
    const uint64_t scaled = (w * fit.height * 2 + h) / (2 * h);
    return PictureFit{static_cast<uint32_t>(std::clamp<uint64_t>(scaled, 1, fit.width)), fit.height};
}

RgbPicture ScaleDown(const RgbPicture& picture, uint32_t width, uint32_t height) {
    const RgbPicture& in = picture;
    const std::vector<Span> across = Spans(in.width, width), down = Spans(in.height, height);
    RgbPicture out;
    out.width = width;
    out.height = height;
    out.rgb.resize(static_cast<size_t>(width) * height * 3);
    // One new row at a time: the old rows it covers, each narrowed to the
    // new width, summed by their weights. Beside the two pictures only two
    // rows are held, whatever the sizes.
    const size_t values = static_cast<size_t>(width) * 3;
    std::vector<double> narrow(values), sum(values);
    for (uint32_t y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0);
        for (size_t k = 0; k < down[y].weights.size(); ++k) {
            const uint8_t* row = in.rgb.data() + (down[y].first + k) * static_cast<size_t>(in.width) * 3;
            std::fill(narrow.begin(), narrow.end(), 0.0);
            for (uint32_t x = 0; x < width; ++x)
                for (size_t j = 0; j < across[x].weights.size(); ++j)
                    for (int c = 0; c < 3; ++c)
                        narrow[3 * x + c] += across[x].weights[j] * row[3 * (across[x].first + j) + c];
            const double weight = down[y].weights[k];
            for (size_t i = 0; i < values; ++i) sum[i] += weight * narrow[i];
        }
        uint8_t* target = out.rgb.data() + static_cast<size_t>(y) * values;
        for (size_t i = 0; i < values; ++i) target[i] = static_cast<uint8_t>(std::clamp(std::lround(sum[i]), 0L, 255L));
    }
    return out;
}

// Picks 8 bits with a colour table when the picture has at most 256 different colours, else 24
// bits. Either way no colour is changed.
std::string EncodeBmp(const RgbPicture& p) {
    const size_t pixels = static_cast<size_t>(p.width) * p.height;
    std::unordered_map<uint32_t, uint8_t> index;
    std::vector<uint32_t> table;
    // The 257th colour still goes into the table, which ends the loop and marks the picture as too
    // colourful. It gets no index, because 256 does not fit in a uint8_t and would wrap to 0.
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
    // BMP rows run bottom-up, so the last picture row is written first.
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
        // Fills the row with zeros up to the stride, which BMP wants as a multiple of 4 bytes: 5
        // pixels of 24 bits take 15 bytes and get one more. imageBytes was computed from the same
        // stride, so the two must agree.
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
                result.problem =
                    check.problem + ", but what it holds is no " + (check.embeddedPng ? "PNG" : "JPEG") + " file";
                return result;
            }
            Decoded d = check.embeddedSize ? DecodeOther(inner, innerKind) : DecodeDeep(bytes);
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
        Decoded d = DecodeOther(bytes, kind);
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
        result.notes.insert(
            result.notes.begin(),
            "converted to a BMP of " +
                (indexed ? "8 bits per pixel with its " + Num(colours) + (colours == 1 ? " colour" : " colours")
                         : std::string("24 bits per pixel")) +
                " (" + converted + ")" +
                (transparent ? "; transparent pixels are laid on the dialog's grey (240, 240, 240)" : ""));
    }
    result.width = picture.width;
    result.height = picture.height;
    picture = RgbPicture{};  // the BMP holds it now
    if (!LoadsInRuntime(bmp)) {
        result.problem = "the converted picture would not show in the settings dialog";
        result.width = result.height = 0;
        return result;
    }
    result.ok = true;
    result.bytes = std::move(bmp);
    return result;
}

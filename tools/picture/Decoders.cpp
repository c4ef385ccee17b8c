#include "Decoders.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include "Formats.h"

// The libraries report errors by longjmp: the functions that call them keep
// nothing with a destructor in their own frame (the pictures they fill are
// their caller's), so a jump skips no destructor.

namespace {

// A decoder's reason may quote bytes of the file (a PNG chunk's name):
// nothing but printable characters reaches the terminal.
std::string Printable(const char* text) {
    std::string reason = text && *text ? text : "unknown error";
    for (char& c : reason)
        if (c < 0x20 || c > 0x7E) c = '?';
    return reason;
}

struct Reason {
    char text[JMSG_LENGTH_MAX + 64] = "";
    void Set(const char* message) { std::snprintf(text, sizeof text, "%s", message ? message : ""); }
};

// ---- PNG ----

struct PngSource {
    const uint8_t* data;
    size_t size, pos;
    Reason reason;
    jmp_buf jump;
};

void PngError(png_structp png, png_const_charp message) {
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    source->reason.Set(message);
    longjmp(source->jump, 1);
}

// Warnings are about what the picture's pixels do not depend on: the
// ancillary chunks are skipped, and benign errors are made errors below.
void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->size - source->pos) png_error(png, "the file is cut short");
    std::memcpy(out, source->data + source->pos, count);
    source->pos += count;
}

bool PngDecodeRows(png_structp png, png_infop info, PngSource& source, DecodedPicture& picture,
                   std::vector<png_bytep>& rows) {
    if (setjmp(source.jump)) return false;
    png_set_read_fn(png, &source, PngRead);
    // Every chunk's CRC is checked, also of chunks not read, and the errors
    // libpng calls benign (too much image data, a damaged ancillary chunk)
    // refuse the file too.
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_set_benign_errors(png, 0);
    // What ImageMagick and browsers show without colour management: the
    // pixels as stored, transparency from tRNS; every other ancillary
    // chunk is skipped (its CRC still checked).
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);  // our own limits, with our own words, below
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    picture.problem = PictureSizeProblem("PNG", width, height);
    if (!picture.problem.empty()) return false;
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) png_error(png, "unexpected row layout");
    picture.width = width;
    picture.height = height;
    picture.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = picture.rgba.data() + static_cast<size_t>(y) * width * 4;
    png_read_image(png, rows.data());
    // The chunks after the pixels up to IEND, with their CRCs.
    png_read_end(png, nullptr);
    return true;
}

// ---- JPEG ----

struct JpegErrors {
    jpeg_error_mgr manager;
    Reason reason;
    jmp_buf jump;
};

void JpegFail(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    errors->reason.Set(message);
    longjmp(errors->jump, 1);
}

// A warning of libjpeg is corrupt data it would paper over (data cut short,
// a premature end of a scan, extraneous bytes): the picture did not decode
// whole, so it is refused like an error. Trace messages (level >= 0) are not.
void JpegMessage(j_common_ptr cinfo, int level) {
    if (level < 0) JpegFail(cinfo);
}

constexpr int kMaxComponents = 4;

// A progressive file whose scans leave a coefficient of a component unsent
// (or not refined to its last bit) has not brought the whole picture.
bool ProgressionComplete(j_decompress_ptr cinfo) {
    if (!cinfo->progressive_mode || !cinfo->coef_bits) return true;
    for (int c = 0; c < cinfo->num_components; ++c)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (cinfo->coef_bits[c][k] != 0) return false;
    return true;
}

// An 8-bit JPEG's coefficients, dequantised, lie within +-1024 and their
// rounding (for any quantiser that leaves a coefficient non-zero): one
// beyond 2048 was never encoded from pixels. libjpeg-turbo decodes such
// data without a word, and its SIMD and plain code then disagree (the
// Linux and the Windows packer would not), so it is refused here.
constexpr long kMaxCoefficient = 2048;

bool JpegCheckCoefficients(jpeg_decompress_struct& cinfo, JpegErrors& errors, const std::string& bytes) {
    if (setjmp(errors.jump)) return false;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (!PictureSizeProblem("JPEG", cinfo.image_width, cinfo.image_height).empty()) return true;  // said later
    // Reads the whole file; what it learnt of the scans lasts until jpeg_finish_decompress.
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    if (!ProgressionComplete(&cinfo)) {
        errors.reason.Set("a progressive picture without all its scans");
        return false;
    }
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& component = cinfo.comp_info[c];
        const JQUANT_TBL* table = component.quant_table;
        if (!table) continue;
        for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
            JBLOCKARRAY blocks =
                (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), arrays[c], row, 1, FALSE);
            for (JDIMENSION b = 0; b < component.width_in_blocks; ++b)
                for (int k = 0; k < DCTSIZE2; ++k) {
                    const long value = static_cast<long>(blocks[0][b][k]) * table->quantval[k];
                    if (value > kMaxCoefficient || value < -kMaxCoefficient) {
                        std::snprintf(errors.reason.text, sizeof errors.reason.text,
                                      "a coefficient of component %d lies outside the range of an 8-bit JPEG", c);
                        return false;
                    }
                }
        }
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

bool JpegDecodeRows(jpeg_decompress_struct& cinfo, JpegErrors& errors, const std::string& bytes,
                    DecodedPicture& picture, std::vector<uint8_t>& row, int& orientation) {
    if (setjmp(errors.jump)) return false;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    picture.problem = PictureSizeProblem("JPEG", cinfo.image_width, cinfo.image_height);
    if (!picture.problem.empty()) return false;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && orientation == 1) orientation = ExifOrientation(m->data, m->data_length);
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    if (cinfo.num_components > kMaxComponents) {
        errors.reason.Set("more colour components than a picture has");
        return false;
    }
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 4) {
        errors.reason.Set("unexpected colour layout");
        return false;
    }
    const uint32_t width = cinfo.output_width, height = cinfo.output_height;
    picture.width = width;
    picture.height = height;
    picture.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    row.resize(static_cast<size_t>(width) * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        uint8_t* out = picture.rgba.data() + static_cast<size_t>(cinfo.output_scanline) * width * 4;
        JSAMPROW rows[1] = {cmyk ? row.data() : out};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) {
            errors.reason.Set("the decoder stopped before the last row");
            return false;
        }
        if (!cmyk) continue;
        // Adobe's writers store CMYK inverted, others as it is; K darkens all three.
        const bool inverted = cinfo.saw_Adobe_marker;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = row.data() + 4 * x;
            const uint32_t k = inverted ? p[3] : 255u - p[3];
            for (int c = 0; c < 3; ++c) {
                const uint32_t ink = inverted ? p[c] : 255u - p[c];
                out[4 * x + c] = static_cast<uint8_t>((ink * k + 127) / 255);
            }
            out[4 * x + 3] = 255;
        }
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

// ---- GIF ----

struct GifSource {
    const uint8_t* data;
    size_t size, pos;
};

int GifRead(GifFileType* gif, GifByteType* out, int count) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    if (count < 0) return 0;
    const size_t n = std::min<size_t>(static_cast<size_t>(count), source->size - source->pos);
    std::memcpy(out, source->data + source->pos, n);
    source->pos += n;
    return static_cast<int>(n);
}

std::string GifReason(int code) {
    // Reading from memory fails only at the end of the bytes.
    return code == D_GIF_ERR_READ_FAILED ? "the file is cut short" : Printable(GifErrorString(code));
}

// The first frame's records: extensions (a graphic control block says
// which index is transparent) up to the image descriptor.
bool GifFirstFrame(GifFileType* gif, int& transparent, std::string& problem) {
    transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            problem = GifReason(gif->Error);
            return false;
        }
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) {
                problem = GifReason(gif->Error);
                return false;
            }
            return true;
        }
        if (type == TERMINATE_RECORD_TYPE) {
            problem = "the file has no picture";
            return false;
        }
        if (type != EXTENSION_RECORD_TYPE) {
            problem = "unknown record before its first picture";
            return false;
        }
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
            problem = GifReason(gif->Error);
            return false;
        }
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1)) transparent = block[4];
        while (block) {
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                problem = GifReason(gif->Error);
                return false;
            }
        }
    }
}

// The frame's rows, in the order an interlaced frame stores them.
std::string GifFrameRows(GifFileType* gif, std::vector<uint8_t>& indices) {
    const GifImageDesc& d = gif->Image;
    const size_t width = static_cast<size_t>(d.Width), height = static_cast<size_t>(d.Height);
    indices.assign(width * height, 0);
    static const size_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const size_t start = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
        for (size_t y = start; y < height; y += step)
            if (DGifGetLine(gif, indices.data() + y * width, static_cast<int>(width)) == GIF_ERROR)
                return GifReason(gif->Error);
    }
    return "";
}

}  // namespace

DecodedPicture DecodePng(const std::string& bytes) {
    DecodedPicture picture;
    PngSource source{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, {}, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        picture.problem = "PNG decoder out of memory";
        return picture;
    }
    std::vector<png_bytep> rows;
    const bool ok = PngDecodeRows(png, info, source, picture, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) {
        if (picture.problem.empty())
            picture.problem = "PNG file that cannot be decoded (" + Printable(source.reason.text) + "); it is damaged";
        picture.rgba.clear();
        picture.width = picture.height = 0;
    }
    return picture;
}

DecodedPicture DecodeJpeg(const std::string& bytes) {
    DecodedPicture picture;
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegFail;
    errors.manager.emit_message = JpegMessage;
    std::vector<uint8_t> row;
    int orientation = 1;
    bool ok = JpegCheckCoefficients(cinfo, errors, bytes);
    jpeg_destroy_decompress(&cinfo);
    if (ok) {
        cinfo = jpeg_decompress_struct{};
        cinfo.err = &errors.manager;
        ok = JpegDecodeRows(cinfo, errors, bytes, picture, row, orientation);
        jpeg_destroy_decompress(&cinfo);
    }
    if (!ok) {
        if (picture.problem.empty())
            picture.problem = "JPEG file that cannot be decoded (" + Printable(errors.reason.text) + "); it is damaged";
        picture.rgba.clear();
        picture.width = picture.height = 0;
        return picture;
    }
    ApplyOrientation(picture, orientation);
    return picture;
}

DecodedPicture DecodeGif(const std::string& bytes) {
    DecodedPicture picture;
    GifSource source{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, GifRead, &error);
    auto fail = [&](const std::string& why) {
        picture.problem = "GIF file that cannot be decoded (" + why + "); it is damaged";
        picture.rgba.clear();
        picture.width = picture.height = 0;
        if (gif) DGifCloseFile(gif, &error);
        return picture;
    };
    if (!gif) return fail(GifReason(error));
    const uint64_t screenWidth = static_cast<uint64_t>(gif->SWidth), screenHeight = static_cast<uint64_t>(gif->SHeight);
    picture.problem = PictureSizeProblem("GIF", screenWidth, screenHeight);
    if (!picture.problem.empty()) {
        DGifCloseFile(gif, &error);
        return picture;
    }
    int transparent = -1;
    std::string problem;
    if (!GifFirstFrame(gif, transparent, problem)) return fail(problem);
    const GifImageDesc& d = gif->Image;
    // The frame is decoded whole, also where it lies outside the screen:
    // it is held to the same limits.
    if (d.Width <= 0 || d.Height <= 0) return fail("its first frame has no pixels");
    if (!PictureSizeProblem("GIF", static_cast<uint64_t>(d.Width), static_cast<uint64_t>(d.Height)).empty())
        return fail("its first frame of " + std::to_string(d.Width) + " x " + std::to_string(d.Height) +
                    " pixels is larger than the packer takes");
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || map->ColorCount <= 0) return fail("it has no colour table");
    std::vector<uint8_t> indices;
    problem = GifFrameRows(gif, indices);
    if (!problem.empty()) return fail(problem);
    const uint64_t frameWidth = static_cast<uint64_t>(d.Width);
    for (size_t i = 0; i < indices.size(); ++i) {
        if (indices[i] == transparent || indices[i] < map->ColorCount) continue;
        return fail("the pixel at column " + std::to_string(i % frameWidth + 1) + " of row " +
                    std::to_string(i / frameWidth + 1) + " uses colour " + std::to_string(indices[i]) +
                    ", but its colour table has only " + std::to_string(map->ColorCount));
    }
    // On the logical screen, transparent where the frame does not reach.
    picture.width = static_cast<uint32_t>(screenWidth);
    picture.height = static_cast<uint32_t>(screenHeight);
    picture.rgba.assign(static_cast<size_t>(screenWidth * screenHeight * 4), 0);
    const uint64_t left = static_cast<uint64_t>(d.Left), top = static_cast<uint64_t>(d.Top);
    for (uint64_t y = 0; y < static_cast<uint64_t>(d.Height) && top + y < screenHeight; ++y) {
        for (uint64_t x = 0; x < frameWidth && left + x < screenWidth; ++x) {
            const int index = indices[static_cast<size_t>(y * frameWidth + x)];
            if (index == transparent) continue;
            uint8_t* out = &picture.rgba[static_cast<size_t>(((top + y) * screenWidth + left + x) * 4)];
            const GifColorType& c = map->Colors[index];
            out[0] = c.Red;
            out[1] = c.Green;
            out[2] = c.Blue;
            out[3] = 255;
        }
    }
    DGifCloseFile(gif, &error);
    return picture;
}

int ExifOrientation(const uint8_t* app1, size_t size) {
    // "Exif\0\0", then a TIFF header: byte order, 42, the first IFD's offset.
    constexpr size_t kTiff = 6;
    if (size < kTiff + 8 || std::memcmp(app1, "Exif\0\0", 6) != 0) return 1;
    const uint8_t* t = app1 + kTiff;
    const size_t n = size - kTiff;
    const bool big = t[0] == 'M' && t[1] == 'M';
    if (!big && !(t[0] == 'I' && t[1] == 'I')) return 1;
    auto u16 = [&](size_t at) { return big ? t[at] << 8 | t[at + 1] : t[at + 1] << 8 | t[at]; };
    auto u32 = [&](size_t at) {
        return big ? static_cast<uint32_t>(u16(at)) << 16 | static_cast<uint32_t>(u16(at + 2))
                   : static_cast<uint32_t>(u16(at + 2)) << 16 | static_cast<uint32_t>(u16(at));
    };
    if (u16(2) != 42) return 1;
    const uint64_t ifd = u32(4);
    if (ifd + 2 > n) return 1;
    const uint32_t entries = static_cast<uint32_t>(u16(static_cast<size_t>(ifd)));
    for (uint32_t i = 0; i < entries; ++i) {
        const uint64_t at = ifd + 2 + 12ull * i;
        if (at + 12 > n) return 1;
        const size_t e = static_cast<size_t>(at);
        if (u16(e) != 0x0112) continue;
        if (u16(e + 2) != 3 || u32(e + 4) != 1) return 1;  // one SHORT
        const int value = u16(e + 8);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

void ApplyOrientation(DecodedPicture& picture, int orientation) {
    if (orientation <= 1 || orientation > 8) return;
    const size_t w = picture.width, h = picture.height;
    const bool swapped = orientation >= 5;
    const size_t outWidth = swapped ? h : w, outHeight = swapped ? w : h;
    std::vector<uint8_t> out(picture.rgba.size());
    for (size_t y = 0; y < outHeight; ++y) {
        for (size_t x = 0; x < outWidth; ++x) {
            size_t sx = x, sy = y;  // the stored pixel shown at (x, y)
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3:
                sx = w - 1 - x;
                sy = h - 1 - y;
                break;
            case 4: sy = h - 1 - y; break;
            case 5:
                sx = y;
                sy = x;
                break;
            case 6:
                sx = y;
                sy = h - 1 - x;
                break;
            case 7:
                sx = w - 1 - y;
                sy = h - 1 - x;
                break;
            case 8:
                sx = w - 1 - y;
                sy = x;
                break;
            default: break;
            }
            std::memcpy(&out[(y * outWidth + x) * 4], &picture.rgba[(sy * w + sx) * 4], 4);
        }
    }
    picture.rgba = std::move(out);
    picture.width = static_cast<uint32_t>(outWidth);
    picture.height = static_cast<uint32_t>(outHeight);
}

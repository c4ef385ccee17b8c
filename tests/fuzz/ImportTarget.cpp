// The packer's picture import on any file given as --picture: BMPs checked
// and rewritten, other formats decoded and converted, with and without a
// size to fit. A picture it accepts must load in the runtime's own loader;
// one it refuses gets a reason of one line.
#include <cstring>

#include "Dib.h"
#include "Formats.h"
#include "FuzzTargets.h"
#include "PictureImport.h"

namespace {

// Large pictures are accepted too, but decoding them makes runs slow: only
// pictures claiming at most this many pixels are imported.
constexpr uint64_t kPixelLimit = 1u << 18;

uint32_t Le(const uint8_t* p, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

// A JPEG's size from its frame header, read here: the decoder's own header
// reader builds the Huffman tables it meets on the way, which is what the
// packer checks before it lets the decoder see a file.
bool JpegClaimsTooMuch(const uint8_t* data, size_t size, size_t pos) {
    while (pos + 9 <= size && data[pos] == 0xFF) {
        const uint8_t marker = data[pos + 1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            const uint64_t height = data[pos + 5] << 8 | data[pos + 6];
            const uint64_t width = data[pos + 7] << 8 | data[pos + 8];
            return width * height > kPixelLimit;
        }
        if (marker == 0xDA) return false;
        pos += 2 + (data[pos + 2] << 8 | data[pos + 3]);
    }
    return false;
}

bool ClaimsTooMuch(const uint8_t* data, size_t size) {
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) return JpegClaimsTooMuch(data, size, 2);
    if (size >= 26 && data[0] == 'B' && data[1] == 'M') {
        const bool core = Le(data + 14, 4) == 12;
        int64_t width = core ? Le(data + 18, 2) : static_cast<int32_t>(Le(data + 18, 4));
        int64_t height = core ? Le(data + 20, 2) : size >= 26 + 4 ? static_cast<int32_t>(Le(data + 22, 4)) : 0;
        if (width < 0) width = -width;
        if (height < 0) height = -height;
        return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kPixelLimit;
    }
    auto be32 = [&](size_t at) {
        return static_cast<uint64_t>(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
    };
    if (size >= 24 && std::memcmp(data, "\x89PNG", 4) == 0) return be32(16) * be32(20) > kPixelLimit;
    if (size >= 13 && std::memcmp(data, "GIF", 3) == 0) {
        if (static_cast<uint64_t>(Le(data + 6, 2)) * Le(data + 8, 2) > kPixelLimit) return true;
        // The first frame, decoded whole even where it lies off the screen,
        // when its descriptor follows the global colour table.
        const size_t frame = 13 + (data[10] & 0x80 ? 3u << ((data[10] & 7) + 1) : 0);
        return frame + 10 <= size && data[frame] == 0x2C &&
               static_cast<uint64_t>(Le(data + frame + 5, 2)) * Le(data + frame + 7, 2) > kPixelLimit;
    }
    return false;
}

void CheckAccepted(const ImportedPicture& p, const std::optional<PictureFit>& fit) {
    FUZZ_CHECK(p.problem.empty());
    FUZZ_CHECK(p.bytes.size() >= 54);
    FUZZ_CHECK(Le(reinterpret_cast<const uint8_t*>(p.bytes.data()) + 14, 4) == 40);
    if (fit) FUZZ_CHECK(p.width <= fit->width && p.height <= fit->height);
    cDib dib{};
    int code = DibLoadFileFromBytes(&dib, p.bytes.data(), p.bytes.size(), nullptr);
    if (code == DIBERR_NONE) code = DibDecompress(&dib);
    FUZZ_CHECK(code == DIBERR_NONE);
    FUZZ_CHECK(static_cast<uint32_t>(dib.header.biWidth) == p.width &&
               static_cast<uint32_t>(dib.header.biHeight) == p.height);
    DibFree(&dib);
    for (const std::string& note : p.notes) FUZZ_CHECK(!note.empty() && note.find('\n') == std::string::npos);
}

}  // namespace

void FuzzImport(const uint8_t* data, size_t size) {
    if (ClaimsTooMuch(data, size)) return;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // The check alone: a BMP kept as it is loads in the runtime as it is.
    const FormatCheck check = CheckPicture(bytes);
    FUZZ_CHECK(check.ok != !check.problem.empty() || check.needsDecoder);
    if (check.ok && !check.rewritten) {
        FUZZ_CHECK(check.bytes.empty());
        cDib dib{};
        FUZZ_CHECK(DibLoadFileFromBytes(&dib, data, size, nullptr) == DIBERR_NONE);
        DibFree(&dib);
    }

    const std::optional<PictureFit> fits[] = {std::nullopt, PictureFit{7, 5}};
    for (const std::optional<PictureFit>& fit : fits) {
        const ImportedPicture imported = ImportPicture(bytes, fit);
        if (imported.ok) {
            CheckAccepted(imported, fit);
        } else {
            FUZZ_CHECK(!imported.problem.empty() && imported.problem.find('\n') == std::string::npos);
            FUZZ_CHECK(imported.bytes.empty());
        }
        // A BMP the runtime reads as it is stays byte for byte when it fits.
        if (!fit && check.ok && !check.rewritten)
            FUZZ_CHECK(imported.ok && (imported.bytes == bytes || !imported.notes.empty()));
    }
}

#include "Signature.h"

#include "FileChecks.h"
#include "LittleEndian.h"
#include "Trailer.h"

namespace {

class InputSource : public FileSource {
public:
    explicit InputSource(const std::string& path) : file_(path) {}
    uint64_t Size() override { return file_.size(); }
    bool ReadAt(uint64_t offset, void* buffer, uint32_t count) override {
        return file_.Read(offset, static_cast<char*>(buffer), count) == count;
    }

private:
    InputFile file_;
};

}  // namespace

PackageEnd LocatePackageEndOf(const std::string& path) {
    InputSource source(path);
    return LocatePackageEnd(source);
}

std::string MisplacedSignatureReason(const PackageEnd& end) {
    return "its Security directory names a certificate table (" + std::to_string(end.table.size) + " bytes at " +
           std::to_string(end.table.offset) +
           ") that does not end the file, and bytes after a signature are not covered by it";
}

namespace {

constexpr uint64_t kChecksumSize = 4;

// The image checksum of the first length bytes of path as they are copied:
// the 16-bit little-endian words summed with their carries folded back in,
// plus the length, the checksum field and the Security entry counted as zeros.
uint32_t UnsignedChecksum(const std::string& path, uint64_t length, const CertificateTable& table) {
    uint64_t sum = 0, at = 0;
    ReadBlocks(path, 0, length, [&](const char* data, size_t size) {
        for (size_t i = 0; i < size; ++i, ++at) {
            const bool cleared = (at >= table.checksumOffset && at < table.checksumOffset + kChecksumSize) ||
                                 (at >= table.entryOffset && at < table.entryOffset + kSecurityEntrySize);
            if (!cleared) sum += static_cast<uint64_t>(static_cast<uint8_t>(data[i])) << (at % 2 * 8);
        }
        // Folding now and then keeps the sum far from overflowing and gives the same result.
        sum = (sum & 0xFFFF) + (sum >> 16);
    });
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + length);
}

}  // namespace

void CopyUnsigned(OutputFile& out, const std::string& path, uint64_t length, const PackageEnd& end) {
    const CertificateTable& table = end.table;
    // The checksum lies before the directories; a file that ends inside them is copied as it is.
    if (end.signing != FileSigning::Signed || table.entryOffset + kSecurityEntrySize > length) {
        out.CopyFrom(path, 0, length);
        return;
    }
    // The signer's checksum is the signed file's: the runtime gets its own
    // back, the one it had before it was signed when that was correct.
    uint8_t checksum[kChecksumSize];
    le::Write32(checksum, UnsignedChecksum(path, length, table));
    const char cleared[kSecurityEntrySize] = {};
    const uint64_t afterChecksum = table.checksumOffset + kChecksumSize;
    out.CopyFrom(path, 0, table.checksumOffset);
    out.Write(reinterpret_cast<const char*>(checksum), sizeof checksum);
    out.CopyFrom(path, afterChecksum, table.entryOffset - afterChecksum);
    out.Write(cleared, sizeof cleared);
    out.CopyFrom(path, table.entryOffset + kSecurityEntrySize, length - table.entryOffset - kSecurityEntrySize);
}

uint64_t PaddingBeforeTrailer(uint64_t programEnd) {
    const uint64_t alignment = kMaxSignaturePadding + 1;
    return (alignment - (programEnd + kTrailerSize) % alignment) % alignment;
}

void WriteUnsignedRuntime(const std::string& target, const std::string& file, uint64_t length, const PackageEnd& end,
                          std::vector<std::string>& warnings) {
    OutputFile out(target);
    CopyUnsigned(out, file, length, end);
    out.Commit();
    if (end.signing == FileSigning::Signed)
        warnings.push_back(file +
                           " is signed: runtime.scr is written without its signature; sign the saver packed "
                           "from the parts again");
}

std::string SignatureIniLines(const PackageEnd& end) {
    if (end.signing != FileSigning::Signed) return "Signed=0\n";
    return "Signed=1\nCertificateTableOffset=" + std::to_string(end.table.offset) +
           "\nCertificateTableSize=" + std::to_string(end.table.size) +
           "\nSignaturePadding=" + std::to_string(end.padding) + "\n; signed: a certificate table of " +
           std::to_string(end.table.size) + " bytes at " + std::to_string(end.table.offset) + " ends the file, after " +
           std::to_string(end.padding) +
           " bytes of padding; the signature, if valid, covers the package (the certificate is not checked here)\n";
}

nlohmann::ordered_json SignatureJson(const PackageEnd& end) {
    if (end.signing != FileSigning::Signed) return nullptr;
    return {{"tableOffset", end.table.offset},
            {"tableSize", end.table.size},
            {"padding", end.padding},
            {"coversPackage", true}};
}

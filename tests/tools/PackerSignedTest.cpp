// Savers and runtimes signed as signtool and osslsigncode leave them (zero
// padding to a multiple of 8, then the certificate table the Security entry
// names), laid out by hand: the packer finds the package before the table,
// leaves the signature out of what it copies, and takes a file with bytes
// after its table for one without a package.
#include <gtest/gtest.h>

#include <string>

#include "PackerFixture.h"

namespace {

constexpr size_t kOptional = 0x80 + 24;
constexpr size_t kChecksum = kOptional + 64, kSecurity = kOptional + 128;
constexpr uint32_t kTableSize = 1488;

void Put32(std::string& b, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// A runtime whose optional header counts its 16 data directories.
std::string Runtime() {
    std::string b = MakePe(2, false, 6000);
    Put32(b, kOptional + 92, 16);
    return b;
}

std::string Signed(std::string file) {
    file.append((8 - file.size() % 8) % 8, '\0');
    Put32(file, kSecurity, static_cast<uint32_t>(file.size()));
    Put32(file, kSecurity + 4, kTableSize);
    Put32(file, kChecksum, 0x12345678);  // the signer's checksum of the signed file
    std::string table(kTableSize, '\x30');
    Put32(table, 0, kTableSize);
    return file + table;
}

// The bytes of a copy with the signer's checksum taken as the copy's own.
std::string ChecksumOf(const std::string& copy, std::string expected) {
    expected.replace(kChecksum, 4, copy.substr(kChecksum, 4));
    return expected;
}

std::string Lines(std::string text) {
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    return text;
}

class PackerSigned : public PackInputsTest {
protected:
    PackerSigned() : PackInputsTest("signed") {}
    void SetUp() override {
        PackInputsTest::SetUp();
        WriteFileBytes(Utf8Path(runtime), Runtime());
    }
    RunResult PackOn(const std::string& runtimeFile, const std::string& out, bool replace = false) const {
        std::vector<std::string> args = {"pack", "--runtime", runtimeFile, "--program", program, "-o", out};
        if (replace) args.push_back("--replace");
        return Run(args);
    }
};

TEST_F(PackerSigned, FindsThePackageBeforeTheTableAndLeavesTheSignatureOut) {
    const std::string packed = dir / "Sea.scr", signedSaver = dir / "Signed.scr";
    ASSERT_EQ(0, Pack(packed).exitCode);
    // As an earlier packer wrote it, without the zeros that end the package
    // on a multiple of 8: the signer pads it.
    const std::string packedBytes = ReadFileBytes(Utf8Path(packed));
    const std::string unsignedBytes = packedBytes.substr(0, 26000) + packedBytes.substr(packedBytes.size() - 492);
    WriteFileBytes(Utf8Path(signedSaver), Signed(unsignedBytes));
    const size_t padding = 4;

    RunResult inspect = Run({"inspect", signedSaver});
    ASSERT_EQ(0, inspect.exitCode) << inspect.err;
    EXPECT_NE(std::string::npos, inspect.out.find("TrailerOffset=" + std::to_string(unsignedBytes.size() - 492)));
    EXPECT_NE(std::string::npos, Run({"inspect", packed}).out.find("Signed=0\n"));
    EXPECT_NE(std::string::npos, inspect.out.find("Signed=1\nCertificateTableOffset="));
    EXPECT_NE(std::string::npos,
              inspect.out.find("CertificateTableSize=1488\nSignaturePadding=" + std::to_string(padding) + "\n"))
        << inspect.out;

    RunResult unpack = Run({"unpack", signedSaver, "-d", dir / "parts"});
    ASSERT_EQ(0, unpack.exitCode) << unpack.err;
    const std::string runtimeCopy = ReadFileBytes(Utf8Path(dir / "parts/runtime.scr"));
    EXPECT_TRUE(ChecksumOf(runtimeCopy, Runtime()) == runtimeCopy) << "no table, an empty Security entry";
    EXPECT_NE("\x78\x56\x34\x12", runtimeCopy.substr(kChecksum, 4));
    EXPECT_TRUE(MakePe(2, false, 20000) == ReadFileBytes(Utf8Path(dir / "parts/program.exe")));

    // The signed saver as the runtime of a new one.
    RunResult again = PackOn(signedSaver, dir / "Again.scr", true);
    ASSERT_EQ(0, again.exitCode) << again.err;
    EXPECT_EQ(1u, LineCount(again.err)) << again.err;
    EXPECT_EQ("scrkit: warning: " + signedSaver +
                  " is signed: the saver gets the runtime without its signature, which the package would void; "
                  "sign the finished saver\n",
              Lines(again.err));
    const std::string repacked = ReadFileBytes(Utf8Path(dir / "Again.scr"));
    EXPECT_TRUE(ChecksumOf(repacked, Runtime()) == repacked.substr(0, 6000));
    EXPECT_TRUE(unsignedBytes.substr(6000, 20000) == repacked.substr(6000, 20000));
}

TEST_F(PackerSigned, BytesAfterTheSignatureAreNoPackage) {
    const std::string packed = dir / "Sea.scr", added = dir / "Added.scr", signedRuntime = dir / "signed.scr";
    ASSERT_EQ(0, Pack(packed).exitCode);
    const std::string signedBytes = Signed(ReadFileBytes(Utf8Path(packed)));
    // Another package appended after the signature, which does not cover it.
    WriteFileBytes(Utf8Path(added), signedBytes + ReadFileBytes(Utf8Path(packed)).substr(6000));
    RunResult inspect = Run({"inspect", added});
    EXPECT_EQ(4, inspect.exitCode);
    EXPECT_NE(std::string::npos, inspect.err.find("has no package: its Security directory names a certificate table"))
        << inspect.err;
    EXPECT_EQ(4, Run({"unpack", added, "-d", dir / "parts"}).exitCode);
    RunResult pack = PackOn(added, dir / "Out.scr", true);
    EXPECT_EQ(2, pack.exitCode);
    EXPECT_NE(std::string::npos, pack.err.find("that does not end the file")) << pack.err;

    // A signed runtime without a package packs, without its signature.
    WriteFileBytes(Utf8Path(signedRuntime), Signed(Runtime()));
    RunResult fromSigned = PackOn(signedRuntime, dir / "FromSigned.scr");
    ASSERT_EQ(0, fromSigned.exitCode) << fromSigned.err;
    EXPECT_EQ(1u, LineCount(fromSigned.err)) << fromSigned.err;
    const std::string out = ReadFileBytes(Utf8Path(dir / "FromSigned.scr"));
    EXPECT_TRUE(ChecksumOf(out, Runtime()) == out.substr(0, 6000));
}

}  // namespace

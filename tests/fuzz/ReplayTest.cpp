// Every seed and every input a fuzzer once failed on, through the targets'
// own code, in each build: a fixed fault stays fixed on the host, under the
// sanitizers and in the i686 build.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Dib.h"
#include "FuzzTargets.h"
#include "PictureImport.h"
#include "Trailer.h"

namespace fs = std::filesystem;

namespace {

using Target = int (*)(const uint8_t*, size_t);

int Run(Target target, const std::string& bytes) {
    return target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::vector<Seed> Regressions(const char* name) {
    std::vector<Seed> files;
    const fs::path dir = fs::path(SCRKIT_FUZZ_REGRESSIONS) / name;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().filename() == ".keep") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files.emplace_back(entry.path().filename().string(), bytes.str());
    }
    return files;
}

void Replay(Target target, const std::vector<Seed>& inputs) {
    for (const Seed& input : inputs) {
        SCOPED_TRACE(input.first);
        EXPECT_EQ(0, Run(target, input.second));
    }
}

}  // namespace

TEST(FuzzReplayTest, PictureSeeds) {
    std::vector<Seed> seeds = PictureSeeds();
    ASSERT_GE(seeds.size(), 10u);
    Replay(FuzzPicture, seeds);
}
TEST(FuzzReplayTest, PictureRegressions) { Replay(FuzzPicture, Regressions("picture")); }

TEST(FuzzReplayTest, TrailerSeeds) {
    std::vector<Seed> seeds = TrailerSeeds();
    ASSERT_GE(seeds.size(), 4u);
    Replay(FuzzTrailer, seeds);
}
TEST(FuzzReplayTest, TrailerRegressions) { Replay(FuzzTrailer, Regressions("trailer")); }

TEST(FuzzReplayTest, PackageSeeds) {
    std::vector<Seed> seeds = PackageSeeds();
    ASSERT_GE(seeds.size(), 6u);
    Replay(FuzzPackage, seeds);
}
TEST(FuzzReplayTest, PackageRegressions) { Replay(FuzzPackage, Regressions("package")); }

TEST(FuzzReplayTest, ImportSeeds) {
    std::vector<Seed> seeds = ImportSeeds();
    ASSERT_GE(seeds.size(), 20u);
    Replay(FuzzImport, seeds);
}
TEST(FuzzReplayTest, ImportRegressions) { Replay(FuzzImport, Regressions("import")); }

// The seeds reach past the first checks: a target that refused every input
// early would pass everything above and test nothing.
TEST(FuzzReplayTest, SeedsIncludeInputsTheCodeAccepts) {
    int pictures = 0;
    for (const Seed& seed : PictureSeeds()) {
        cDib dib{};
        if (DibLoadFileFromBytes(&dib, seed.second.data(), seed.second.size(), nullptr) == DIBERR_NONE) ++pictures;
        DibFree(&dib);
    }
    EXPECT_GE(pictures, 8);
    int trailers = 0;
    for (const Seed& seed : TrailerSeeds()) {
        if (seed.second.size() < kTrailerSize) continue;
        uint8_t bytes[kTrailerSize];
        std::memcpy(bytes, seed.second.data(), kTrailerSize);
        PackageTrailer t;
        if (DecodeTrailer(bytes, t)) ++trailers;
    }
    EXPECT_GE(trailers, 3);
    int imports = 0;
    for (const Seed& seed : ImportSeeds()) imports += ImportPicture(seed.second, std::nullopt).ok;
    EXPECT_GE(imports, 12);
}

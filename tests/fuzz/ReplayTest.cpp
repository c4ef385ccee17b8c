// Every seed, the corpus each fuzzer grew and every input a fuzzer once
// failed on, through the targets' own code and checks, in each build: a
// fixed fault stays fixed on the host, under the sanitizers and in the i686
// build, and a broken property fails the replay with the input's name.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Dib.h"
#include "FolderArchive.h"
#include "FuzzTargets.h"
#include "PictureImport.h"
#include "Trailer.h"

namespace fs = std::filesystem;

namespace {

using Target = void (*)(const uint8_t*, size_t);

// A broken property ends this input only: the replay names it and goes on.
struct BrokenProperty {
    std::string what;
};

[[noreturn]] void ThrowBrokenProperty(const char* file, int line, const char* check) {
    throw BrokenProperty{std::string(file) + ":" + std::to_string(line) + ": check failed: " + check};
}

class FuzzReplayTest : public testing::Test {
protected:
    void SetUp() override { SetFuzzFailureHandler(ThrowBrokenProperty); }
    void TearDown() override { SetFuzzFailureHandler(nullptr); }
};

void Replay(Target target, const std::vector<Seed>& inputs) {
    for (const Seed& input : inputs) {
        try {
            target(reinterpret_cast<const uint8_t*>(input.second.data()), input.second.size());
        } catch (const BrokenProperty& broken) {
            ADD_FAILURE() << input.first << ": " << broken.what;
        }
    }
}

// The inputs saved for a target: the corpus its fuzzer grew, minimised, and
// any input it once failed on.
std::vector<Seed> SavedInputs(const char* name) {
    std::vector<Seed> files;
    const fs::path dir = fs::path(SCRKIT_FUZZ_REGRESSIONS) / name;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files.emplace_back(entry.path().filename().string(), bytes.str());
    }
    return files;
}

bool LoadsAsPicture(const std::string& bytes) {
    cDib dib{};
    const bool loaded = DibLoadFileFromBytes(&dib, bytes.data(), bytes.size(), nullptr) == DIBERR_NONE;
    DibFree(&dib);
    return loaded;
}

bool HasTrailer(const std::string& bytes) {
    if (bytes.size() < kTrailerSize) return false;
    uint8_t trailer[kTrailerSize];
    std::memcpy(trailer, bytes.data(), kTrailerSize);
    PackageTrailer t;
    return DecodeTrailer(trailer, t);
}

bool HasPackageTrailer(const std::string& bytes) {
    return bytes.size() >= kTrailerSize && HasTrailer(bytes.substr(bytes.size() - kTrailerSize));
}

bool Imports(const std::string& bytes) { return ImportPicture(bytes, std::nullopt).ok; }

// The archive's end record is found and sound.
bool ReadsAsFolder(const std::string& bytes) {
    struct Source : ArchiveSource {
        const std::string& b;
        explicit Source(const std::string& bytes) : b(bytes) {}
        bool ReadAt(uint32_t offset, void* buffer, uint32_t count) override {
            if (offset > b.size() || b.size() - offset < count) return false;
            std::memcpy(buffer, b.data() + offset, count);
            return true;
        }
    } source(bytes);
    FolderEnd end;
    return ReadFolderEnd(source, static_cast<uint32_t>(bytes.size()), end) == FolderOk;
}

// How many inputs the code accepts at its first step: a corpus that is all
// accepted or all refused has lost the other half of the cases.
int Accepted(const std::vector<Seed>& inputs, bool (*accepts)(const std::string&)) {
    int count = 0;
    for (const Seed& input : inputs) count += accepts(input.second);
    return count;
}

// Every fuzz target, with its seeds and the first check its code makes: the
// replay tests below, and the list of the saved corpora they replay, come
// from this one table.
struct FuzzTarget {
    const char* name;  // its folder in regressions/ and its fuzzer, fuzz_NAME
    Target target;
    std::vector<Seed> (*seeds)();
    bool (*accepts)(const std::string&);
    size_t leastSeeds;       // seeds there are at least
    int leastAcceptedSeeds;  // of them accepted at the first check
};

const FuzzTarget kTargets[] = {
    {"picture", FuzzPicture, PictureSeeds, LoadsAsPicture, 10, 8},
    {"trailer", FuzzTrailer, TrailerSeeds, HasTrailer, 4, 3},
    {"package", FuzzPackage, PackageSeeds, HasPackageTrailer, 6, 3},
    {"import", FuzzImport, ImportSeeds, Imports, 20, 12},
    {"folder", FuzzFolder, FolderSeeds, ReadsAsFolder, 6, 5},
};

}  // namespace

// Fails the replay, with the input's name and the check, rather than passing
// whatever the target finds.
TEST_F(FuzzReplayTest, ABrokenPropertyFailsTheReplayNamingTheInput) {
    const Target refusesAll = [](const uint8_t*, size_t size) { FUZZ_CHECK(size == 0); };
    EXPECT_NONFATAL_FAILURE(Replay(refusesAll, {{"empty", ""}, {"one-byte", "x"}}), "one-byte: " __FILE__);
    EXPECT_NONFATAL_FAILURE(Replay(refusesAll, {{"one-byte", "x"}}), "check failed: size == 0");
}

TEST_F(FuzzReplayTest, Seeds) {
    for (const FuzzTarget& t : kTargets) {
        SCOPED_TRACE(t.name);
        const std::vector<Seed> seeds = t.seeds();
        ASSERT_GE(seeds.size(), t.leastSeeds);
        Replay(t.target, seeds);
    }
}

// One test per target, so that one target's corpus can be replayed alone
// (valgrind replays the picture import's: FuzzReplay/Regressions.Replay/import).
class Regressions : public FuzzReplayTest, public testing::WithParamInterface<const FuzzTarget*> {};

TEST_P(Regressions, Replay) {
    const FuzzTarget& t = *GetParam();
    const std::vector<Seed> inputs = SavedInputs(t.name);
    ASSERT_GE(inputs.size(), 10u) << "the saved corpus is there";
    const int accepted = Accepted(inputs, t.accepts);
    EXPECT_GT(accepted, 0) << "some inputs reach past the first checks";
    EXPECT_LT(accepted, static_cast<int>(inputs.size())) << "some inputs are refused";
    Replay(t.target, inputs);
}

std::vector<const FuzzTarget*> AllTargets() {
    std::vector<const FuzzTarget*> all;
    for (const FuzzTarget& t : kTargets) all.push_back(&t);
    return all;
}

INSTANTIATE_TEST_SUITE_P(FuzzReplay, Regressions, testing::ValuesIn(AllTargets()),
                         [](const testing::TestParamInfo<const FuzzTarget*>& info) {
                             return std::string(info.param->name);
                         });

// Every saved corpus belongs to a target of the table: a new target's corpus
// is replayed as soon as it is saved.
TEST_F(FuzzReplayTest, EverySavedCorpusIsReplayed) {
    for (const auto& entry : fs::directory_iterator(SCRKIT_FUZZ_REGRESSIONS)) {
        if (!entry.is_directory()) continue;
        const std::string name = entry.path().filename().string();
        bool listed = false;
        for (const FuzzTarget& t : kTargets) listed = listed || name == t.name;
        EXPECT_TRUE(listed) << "regressions/" << name << " has no target in the replay's table";
    }
}

// The seeds reach past the first checks: a target that refused every input
// early would pass everything above and test nothing.
TEST_F(FuzzReplayTest, SeedsIncludeInputsTheCodeAccepts) {
    for (const FuzzTarget& t : kTargets) EXPECT_GE(Accepted(t.seeds(), t.accepts), t.leastAcceptedSeeds) << t.name;
}

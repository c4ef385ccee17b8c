// Writes the seed corpora: fuzz_seeds DIR makes DIR/picture, DIR/trailer, DIR/package, DIR/import, DIR/folder.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "FuzzTargets.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds DIR\n";
        return 1;
    }
    const std::pair<const char*, std::vector<Seed> (*)()> corpora[] = {{"picture", PictureSeeds},
                                                                       {"trailer", TrailerSeeds},
                                                                       {"package", PackageSeeds},
                                                                       {"import", ImportSeeds},
                                                                       {"folder", FolderSeeds}};
    for (const auto& [name, make] : corpora) {
        const fs::path dir = fs::path(argv[1]) / name;
        fs::create_directories(dir);
        for (const Seed& seed : make()) {
            std::ofstream out(dir / seed.first, std::ios::binary | std::ios::trunc);
            out.write(seed.second.data(), static_cast<std::streamsize>(seed.second.size()));
            if (!out) {
                std::cerr << "fuzz_seeds: cannot write " << (dir / seed.first).string() << "\n";
                return 1;
            }
        }
    }
    return 0;
}

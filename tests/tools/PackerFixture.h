#pragma once
// The fixture of the tests that run the packer as a process: a scratch folder
// of its own with the packer's usual inputs in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "RunPacker.h"

class PackInputsTest : public ::testing::Test {
protected:
    explicit PackInputsTest(const std::string& tag) : dir(tag) {}
    void SetUp() override { WritePackInputs(dir); }

    // What it printed, with the host's line ends: the Windows console ends lines with CR LF.
    RunResult Run(const std::vector<std::string>& args) const {
        RunResult r = RunPacker(args, dir.path());
        for (std::string* text : {&r.out, &r.err})
            for (size_t at = text->find("\r\n"); at != std::string::npos; at = text->find("\r\n", at))
                text->erase(at, 1);
        return r;
    }
    // The runtime and the program packed into out, with the extra arguments.
    RunResult Pack(const std::string& out, std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {"pack", "--runtime", runtime, "--program", program, "-o", out};
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(args);
    }

    ScratchDir dir;
    std::string runtime = dir / "runtime.scr";
    std::string program = dir / "Game.exe";
    std::string picture = dir / "art.bmp";
};

// The names in a folder, UTF-8, sorted.
inline std::vector<std::string> EntryNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
}

inline size_t LineCount(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

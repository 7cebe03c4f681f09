// Every seed of the receiver fuzzer and every input that once found a fault, run through
// the fuzzer's own scenario runner: the receiver must keep its invariants and end each
// exchange alike whether the answer came whole, in pieces or byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "ReceiverScenario.h"

namespace {
namespace fs = std::filesystem;

std::vector<fs::path> InputsIn(const fs::path& dir) {
    std::vector<fs::path> files;
    if (!fs::is_directory(dir)) return files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().extension() != ".md") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ReplayAll(const fs::path& dir) {
    for (const fs::path& file : InputsIn(dir)) {
        const std::vector<uint8_t> data = ReadFile(file);
        EXPECT_EQ(RunReceiverScenario(data.data(), data.size()), "") << file.filename();
    }
}
}  // namespace

TEST(FuzzRegressions, SeedCorpusKeepsTheReceiverSound) {
    const fs::path dir = fs::path(MQ5830_FUZZ_DIR) / "corpus";
    ASSERT_FALSE(InputsIn(dir).empty()) << "no seeds in " << dir;
    ReplayAll(dir);
}

TEST(FuzzRegressions, EarlierFindingsStayFixed) { ReplayAll(fs::path(MQ5830_FUZZ_DIR) / "regressions"); }

// The same runner must notice a receiver that disagrees with itself; an input that feeds
// nothing is the trivial case and passes.
TEST(FuzzRegressions, EmptyInputIsHarmless) { EXPECT_EQ(RunReceiverScenario(nullptr, 0), ""); }

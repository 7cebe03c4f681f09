// Every seed of the receiver fuzzer and every input that once found a fault, run through
// the fuzzer's own scenario runner: the receiver must keep its invariants and end each
// exchange alike whether the answer came whole, in pieces or byte by byte. A folder that
// is missing or holds nothing to replay fails, so a misspelt path cannot pass unnoticed,
// and the runner itself is checked against receivers with a fault planted in them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ReceiverScenario.h"
#include "protocol/Command.h"
#include "protocol/ProtocolState.h"

namespace {
namespace fs = std::filesystem;

const fs::path kFuzzDir = MQ5830_FUZZ_DIR;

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

std::vector<uint8_t> ReadInput(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replays every input in `dir`. Fails when there is nothing to replay: no folder, no input
// in it, or an input that is empty and so runs no exchange at all.
::testing::AssertionResult ReplaysClean(const fs::path& dir, ReceiverFeed feed = nullptr) {
    const std::vector<fs::path> files = InputsIn(dir);
    if (files.empty()) {
        return ::testing::AssertionFailure()
               << "nothing to replay in " << dir << " (missing, misspelt or empty)";
    }
    std::string faults;
    for (const fs::path& file : files) {
        const std::vector<uint8_t> data = ReadInput(file);
        const std::string fault = data.empty()
                                      ? std::string("empty input")
                                      : RunReceiverScenario(data.data(), data.size(), feed);
        if (!fault.empty()) faults += "\n  " + file.filename().string() + ": " + fault;
    }
    if (!faults.empty()) return ::testing::AssertionFailure() << dir << ":" << faults;
    return ::testing::AssertionSuccess() << files.size() << " inputs";
}

// Planted faults. The first forgets a frame whose header has not all arrived when a new
// call starts: whole answers still pass, answers in pieces do not.
int ForgetsAPartialHeader(CCommand& cmd, int linkType, const unsigned char* bytes, int count) {
    if (LinkBuffer* rx = cmd.RxBufferFor(linkType)) {
        if ((*rx)[LB_RX_SYNCED] == 1 && (*rx)[LB_RX_COUNT] < FRM_DATA) {
            cmd.ResetLinkBuffers(linkType, false);
        }
    }
    return cmd.ReceiveData(linkType, bytes, count);
}

// The second leaves a byte behind in the receive buffer after an accepted answer.
int LeavesTheBufferDirty(CCommand& cmd, int linkType, const unsigned char* bytes, int count) {
    const int result = cmd.ReceiveData(linkType, bytes, count);
    if (result == 1) (*cmd.RxBufferFor(linkType))[FRM_CMD] = RSP_ACK;
    return result;
}

TEST(FuzzRegressions, SeedCorpusKeepsTheReceiverSound) {
    EXPECT_TRUE(ReplaysClean(kFuzzDir / "corpus"));
}

TEST(FuzzRegressions, EarlierFindingsStayFixed) {
    EXPECT_TRUE(ReplaysClean(kFuzzDir / "regressions"));
}

TEST(FuzzRegressions, NothingToReplayFails) {
    // Other builds may run this test at the same time: a folder of this process's own.
    const fs::path scratch =
        fs::path(::testing::TempDir()) / ("fuzz_replay_scratch_" + std::to_string(getpid()));
    fs::remove_all(scratch);
    fs::create_directories(scratch / "empty");
    fs::create_directories(scratch / "notes-only");
    std::ofstream(scratch / "notes-only" / "README.md") << "no inputs here\n";
    fs::create_directories(scratch / "empty-input");
    std::ofstream(scratch / "empty-input" / "nothing").flush();

    for (const char* name : {"regresions", "empty", "notes-only", "empty-input"}) {
        SCOPED_TRACE(name);
        const fs::path dir = name == std::string("regresions") ? kFuzzDir / name : scratch / name;
        EXPECT_FALSE(ReplaysClean(dir));
    }
    fs::remove_all(scratch);
}

TEST(FuzzRegressions, RunnerCatchesAPlantedFault) {
    const std::vector<uint8_t> input = ReadInput(kFuzzDir / "corpus" / "com-connect");
    ASSERT_FALSE(input.empty());
    ASSERT_EQ(RunReceiverScenario(input.data(), input.size()), "");

    const struct {
        const char* name;
        ReceiverFeed feed;
        const char* fault;  // part of the runner's description
    } cases[] = {
        {"receiver that disagrees with itself", ForgetsAPartialHeader, "ends unlike fed whole"},
        {"receiver that breaks an invariant", LeavesTheBufferDirty, "receive buffer not cleared"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fault = RunReceiverScenario(input.data(), input.size(), c.feed);
        EXPECT_NE(fault.find(c.fault), std::string::npos) << "the runner said \"" << fault << '"';
        // and the replay of a whole folder reports it
        EXPECT_FALSE(ReplaysClean(kFuzzDir / "regressions", c.feed));
    }
}

}  // namespace

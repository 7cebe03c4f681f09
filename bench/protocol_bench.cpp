// Receiver throughput, frame building and the queue operations.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "protocol/Command.h"
#include "protocol/SendData.h"

namespace {

// An answer to the poll in the serial send buffer, as the device sends it.
std::vector<uint8_t> PollAnswer(const CCommand& command) {
    // The sequence byte is read from the transmit buffer at the time of the call, which is why the
    // receive benchmarks run BuildSyncFrame before this in every pass.
    std::vector<uint8_t> f = {FRM_SYNC_BYTE, FRM_SYNC_BYTE, FRM_SYNC_BYTE, FRM_REQUEST_MARK, RSP_BLOCK, LINK_COM,
                              command.m_byComTx[FRM_SEQ], 0, 0, BLOCK_STATE, SUB_DEFAULT, STATE_BLOCK_SIZE};
    for (int i = 0; i < STATE_BLOCK_SIZE; ++i) f.push_back(i == STATE_ROLE ? 1 : 0);
    uint8_t c = 0;
    // The check byte is the XOR of everything from the command byte to the last state byte. It
    // must be computed before it and the trailer are appended, or they would enter the sum.
    for (size_t i = FRM_CMD; i < f.size(); ++i) c ^= f[i];
    f.push_back(c);
    f.push_back(FRM_TRAILER);
    return f;
}

// Puts a command object into the serial-link state by setting its members directly, with no port
// opened. Each benchmark builds its own outside the timed loop, so none inherits another's queue
// or buffers.
struct SerialLinkOpen {
    SerialLinkOpen() {
        command.m_nLinkType = LINK_COM;
        command.CopyStateBlock(true);
        command.m_bDeviceStateKnown = 1;
    }
    CCommand command;
};

// Hands over each answer in a single call. The timed loop also includes building the poll and the
// answer, while the byte count covers the answer alone.
void BM_ReceiveWholeFrames(benchmark::State& state) {
    SerialLinkOpen link;
    int64_t bytes = 0;
    for (auto _ : state) {
        link.command.BuildSyncFrame();
        const auto answer = PollAnswer(link.command);
        benchmark::DoNotOptimize(link.command.ReceiveData(LINK_COM, answer.data(), static_cast<int>(answer.size())));
        bytes += static_cast<int64_t>(answer.size());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReceiveWholeFrames);

// Same frames and same building work as BM_ReceiveWholeFrames, but one call per byte, so the
// difference between the two shows the cost of splitting the input.
void BM_ReceiveByteByByte(benchmark::State& state) {
    SerialLinkOpen link;
    int64_t bytes = 0;
    for (auto _ : state) {
        link.command.BuildSyncFrame();
        const auto answer = PollAnswer(link.command);
        for (uint8_t b : answer) benchmark::DoNotOptimize(link.command.ReceiveData(LINK_COM, &b, 1));
        bytes += static_cast<int64_t>(answer.size());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReceiveByteByByte);

void BM_ReceiveGarbage(benchmark::State& state) {
    SerialLinkOpen link;
    std::vector<uint8_t> garbage(4096);
    // The fixed seed gives the same 4096 bytes in every run, which keeps results comparable.
    std::mt19937 rng(7);
    for (auto& b : garbage) {
        b = static_cast<uint8_t>(rng());
        if (b == FRM_SYNC_BYTE) b = FRM_SYNC_BYTE + 1;  // never synchronises: the hunting path at full speed
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(link.command.ReceiveData(LINK_COM, garbage.data(), static_cast<int>(garbage.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(garbage.size()));
}
BENCHMARK(BM_ReceiveGarbage);

void BM_BuildSyncFrameAndSeal(benchmark::State& state) {
    SerialLinkOpen link;
    for (auto _ : state) {
        // Flipping the lowest bit twice restores the byte, so the desired state differs from its
        // starting value on every other pass.
        link.command.m_byStateDesired[0] ^= 1;  // alternate writes and polls
        benchmark::DoNotOptimize(link.command.BuildSyncFrame());
        benchmark::DoNotOptimize(link.command.SealFrame(link.command.m_byComTx));
    }
}
BENCHMARK(BM_BuildSyncFrameAndSeal);

void BM_QueueAddLoadRemove(benchmark::State& state) {
    SerialLinkOpen link;
    for (auto _ : state) {
        link.command.AddSendData(link.command.MakeQueryFrame(CMD_READ, SUB_DEFAULT));
        benchmark::DoNotOptimize(link.command.LoadHead(&link.command.m_byComTx));
        // Pairs one removal with each add, so entries do not pile up over the iterations and
        // change what is being timed.
        link.command.RemoveHead();
    }
}
BENCHMARK(BM_QueueAddLoadRemove);

}  // namespace

// The network link on the event loop against its worker: both run the same scenarios of
// the simulated switcher, and the device must see the same wire from each: the same
// frames in the same order with the same sequence bytes, the same retries and reconnects,
// the same loss with the same cause. A pause on the loop never ends early.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "ConnectionEvents.h"
#include "links/NetLoopPort.h"
#include "links/NetPort.h"
#include "platform/EventLoop.h"
#include "platform/LinkTiming.h"
#include "protocol/Command.h"
#include "sim/SimSwitcher.h"
#include "sim/SimTcpServer.h"

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int LOOP_TEST_SHRINK = 5;
constexpr int LOOP_TEST_PATIENCE_MS = 20000;  // generous: the machine is shared
constexpr auto LOOP_TEST_SLACK = std::chrono::milliseconds(1);

enum class Driver { Worker, Loop };

struct WireRun {
    std::vector<std::vector<uint8_t>> frames;  // PC to device, in order
    std::vector<Clock::time_point> times;
    int nConnections = 0;
    bool bLost = false;
    LinkFailure eCause = LinkFailure::None;
    std::string strReason;
};

struct Row {
    const char* szScenario;
    int nParam;
    size_t nFrames;  // compared, unless the link is lost before
};

class NetLoopTest : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        SetLinkTiming(LinkTiming::Shrunk(LOOP_TEST_SHRINK));
        ASSERT_EQ(m_loop.Start(LOOP_TEST_SLACK), 1);
    }
    void TearDown() override {
        m_loop.Stop();
        SetLinkTiming(LinkTiming{});
    }

    WireRun Run(Driver driver) {
        const Row row = GetParam();
        SimConfig config;
        config.strScenario = row.szScenario;
        config.nScenarioParam = row.nParam;
        CSimSwitcher sim(config);
        CSimTcpServer server(sim);
        WireRun run;
        if (server.Start() != 1) {
            ADD_FAILURE() << "the simulator does not start";
            return run;
        }
        CMessageQueue queue;
        CCommand command;
        command.ResetProtocolState();
        command.SeedFrameSequence(5830);
        command.SetObserver(&queue);
        command.m_nLinkType = LINK_WIFI;
        std::unique_ptr<CLinkPort> port;
        if (driver == Driver::Worker)
            port = std::make_unique<CNetPort>(command);
        else
            port = std::make_unique<CNetLoopPort>(command, m_loop);
        LinkTarget target;
        target.strIpAddress = "127.0.0.1";
        target.nNetPort = server.Port();
        EXPECT_EQ(port->OpenTarget(target), 1);
        command.ClearQueue();
        {
            std::lock_guard<CCriticalSection> lock(command.m_csMainLock);
            command.QueueVersionQuery();
        }
        EXPECT_EQ(port->Start(), 1);
        const auto giveUp = Clock::now() + milliseconds(LOOP_TEST_PATIENCE_MS);
        auto fromPc = [&sim] {
            size_t n = 0;
            for (const SimFrameRecord& r : sim.Records()) n += r.bFromPc ? 1 : 0;
            return n;
        };
        while (fromPc() < row.nFrames && queue.Count(WM_LINK_CLOSED) == 0 && Clock::now() < giveUp)
            std::this_thread::sleep_for(milliseconds(5));
        port->Close();
        server.Stop();
        for (const SimFrameRecord& r : sim.Records()) {
            if (!r.bFromPc) continue;
            run.frames.push_back(r.bytes);
            run.times.push_back(r.time);
        }
        run.nConnections = server.ConnectionCount();
        run.bLost = queue.Count(WM_LINK_CLOSED) > 0;
        run.eCause = queue.LastLostCause();
        run.strReason = queue.LastLostReason();
        if (!run.bLost && run.frames.size() > row.nFrames) {
            run.frames.resize(row.nFrames);
            run.times.resize(row.nFrames);
        }
        return run;
    }

    CEventLoop m_loop;
};

TEST_P(NetLoopTest, TheDeviceSeesTheWorkersWire) {
    const WireRun worker = Run(Driver::Worker);
    const WireRun loop = Run(Driver::Loop);
    ASSERT_FALSE(worker.frames.empty());
    EXPECT_EQ(loop.frames, worker.frames) << "frames, order or sequence bytes differ";
    EXPECT_EQ(loop.nConnections, worker.nConnections) << "reconnects differ";
    EXPECT_EQ(loop.bLost, worker.bLost);
    EXPECT_EQ(loop.eCause, worker.eCause);
    EXPECT_EQ(loop.strReason, worker.strReason);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, NetLoopTest,
                         ::testing::Values(Row{"normal", 0, 12}, Row{"silent", 0, 12}, Row{"silent-after", 2, 12},
                                           Row{"drop-after", 2, 8}, Row{"split", 10, 8}, Row{"slow", 2, 6},
                                           Row{"garbage", 0, 8}, Row{"wrong-seq", 0, 12},
                                           Row{"bad-checksum", 0, 12}, Row{"refuse", 0, 8}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             std::string name = info.param.szScenario;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// A poll's frames follow each other no sooner than the step pauses between them allow
// (prepare's, the send's, the receive's): the loop may serve a pause late, within its
// slack and the machine's delays, but never early.
TEST(NetLoopTiming, PausesNeverEndEarly) {
    SetLinkTiming(LinkTiming::Shrunk(LOOP_TEST_SHRINK));
    CEventLoop loop;
    ASSERT_EQ(loop.Start(LOOP_TEST_SLACK), 1);
    CSimSwitcher sim(SimConfig{});
    CSimTcpServer server(sim);
    ASSERT_EQ(server.Start(), 1);
    CMessageQueue queue;
    CCommand command;
    command.ResetProtocolState();
    command.SetObserver(&queue);
    command.m_nLinkType = LINK_WIFI;
    CNetLoopPort port(command, loop);
    LinkTarget target;
    target.strIpAddress = "127.0.0.1";
    target.nNetPort = server.Port();
    ASSERT_EQ(port.OpenTarget(target), 1);
    command.ClearQueue();
    ASSERT_EQ(port.Start(), 1);
    std::this_thread::sleep_for(milliseconds(600));
    port.Close();
    server.Stop();
    const LinkTiming t = Timing();
    const auto floor = milliseconds(2 * t.nNetCyclePause + t.nNetReceivePause);
    std::vector<Clock::time_point> times;
    for (const SimFrameRecord& r : sim.Records())
        if (r.bFromPc) times.push_back(r.time);
    ASSERT_GE(times.size(), 5u);
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], floor - milliseconds(1)) << "frame " << i << " came early";
    SetLinkTiming(LinkTiming{});
}

// Deadlines within the slack of each other end in one wake-up; none ends early.
TEST(EventLoop, DeadlinesWithinTheSlackShareOneWakeUp) {
    struct Client : CLoopClient {
        std::atomic<int> nFired{0};
        Clock::time_point tDue, tFired;
        void OnDescriptorReady() override {}
        void OnDeadline() override {
            tFired = Clock::now();
            ++nFired;
        }
    };
    CEventLoop loop;
    ASSERT_EQ(loop.Start(milliseconds(5)), 1);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 50; ++i) clients.push_back(std::make_unique<Client>());
    unsigned long long before = 0;
    loop.Run([&] {
        before = loop.WakeUps();
        const auto base = Clock::now() + milliseconds(50);
        for (size_t i = 0; i < clients.size(); ++i) {
            clients[i]->tDue = base + std::chrono::microseconds(80 * i);  // all within 4 ms
            loop.SetDeadline(*clients[i], clients[i]->tDue);
        }
    });
    std::this_thread::sleep_for(milliseconds(200));
    unsigned long long after = 0;
    loop.Run([&] { after = loop.WakeUps(); });
    for (const auto& c : clients) {
        EXPECT_EQ(c->nFired.load(), 1);
        EXPECT_GE(c->tFired, c->tDue);
    }
    // The Run calls' own wake-ups, and the deadlines' one.
    EXPECT_LE(after - before, 3u);
    loop.Stop();
}

}  // namespace

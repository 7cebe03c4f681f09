// The network link with the simulated switcher on 127.0.0.1: whole exchange cycles from
// the version query to the operator's switch, connecting to a unit that is on B->C, and
// the retry rules against the simulator's fault scenarios.
#include <chrono>
#include <thread>

#include "NetLinkFixture.h"
#include "platform/SharedValue.h"
#include "sim/SimSwitcher.h"
#include "sim/SimTcpServer.h"

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class NetSimTest : public NetLinkFixture {
protected:
    void Serve(const SimConfig& config) {
        m_pSwitcher = std::make_unique<CSimSwitcher>(config);
        m_pServer = std::make_unique<CSimTcpServer>(*m_pSwitcher);
        ASSERT_EQ(m_pServer->Start(), 1);
    }
    void TearDown() override {
        NetLinkFixture::TearDown();
        if (m_pServer) m_pServer->Stop();
    }

    int CountFromPc(uint8_t cmd, uint8_t block) const {
        int n = 0;
        for (const SimFrameRecord& r : m_pSwitcher->Records()) {
            n += r.bFromPc && r.nCmd == cmd && r.nBlock == block ? 1 : 0;
        }
        return n;
    }
    // Waits until `done` holds; false when it never did.
    template <class F>
    bool Eventually(F done) const {
        const auto giveUp = Clock::now() + milliseconds(NET_TEST_PATIENCE_MS);
        while (!done()) {
            if (Clock::now() > giveUp) return false;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return true;
    }
    void ConnectAndAcceptVersion(int windowDelayMs = 0) {
        StartWithVersionQuery(m_pServer->Port());
        const auto version = m_queue.WaitFor(WM_VERSION_RESULT, NET_TEST_PATIENCE_MS);
        ASSERT_TRUE(version);
        ASSERT_EQ(version->wParam, VERSION_OK);
        std::this_thread::sleep_for(milliseconds(windowDelayMs));
    }

    std::unique_ptr<CSimSwitcher> m_pSwitcher;
    std::unique_ptr<CSimTcpServer> m_pServer;
};

TEST_F(NetSimTest, FullCyclesFromTheVersionQueryToTheOperatorsSwitch) {
    Serve(SimConfig{});
    ConnectAndAcceptVersion();
    ASSERT_TRUE(Eventually([this] { return CountFromPc(CMD_READ, BLOCK_STATE) >= 3; }));
    EXPECT_EQ(CountFromPc(CMD_READ, BLOCK_VERSION), 1);
    EXPECT_EQ(CountFromPc(CMD_WRITE, BLOCK_STATE), 0);

    // The operator switches to B->C: the next cycle writes it and the unit acknowledges.
    StoreShared(m_command.m_byStateDesired[0], 1);
    StoreShared(m_command.m_bSwitchPending, 1);
    EXPECT_TRUE(Eventually([this] { return m_pSwitcher->Routing() == 1; }));
    EXPECT_TRUE(Eventually([this] { return LoadShared(m_command.m_bSwitchPending) == 0; }));

    // Switched back at the unit's own front panel: a poll brings it to the window.
    m_queue.Clear();
    m_pSwitcher->SetRouting(0);
    EXPECT_TRUE(m_queue.WaitFor(WM_DEVICE_STATE, NET_TEST_PATIENCE_MS));
    EXPECT_EQ(Locked([this] { return m_command.m_byStateDesired[0]; }), 0);
    EXPECT_EQ(m_pServer->ConnectionCount(), 1);
    EXPECT_EQ(m_queue.Count(WM_LINK_CLOSED), 0);
}

// Connecting must not switch a unit: whether the window or the worker takes the lock
// first after the version answer, nothing is written before the unit's state is known,
// and the unit stays on B->C.
TEST_F(NetSimTest, ConnectingToAUnitOnBWritesNothingAndLeavesItOnB) {
    for (int windowDelayCycles : {0, 6}) {
        SCOPED_TRACE(windowDelayCycles);
        TearDown();
        SetUp();
        SimConfig config;
        config.nRouting = 1;
        Serve(config);
        ConnectAndAcceptVersion(windowDelayCycles * Timing().nNetCyclePause * 3);
        EXPECT_TRUE(m_queue.WaitFor(WM_DEVICE_STATE, NET_TEST_PATIENCE_MS));
        ASSERT_TRUE(Eventually([this] { return CountFromPc(CMD_READ, BLOCK_STATE) >= 4; }));
        EXPECT_EQ(CountFromPc(CMD_WRITE, BLOCK_STATE), 0);
        EXPECT_EQ(m_pSwitcher->Routing(), 1);
        EXPECT_EQ(Locked([this] { return m_command.m_byStateDesired[0]; }), 1);
    }
}

// The retry rules against the unit's faults: answers the receiver takes keep the link,
// answers it never takes close it after three tries, one connection each.
TEST_F(NetSimTest, FaultScenarios) {
    struct Case {
        const char* szScenario;
        bool bLinkLost;
        int nMinConnections;
        bool bDeviceRecvTimeout = false;  // the receive time-out at the device's 2000 ms
    } const cases[] = {
        // The pieces come 50 ms apart: the shrunk receive time-out (400 ms) would leave them
        // too little room on a loaded machine.
        {"split", false, 1, true}, {"garbage", false, 1}, {"drop-after", false, 3},
        {"silent", true, 3},       {"refuse", true, 3},   {"wrong-echo", true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szScenario);
        TearDown();
        SetUp();
        if (c.bDeviceRecvTimeout) {
            LinkTiming timing = LinkTiming::Shrunk(NET_TEST_SHRINK);
            timing.nNetRecvTimeout = NET_RECV_TIMEOUT_MS;
            SetLinkTiming(timing);
        }
        Serve(SimConfig{});
        m_pSwitcher->SetScenario(c.szScenario);
        StartPolling(m_pServer->Port());
        if (c.bLinkLost) {
            const auto closed = m_queue.WaitFor(WM_LINK_CLOSED, NET_TEST_PATIENCE_MS);
            ASSERT_TRUE(closed);
            EXPECT_EQ(closed->wParam, LINK_WIFI);
            EXPECT_EQ(m_pServer->ConnectionCount(), 3);
            EXPECT_EQ(CountFromPc(CMD_READ, BLOCK_STATE), 3);  // one frame, tried three times
        } else {
            ASSERT_TRUE(Eventually([&] {
                return CountFromPc(CMD_READ, BLOCK_STATE) >= 6 &&
                       m_pServer->ConnectionCount() >= c.nMinConnections;
            }));
            EXPECT_EQ(m_queue.Count(WM_LINK_CLOSED), 0);
        }
    }
}

}  // namespace

// The serial link against the simulated switcher on a pseudo-terminal, driven the way the
// main window drives it: open, queue the version query, start, and on an accepted version
// take the desired block as the device's and queue the first state poll.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>

#include "links/SerialPort.h"
#include "platform/LinkTiming.h"
#include "ConnectionEvents.h"
#include "platform/SharedValue.h"
#include "protocol/Command.h"
#include "protocol/SendData.h"
#include "sim/SimPty.h"
#include "sim/SimSwitcher.h"

namespace {

class SerialSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::fill(m_cmd.m_byStateDesired, m_cmd.m_byStateDesired + STATE_BLOCK_SIZE, 0);
        std::fill(m_cmd.m_byStateDevice, m_cmd.m_byStateDevice + STATE_BLOCK_SIZE, 0);
        m_cmd.ResetProtocolState();
        m_cmd.SetObserver(&m_queue);
        ASSERT_EQ(m_pty.Start(), 1);
    }
    void TearDown() override {
        m_port.Close();
        SetLinkTiming(LinkTiming{});
    }

    void Connect() {
        m_cmd.m_nLinkType = LINK_COM;
        ASSERT_EQ(m_port.Open(nullptr, SerialPortPathForTest().c_str(), 9600, 'N', 8, 1,
                              EV_RXCHAR | EV_RXFLAG | EV_CTS, 512),
                  1);
        m_cmd.ClearQueue();
        Queue(m_cmd.MakeQueryFrame(CMD_READ, 1), 1);
        ASSERT_EQ(m_port.Start(), 1);
    }

    std::string SerialPortPathForTest() const { return "/dev/" + m_pty.PcPortName(); }

    void Queue(CSendData* frame, int step) {
        std::lock_guard<CCriticalSection> lock(m_cmd.m_csMainLock);
        m_cmd.QueueHandshakeFrame(frame, step);
    }

    // Handles messages as the window would until `message` comes; returns it.
    std::optional<PostedMessage> Pump(unsigned int message, int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return std::nullopt;
            auto m = m_queue.Take(static_cast<int>(left));
            if (!m) return std::nullopt;
            if (m->nMessage == message) return m;
        }
    }

    int PcFramesSent() {
        int n = 0;
        for (const auto& r : m_sw.Records()) n += r.bFromPc ? 1 : 0;
        return n;
    }

    CMessageQueue m_queue;
    CCommand m_cmd;
    CSimSwitcher m_sw;
    CSimPty m_pty{m_sw};
    CSerialPort m_port{m_cmd};
};

// At the device's own timing: connect, switch from A to C to B to C, and keep polling.
TEST_F(SerialSimTest, FullCycleAtRealTiming) {
    Connect();
    auto version = Pump(WM_VERSION_RESULT, 5000);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->wParam, VERSION_OK);

    // Wait until the link polls on its own, then switch.
    const auto polledBy = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (PcFramesSent() < 3 && std::chrono::steady_clock::now() < polledBy) Pump(0, 100);
    ASSERT_GE(PcFramesSent(), 3);
    StoreShared(m_cmd.m_byStateDesired[0], 1);
    StoreShared(m_cmd.m_bSwitchPending, 1);
    const auto switchedBy = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((m_sw.Routing() != 1 || LoadShared(m_cmd.m_bSwitchPending) != 0) &&
           std::chrono::steady_clock::now() < switchedBy)
        Pump(0, 100);
    EXPECT_EQ(m_sw.Routing(), 1);
    EXPECT_EQ(LoadShared(m_cmd.m_bSwitchPending), 0) << "the device acknowledged the write";

    for (const auto& r : m_sw.Records()) {
        if (!r.bFromPc) continue;
        EXPECT_EQ(r.bytes.size(), 29u) << r.Describe();
        EXPECT_TRUE(r.bChecksumOk && r.bTrailerOk) << r.Describe();
        EXPECT_EQ(r.nLink, LINK_COM) << r.Describe();
    }
    EXPECT_EQ(m_queue.Count(WM_LINK_CLOSED), 0);
}

// What each kind of device makes of the connection, at shrunk timing.
TEST_F(SerialSimTest, ScenarioOutcomes) {
    struct Case {
        const char* scenario;
        int versionResult;  // -99: none posted before the link closed
        bool linkLost;
        int timingDivisor = 10;
    };
    const Case cases[] = {
        // Pieces 50 ms apart: at the device's timing, so that the 500 ms wait after a header
        // keeps its distance from them under load (shrunk tenfold it would be 50 ms too).
        {"split", VERSION_OK, false, 1},
        // Byte by byte, 10 ms apart: at the device's timing each read run takes several
        // bytes, so the limit of empty reads is not reached.
        {"slow", VERSION_OK, false, 1},
        {"garbage", VERSION_OK, false},
        {"version-high", VERSION_TOO_HIGH, false},
        {"foreign-tag", VERSION_TAG_MISSING, false},
        {"silent", -99, true},
        {"refuse", -99, true},
        {"bad-checksum", -99, true},
        {"wrong-link", -99, true},
        {"long-length", -99, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        SetLinkTiming(LinkTiming::Shrunk(c.timingDivisor));
        m_port.Close();
        m_queue.Clear();
        m_sw.SetScenario(c.scenario);
        Connect();
        if (c.versionResult != -99) {
            auto result = Pump(WM_VERSION_RESULT, 5000);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->wParam, c.versionResult);
        }
        if (c.linkLost) {
            ASSERT_TRUE(Pump(WM_LINK_CLOSED, 10000));
            EXPECT_EQ(m_queue.Count(WM_VERSION_RESULT), 0);
        } else {
            EXPECT_FALSE(Pump(WM_LINK_CLOSED, 400));
        }
    }
}

TEST_F(SerialSimTest, FrontPanelSwitchIsShown) {
    SetLinkTiming(LinkTiming::Shrunk(10));
    m_sw.SetScenario("front-panel", 300);
    Connect();
    // The device's first report, then its front panel's change.
    ASSERT_TRUE(Pump(WM_DEVICE_STATE, 5000));
    ASSERT_TRUE(Pump(WM_DEVICE_STATE, 5000));
    std::lock_guard<CCriticalSection> lock(m_cmd.m_csMainLock);
    EXPECT_EQ(m_cmd.m_byStateDesired[0], 1);
}

TEST_F(SerialSimTest, PortGoneLosesTheLink) {
    SetLinkTiming(LinkTiming::Shrunk(10));
    Connect();
    ASSERT_TRUE(Pump(WM_VERSION_RESULT, 5000));
    m_pty.Hangup();
    auto closed = Pump(WM_LINK_CLOSED, 5000);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->wParam, 1);
}

}  // namespace

// The Windows links against the Linux simulator: mk/windows.mk starts it on 127.0.0.1 and
// maps a COM port of the Wine prefix to its pseudo-terminal, and names both here through
// MQ5830_SIM_TCP_PORT and MQ5830_SIM_COM (a port above COM9, so the "\\.\" form is what
// opens it). One switcher serves both links, as one unit with two cables would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "ConnectionEvents.h"
#include "links/Connection.h"
#include "links/LinkKinds.h"
#include "links/NetPort.h"
#include "links/SerialPort.h"
#include "platform/LinkTiming.h"
#include "platform/SerialDevice.h"
#include "ConnectionTestPeer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int PATIENCE_MS = 20000;  // generous: Wine and a shared machine

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The simulator the run started; a test without it fails (it is never skipped).
struct SimTarget {
    std::string strComPort = Env("MQ5830_SIM_COM");
    int nTcpPort = std::atoi(Env("MQ5830_SIM_TCP_PORT").c_str());
    bool Present() const { return !strComPort.empty() && nTcpPort > 0; }
};


class CLinkTypeTap : public CFrameTap {
public:
    void OnLinkBytes(LinkDirection direction, const unsigned char* bytes, int count,
                     std::chrono::steady_clock::time_point) override {
        if (direction != LinkDirection::ToDevice || count <= FRM_LINK) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_linkTypes.insert(bytes[FRM_LINK]);
    }
    std::set<int> LinkTypes() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_linkTypes;
    }

private:
    mutable std::mutex m_mutex;
    std::set<int> m_linkTypes;
};

struct CSimConnection {
    explicit CSimConnection(LinkKind kind) {
        const SimTarget sim;
        if (kind == LinkKind::Serial) {
            nLinkType = LINK_COM;
            target.strSerialPath = SerialPortPath(sim.strComPort);
        } else {
            nLinkType = LINK_WIFI;
            target.strIpAddress = "127.0.0.1";
            target.nNetPort = sim.nTcpPort;
        }
        connection.SetFrameTap(&tap);
    }
    ~CSimConnection() { connection.Close(); }

    bool Connect() { return connection.Connect(nLinkType, target) == 1; }
    bool Ready() {
        const auto verdict = events.WaitFor(WM_VERSION_RESULT, PATIENCE_MS);
        if (!verdict || verdict->wParam != VERSION_OK) return false;
        return events.WaitFor(WM_DEVICE_STATE, PATIENCE_MS).has_value();
    }
    template <class F>
    bool Eventually(F done) const {
        const auto giveUp = Clock::now() + std::chrono::milliseconds(PATIENCE_MS);
        while (!done()) {
            if (Clock::now() > giveUp) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    int nLinkType = LINK_NONE;
    LinkTarget target;
    CMessageQueue events;
    CLinkTypeTap tap;
    CConnection connection{&events};
};

class LinkToLinuxSim : public ::testing::TestWithParam<LinkKind> {
protected:
    void SetUp() override { ASSERT_TRUE(SimTarget().Present()) << "run through make windows-test"; }
};

// The whole connection sequence, a switch the device acknowledges, and the device keeping
// it for the next connection; then back, so the test leaves the unit as it found it.
TEST_P(LinkToLinuxSim, ConnectsSwitchesAndTheDeviceKeepsIt) {
    int before = ROUTING_A;
    {
        CSimConnection end(GetParam());
        ASSERT_TRUE(end.Connect()) << end.connection.LastOpenError();
        ASSERT_TRUE(end.Ready());
        before = CConnectionTestPeer::Snapshot(end.connection).nRouting;
        const int other = before == ROUTING_A ? ROUTING_B : ROUTING_A;
        ASSERT_EQ(end.connection.RequestSwitch(other), 1);
        EXPECT_TRUE(end.Eventually([&] { return CConnectionTestPeer::Snapshot(end.connection).bSwitchPending == 0; }));
        EXPECT_EQ(end.tap.LinkTypes(), std::set<int>{end.nLinkType});
        EXPECT_EQ(end.events.Count(WM_LINK_CLOSED), 0);
        EXPECT_EQ(end.connection.Close(), 1);
    }
    CSimConnection again(GetParam());
    ASSERT_TRUE(again.Connect()) << again.connection.LastOpenError();
    ASSERT_TRUE(again.Ready());
    EXPECT_NE(CConnectionTestPeer::Snapshot(again.connection).nRouting, before) << "the device did not keep the switch";
    ASSERT_EQ(again.connection.RequestSwitch(before), 1);
    EXPECT_TRUE(again.Eventually([&] { return CConnectionTestPeer::Snapshot(again.connection).bSwitchPending == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Links, LinkToLinuxSim, ::testing::Values(LinkKind::Serial, LinkKind::Tcp),
                         [](const auto& info) {
                             return info.param == LinkKind::Serial ? "Com" : "Tcp";
                         });

// The COM port and the network link to the same unit at once: each writes only its own
// link type, and a switch made over one is seen over the other.
TEST(LinksToLinuxSim, ComAndTcpAtOnceFollowOneUnit) {
    ASSERT_TRUE(SimTarget().Present()) << "run through make windows-test";
    CSimConnection com(LinkKind::Serial);
    CSimConnection tcp(LinkKind::Tcp);
    ASSERT_TRUE(com.Connect()) << com.connection.LastOpenError();
    ASSERT_TRUE(tcp.Connect()) << tcp.connection.LastOpenError();
    ASSERT_TRUE(com.Ready());
    ASSERT_TRUE(tcp.Ready());
    const int other = CConnectionTestPeer::Snapshot(com.connection).nRouting == ROUTING_A ? ROUTING_B : ROUTING_A;
    ASSERT_EQ(com.connection.RequestSwitch(other), 1);
    EXPECT_TRUE(tcp.Eventually([&] { return CConnectionTestPeer::Snapshot(tcp.connection).nRouting == other; }))
        << "the network link did not see the switch made over the COM port";
    EXPECT_EQ(com.tap.LinkTypes(), std::set<int>{LINK_COM});
    EXPECT_EQ(tcp.tap.LinkTypes(), std::set<int>{LINK_WIFI});
    ASSERT_EQ(com.connection.RequestSwitch(other == ROUTING_A ? ROUTING_B : ROUTING_A), 1);
    EXPECT_TRUE(com.Eventually([&] { return CConnectionTestPeer::Snapshot(com.connection).bSwitchPending == 0; }));
}

// A COM port that cannot be opened: the open fails at once with the system's reason, and
// no worker is left behind.
TEST(ComPortOpen, RefusedPortsGiveTheSystemsReason) {
    ASSERT_TRUE(SimTarget().Present()) << "run through make windows-test";
    struct Case {
        const char* pszWhat;
        std::string strPath;
    };
    const Case cases[] = {
        {"absent port", SerialPortPath("COM97")},
        {"a path in the name", SerialPortPath("C:\\temp\\COM3")},
        {"a file, not a port", "C:\\windows\\win.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        CMessageQueue events;
        CConnection connection(&events);
        LinkTarget target;
        target.strSerialPath = c.strPath;
        const auto t0 = Clock::now();
        EXPECT_EQ(connection.Open(LINK_COM, target), 0);
        EXPECT_LT(Clock::now() - t0, 2s);
        EXPECT_NE(connection.LastOpenError(), "");
        EXPECT_EQ(connection.LinkType(), LINK_NONE);
    }
}

// A port that one connection holds is refused to a second, and opens again once the first
// lets it go.
TEST(ComPortOpen, TakenPortIsRefusedUntilReleased) {
    const SimTarget sim;
    ASSERT_TRUE(sim.Present()) << "run through make windows-test";
    CSimConnection first(LinkKind::Serial);
    ASSERT_TRUE(first.Connect()) << first.connection.LastOpenError();
    ASSERT_TRUE(first.Ready());

    CMessageQueue events;
    CConnection second(&events);
    EXPECT_EQ(second.Open(LINK_COM, first.target), 0);
    EXPECT_NE(second.LastOpenError(), "");
    EXPECT_EQ(first.events.Count(WM_LINK_CLOSED), 0) << "the refused open disturbed the holder";

    first.connection.Close();
    EXPECT_EQ(second.Open(LINK_COM, first.target), 1) << second.LastOpenError();
    second.Close();
}

// The line the switcher speaks, as the link sets it up: 9600 baud, 8 data bits, no parity,
// one stop bit, read back from the port after the link's own steps.
TEST(ComPortLine, OpenSetsTheSwitchersLine) {
    const SimTarget sim;
    ASSERT_TRUE(sim.Present()) << "run through make windows-test";
    CSerialDevice port;
    ASSERT_EQ(port.Open(SerialPortPath(sim.strComPort)), 1) << port.LastErrorText();
    SerialLineSettings line;
    line.nBaud = 1200;
    line.cParity = 'E';
    line.nDataBits = 7;
    line.nStopBits = 2;
    ASSERT_EQ(port.SetState(line), 1) << port.LastErrorText();
    ASSERT_EQ(port.GetState(line), 1);
    EXPECT_EQ(line.nBaud, 1200);

    ASSERT_EQ(port.BuildState("baud=9600 parity=N data=8 stop=1", line), 1);
    line.bRtsOn = true;
    ASSERT_EQ(port.SetState(line), 1) << port.LastErrorText();
    SerialLineSettings now;
    ASSERT_EQ(port.GetState(now), 1);
    EXPECT_EQ(now.nBaud, 9600);
    EXPECT_EQ(now.cParity, 'N');
    EXPECT_EQ(now.nDataBits, 8);
    EXPECT_EQ(now.nStopBits, 1);
}

// The settings text goes through BuildCommDCB, and only the four keys the link writes are
// taken: a text that would change the flow control or the modem lines is refused whole.
TEST(ComPortLine, SettingsTextTakesOnlyTheLinksKeys) {
    struct Case {
        const char* pszText;
        int nResult;
        int nBaud;
        char cParity;
        int nDataBits;
        int nStopBits;
    };
    const Case cases[] = {
        {"baud=9600 parity=N data=8 stop=1", 1, 9600, 'N', 8, 1},
        {"stop=2 data=7 parity=e baud=1200", 1, 1200, 'E', 7, 2},
        {"baud=19200", 1, 19200, 'O', 5, 2},  // the other fields as they were
        {"baud=9600 xon=on", 0, 0, 0, 0, 0},
        {"baud=9600 rts=hs", 0, 0, 0, 0, 0},
        {"baud=9600 parity=Q", 0, 0, 0, 0, 0},
        {"baud=", 0, 0, 0, 0, 0},
        {"9600,n,8,1", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszText);
        SerialLineSettings s;
        s.nBaud = 300;
        s.cParity = 'O';
        s.nDataBits = 5;
        s.nStopBits = 2;
        const SerialLineSettings before = s;
        EXPECT_EQ(ParseSerialSettingsText(c.pszText, s), c.nResult);
        if (c.nResult) {
            EXPECT_EQ(s.nBaud, c.nBaud);
            EXPECT_EQ(s.cParity, c.cParity);
            EXPECT_EQ(s.nDataBits, c.nDataBits);
            EXPECT_EQ(s.nStopBits, c.nStopBits);
        } else {
            EXPECT_EQ(s.nBaud, before.nBaud) << "a refused text changed the settings";
            EXPECT_EQ(s.cParity, before.cParity);
        }
    }
}

// Nothing listens at the port: Winsock's non-blocking connect reports the refusal at once,
// well inside the connect time-out.
TEST(NetOpen, NothingListeningFailsAtOnce) {
    CMessageQueue events;
    CConnection connection(&events);
    LinkTarget target;
    target.strIpAddress = "127.0.0.1";
    target.nNetPort = 9;  // discard: nothing of ours listens there
    const auto t0 = Clock::now();
    EXPECT_EQ(connection.Open(LINK_WIFI, target), 0);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(NET_CONNECT_TIMEOUT_MS));
    EXPECT_NE(connection.LastOpenError(), "");
}

}  // namespace

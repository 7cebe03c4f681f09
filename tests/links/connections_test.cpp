// Several switchers in one process: two connections run at the same time against two
// simulated switchers, for each pair of link kinds. Each follows its own device, and
// neither sees the other's frames.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "ConnectionEvents.h"
#include "links/Connection.h"
#include "links/LinkKinds.h"
#include "platform/HidDevice.h"
#include "platform/LinkTiming.h"
#include "sim/SimHidBackend.h"
#include "sim/SimPty.h"
#include "sim/SimSwitcher.h"
#include "sim/SimTcpServer.h"
#include "ConnectionTestPeer.h"

namespace {

using namespace std::chrono_literals;

constexpr int PATIENCE_MS = 20000;  // generous: the machine is shared

// A kind's name in a test's name: its word, capitalised.
std::string NameOf(LinkKind kind) {
    std::string name = LinkKindWord(kind);
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

// Counts the link types of the frames a connection's tap sees.
class CLinkTypeTap : public CFrameTap {
public:
    void OnLinkBytes(LinkDirection direction, const unsigned char* bytes, int count,
                     std::chrono::steady_clock::time_point) override {
        // Every frame the PC writes is 29 bytes from the sync bytes on, whole in one write.
        if (direction != LinkDirection::ToDevice || count <= FRM_LINK) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_linkTypes.insert(bytes[FRM_LINK]);
        ++m_nWrites;
    }
    std::set<int> LinkTypes() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_linkTypes;
    }
    int Writes() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nWrites;
    }

private:
    mutable std::mutex m_mutex;  // guards the two below
    std::set<int> m_linkTypes;
    int m_nWrites = 0;
};

// One simulated switcher on one kind of link, and the connection to it.
struct CSwitcherEnd {
    explicit CSwitcherEnd(LinkKind kind) : eKind(kind) {}

    bool Start() {
        switch (eKind) {
            case LinkKind::Serial:
                pPty = std::make_unique<CSimPty>(sw);
                if (!pPty->Start()) return false;
                target.strSerialPath = "/dev/" + pPty->PcPortName();
                nLinkType = RowOf(eKind).nLinkType;
                return true;
            case LinkKind::Usb:
                pHid = std::make_unique<CSimHidBackend>(sw);
                SetHidBackend(pHid.get());
                nLinkType = RowOf(eKind).nLinkType;
                return true;
            case LinkKind::Tcp:
                pTcp = std::make_unique<CSimTcpServer>(sw);
                if (!pTcp->Start()) return false;
                target.strIpAddress = "127.0.0.1";
                target.nNetPort = pTcp->Port();
                nLinkType = RowOf(eKind).nLinkType;
                return true;
        }
        return false;
    }

    bool Connect() {
        connection.SetFrameTap(&tap);
        return connection.Connect(nLinkType, target) == 1;
    }

    // The handshake accepted and the device's state known, within the patience.
    bool Ready() {
        const auto verdict = events.WaitFor(WM_VERSION_RESULT, PATIENCE_MS);
        if (!verdict || verdict->wParam != VERSION_OK) return false;
        return events.WaitFor(WM_DEVICE_STATE, PATIENCE_MS).has_value();
    }

    template <class F>
    bool Eventually(F done) const {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(PATIENCE_MS);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    int DeviceWrites() const {
        int n = 0;
        for (const SimFrameRecord& r : sw.Records()) n += r.bFromPc && r.nCmd == CMD_WRITE ? 1 : 0;
        return n;
    }

    void Stop() {
        connection.Close();
        if (pHid) SetHidBackend(nullptr);
        if (pTcp) pTcp->Stop();
        if (pPty) pPty->Stop();
    }

    LinkKind eKind;
    int nLinkType = LINK_NONE;
    LinkTarget target;
    CSimSwitcher sw;
    std::unique_ptr<CSimPty> pPty;
    std::unique_ptr<CSimTcpServer> pTcp;
    std::unique_ptr<CSimHidBackend> pHid;
    CMessageQueue events;
    CLinkTypeTap tap;
    CConnection connection{&events};  // last: closed before the rest goes
};

struct PairCase {
    LinkKind first;
    LinkKind second;
};

class TwoConnectionsTest : public ::testing::TestWithParam<PairCase> {
protected:
    void SetUp() override { SetLinkTiming(LinkTiming::Shrunk(5)); }
    void TearDown() override { SetLinkTiming(LinkTiming{}); }
};

TEST_P(TwoConnectionsTest, EachFollowsItsOwnDevice) {
    CSwitcherEnd one(GetParam().first);
    CSwitcherEnd two(GetParam().second);
    ASSERT_TRUE(one.Start());
    ASSERT_TRUE(two.Start());
    one.sw.SetRouting(ROUTING_A);
    two.sw.SetRouting(ROUTING_B);

    ASSERT_TRUE(one.Connect()) << one.connection.LastOpenError();
    ASSERT_TRUE(two.Connect()) << two.connection.LastOpenError();
    ASSERT_TRUE(one.Ready());
    ASSERT_TRUE(two.Ready());
    EXPECT_EQ(CConnectionTestPeer::Snapshot(one.connection).nRouting, ROUTING_A);
    EXPECT_EQ(CConnectionTestPeer::Snapshot(two.connection).nRouting, ROUTING_B);

    // The first is switched: only its device changes, and the second writes nothing.
    ASSERT_EQ(one.connection.RequestSwitch(ROUTING_B), 1);
    EXPECT_TRUE(one.Eventually([&] { return one.sw.Routing() == ROUTING_B; }));
    EXPECT_TRUE(one.Eventually([&] { return CConnectionTestPeer::Snapshot(one.connection).bSwitchPending == 0; }));
    EXPECT_EQ(two.sw.Routing(), ROUTING_B);
    EXPECT_EQ(two.DeviceWrites(), 0);

    // The second's front panel goes to A: only the second connection follows.
    two.sw.SetRouting(ROUTING_A);
    EXPECT_TRUE(two.Eventually([&] { return CConnectionTestPeer::Snapshot(two.connection).nRouting == ROUTING_A; }));
    EXPECT_EQ(CConnectionTestPeer::Snapshot(one.connection).nRouting, ROUTING_B);
    EXPECT_EQ(one.sw.Routing(), ROUTING_B);

    // Each tap saw only its own link's frames.
    EXPECT_EQ(one.tap.LinkTypes(), std::set<int>{one.nLinkType});
    EXPECT_EQ(two.tap.LinkTypes(), std::set<int>{two.nLinkType});
    EXPECT_EQ(one.events.Count(WM_LINK_CLOSED) + two.events.Count(WM_LINK_CLOSED), 0);

    one.Stop();
    two.Stop();
}

// Every pair of kinds from the table. Two USB switchers at once would need the link to
// choose between two devices; the simulated HID layer and the link serve one, so every
// other pair is played.
std::vector<PairCase> EveryPair() {
    std::vector<PairCase> pairs;
    const auto& kinds = LinkKindTable();
    for (size_t i = 0; i < kinds.size(); ++i)
        for (size_t j = i; j < kinds.size(); ++j)
            if (!(kinds[i].eKind == LinkKind::Usb && kinds[j].eKind == LinkKind::Usb))
                pairs.push_back(PairCase{kinds[i].eKind, kinds[j].eKind});
    return pairs;
}

INSTANTIATE_TEST_SUITE_P(Pairs, TwoConnectionsTest,
                         ::testing::ValuesIn(EveryPair()),
                         [](const auto& info) {
                             return NameOf(info.param.first) + NameOf(info.param.second);
                         });

}  // namespace

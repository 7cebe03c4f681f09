// Closing the window and turning auto-reconnect off while links open, close and are tried
// again, and kept settings that make no sense.
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <vector>

#include "PanelFixture.h"
#include "platform/LinkTiming.h"
#include "platform/Socket.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A listener on 127.0.0.1 that never accepts, its queue filled: a further connect gets no
// answer at all, as from an absent host.
class CSilentListener {
public:
    CSilentListener() {
        m_listen = SocketCreateTcp();
        uint32_t loopback = 0;
        SocketParseIpv4("127.0.0.1", &loopback);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listen, 0);
        socklen_t length = sizeof address;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_nPort = ntohs(address.sin_port);
        for (int i = 0; i < 4; ++i) {  // fill the accept queue
            m_queued.push_back(SocketCreateTcp());
            SocketConnect(m_queued.back(), loopback, static_cast<uint16_t>(m_nPort), 200, nullptr);
        }
    }
    ~CSilentListener() {
        for (SocketHandle s : m_queued) SocketClose(s);
        SocketClose(m_listen);
    }
    int Port() const { return m_nPort; }

private:
    SocketHandle m_listen;
    int m_nPort = 0;
    std::vector<SocketHandle> m_queued;
};

}  // namespace

// Closing the window ends the trying for good: while it waits for the next try, and while
// the lost link is still closing. Nothing opens afterwards, though the device is back.
TEST_F(PanelControllerTest, ClosingTheWindowStopsAutoReconnect) {
    for (bool bDuringLostClose : {false, true}) {
        SCOPED_TRACE(bDuringLostClose ? "during the lost link's close"
                                      : "waiting for the next try");
        if (!bDuringLostClose) {
            ASSERT_NO_FATAL_FAILURE(LoseTheLink(LinkKind::Tcp));
        } else {
            ASSERT_NO_FATAL_FAILURE(StartSimulator(LinkKind::Tcp));
            MakeController();
            m_panel->SetAutoReconnect(true);
            ASSERT_TRUE(Connect(LinkKind::Tcp));
            m_sw.SetScenario("silent");
            ASSERT_TRUE(m_view.RunUntil([this] { return m_panel->IsClosing(); }, 60000));
        }
        m_panel->Shutdown();
        m_sw.SetScenario("normal");
        const int queries = VersionQueries();
        m_view.RunFor(3 * Timing().nPanelReconnectInterval);
        EXPECT_EQ(VersionQueries(), queries) << "a link opened after the window closed";
        EXPECT_EQ(m_panel->LinkType(), LINK_NONE);
        EXPECT_FALSE(m_panel->IsOpening());
        EXPECT_FALSE(m_view.TimerRunning(PanelTimer::Reconnect));
        m_panel.reset();
        m_tcp->Stop();
    }
}

// Auto-reconnect turned off while a try is opening: the panel does not look connected,
// and the try ends without a word whether it opens or fails.
TEST_F(PanelControllerTest, AutoReconnectTurnedOffDuringATry) {
    for (bool bTryOpens : {false, true}) {
        SCOPED_TRACE(bTryOpens ? "the try opens" : "the try fails");
        ASSERT_NO_FATAL_FAILURE(LoseTheLink(LinkKind::Tcp));
        if (bTryOpens)
            m_sw.SetScenario("normal");
        else
            m_tcp->Stop();  // refused: the try fails
        ASSERT_TRUE(m_view.RunUntil([this] { return m_panel->IsOpening(); }, 20000));

        m_panel->SetAutoReconnect(false);
        EXPECT_FALSE(m_view.LooksConnected(LinkKind::Tcp));
        ASSERT_TRUE(WaitClosed());
        m_view.RunFor(100);  // any late news
        EXPECT_FALSE(m_view.LooksConnected(LinkKind::Tcp));
        EXPECT_TRUE(m_view.messages.empty()) << "a box for a connect nobody asked for";
        EXPECT_TRUE(m_view.AllEnabled());
        EXPECT_EQ(m_view.nBusy, 0);
        EXPECT_EQ(m_panel->LinkType(), LINK_NONE);
        EXPECT_EQ(m_store.Read(KEY_AUTO_RECONNECT), "false");
        m_panel.reset();
        m_tcp->Stop();
        m_tcp.reset();
        m_view.messages.clear();
    }
}

// Closing the window while the network link waits for an answer to its connect returns at
// once, at the device's own connect time-out.
TEST_F(PanelControllerTest, ClosingDuringANetworkOpenReturnsAtOnce) {
    CSilentListener listener;
    MakeController();
    m_panel->SetNetPort(listener.Port());
    m_panel->OnNetConnect("127.0.0.1");
    ASSERT_TRUE(m_panel->IsOpening());

    const auto started = Clock::now();
    m_panel->Shutdown();
    const auto took = Clock::now() - started;
    EXPECT_LT(took, milliseconds(NET_CONNECT_TIMEOUT_MS / 3));
    EXPECT_FALSE(m_panel->IsOpening());
    EXPECT_EQ(m_panel->LinkType(), LINK_NONE);
    m_view.RunFor(50);
    EXPECT_TRUE(m_view.messages.empty());
    EXPECT_EQ(m_view.nBusy, 0);
}

// Only true/false (and 1/0) turn auto-reconnect on or off; anything else is off and is
// not kept. An address that is not dotted IPv4 is not shown.
TEST_F(PanelControllerTest, KeptSettingsThatMakeNoSenseAreDropped) {
    struct Case {
        const char* szKept;
        bool bOn;
        bool bStillKept;
    };
    const Case cases[] = {
        {"true", true, true},   {" TRUE ", true, true}, {"1", true, true},
        {"false", false, true}, {"0", false, true},     {"garbage", false, false},
        {"yes", false, false},  {"2", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szKept);
        m_store.values = {{KEY_AUTO_RECONNECT, c.szKept},
                          {KEY_IP_ADDRESS, "not.an.address"},
                          {KEY_PORT, "ttyS1"}};
        MakeController();
        const PanelSettings shown = m_panel->LoadKeptSettings();
        EXPECT_EQ(m_panel->AutoReconnect(), c.bOn);
        EXPECT_EQ(m_store.values.count(KEY_AUTO_RECONNECT) == 1, c.bStillKept);
        EXPECT_EQ(shown.strIpAddress, "");
        EXPECT_EQ(shown.strPort, "ttyS1");
    }

    // A run that keeps nothing reads and writes nothing.
    m_store.values = {{KEY_AUTO_RECONNECT, "garbage"}};
    MakeController();
    m_panel->SetKeepSettings(false);
    m_panel->LoadKeptSettings();
    m_panel->SetAutoReconnect(true);
    EXPECT_EQ(m_store.Read(KEY_AUTO_RECONNECT), "garbage");
}

// The network link against a scripted device end: the exact bytes on the wire, answers
// in pieces, every kind of failure with the reconnect and the count of failures in a row,
// and Close, which ends the worker and the connection whatever the worker is doing.
#include <chrono>
#include <future>
#include <thread>

#include "NetLinkFixture.h"
#include "LinkTestPeer.h"
#include "NetTestPeer.h"
#include "platform/Event.h"
#include "platform/HostLookup.h"
#include "platform/SharedValue.h"

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t kFrame = REQUEST_FRAME_SIZE;

class NetPortTest : public NetLinkFixture {
protected:
    int Patience() const { return NET_TEST_PATIENCE_MS; }
    // A request from the link on the peer's current connection.
    Bytes Request() { return m_peer.Read(kFrame, Patience()); }

    // The device closes the connection halfway through its answer: after the reconnect pause
    // the link connects again and sends the very same frame, and the half answer left behind
    // does not spoil the next one.
    void ClosingMidReceiveResendsTheSameFrame() {
        StartPolling(m_peer.Port());
        ASSERT_TRUE(m_peer.Accept(Patience()));
        const Bytes request = m_peer.Read(kFrame, Patience());
        ASSERT_EQ(request.size(), kFrame);
        const Bytes answer = StateReport(request, 0);
        m_peer.Write(Bytes(answer.begin(), answer.begin() + 10));
        std::this_thread::sleep_for(milliseconds(20));
        const auto closedAt = Clock::now();
        m_peer.CloseConnection();

        const int pause = Timing().nNetReconnectPause;
        ASSERT_TRUE(m_peer.Accept(pause + Patience()));
        EXPECT_GE(Clock::now() - closedAt, milliseconds(pause));
        EXPECT_EQ(m_peer.Read(kFrame, Patience()), request);  // same FRM_SEQ, same bytes

        m_peer.Write(StateReport(request, 0));
        EXPECT_EQ(m_peer.Read(kFrame, Patience()).size(), kFrame);  // accepted: the next poll
        EXPECT_EQ(m_peer.Connections(), 2);
        EXPECT_EQ(m_queue.Count(WM_LINK_CLOSED), 0);
    }

    CNetTestPeer m_peer;
};

TEST_F(NetPortTest, StartsWithTheDeviceAddressAndPort) {
    // The defaults, as a connection makes the link.
    EXPECT_EQ(Port().IpAddress(), "10.10.100.254");
    EXPECT_EQ(Port().NetPort(), 8899);
}

TEST_F(NetPortTest, OpenConnectsOnlyToAValidAddressThatListens) {
    CNetTestPeer closed;
    const int closedPort = closed.Port();
    closed.StopListening();
    struct Case {
        const char* szAddress;
        int nPort;
        int nExpected;
    } const cases[] = {
        {"127.0.0.1", m_peer.Port(), 1},
        {"127.0.0.1", closedPort, 0},  // refused
        {"not-an-address", m_peer.Port(), 0},
        {"", m_peer.Port(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.szAddress) + ":" + std::to_string(c.nPort));
        LinkTarget target;
        target.strIpAddress = c.szAddress;
        target.nNetPort = c.nPort;
        EXPECT_EQ(Port().OpenTarget(target), c.nExpected);
        EXPECT_EQ(CLinkTestPeer::Socket(Port()) != INVALID_SOCKET_HANDLE, c.nExpected == 1);
        EXPECT_EQ(Port().Close(), 1);
        EXPECT_EQ(CLinkTestPeer::Socket(Port()), INVALID_SOCKET_HANDLE);
    }
    EXPECT_TRUE(m_peer.Accept(Patience()));
    EXPECT_TRUE(m_peer.WaitEof(Patience()));
    EXPECT_FALSE(m_peer.PendingConnection(50));  // the failed opens never reached it
}

TEST_F(NetPortTest, APollGoesOutAsOneSendOf29Bytes) {
    StartPolling(m_peer.Port());
    ASSERT_TRUE(m_peer.Accept(Patience()));
    const Bytes request = Request();
    ASSERT_EQ(request.size(), kFrame);
    const uint8_t s = request[FRM_SEQ];
    Bytes expected = {0x5A, 0x5A, 0x5A, 0xAE, 0xA2, 0x03, s, 0x00, 0x00, 0x02, 0x01, 0x0F};
    expected.insert(expected.end(), 15, 0x00);
    expected.push_back(0xAD ^ s);
    expected.push_back(0xAA);
    EXPECT_EQ(request, expected);
    // Strict turns: nothing more comes while the answer is awaited.
    EXPECT_TRUE(m_peer.Silent(Timing().nNetRecvTimeout / 2));
}

TEST_F(NetPortTest, AnAnswerInTwoPiecesIsAcceptedWithinOneReceiveStep) {
    // The receive time-out at the device's 2000 ms: shrunk, it would leave the pause between
    // the pieces too little room for a loaded machine.
    LinkTiming timing = LinkTiming::Shrunk(NET_TEST_SHRINK);
    timing.nNetRecvTimeout = NET_RECV_TIMEOUT_MS;
    SetLinkTiming(timing);
    StartPolling(m_peer.Port());
    ASSERT_TRUE(m_peer.Accept(Patience()));
    const Bytes request = Request();
    ASSERT_EQ(request.size(), kFrame);
    const Bytes answer = StateReport(request, 1);  // the device is on B->C
    m_peer.Write(Bytes(answer.begin(), answer.begin() + 13));
    std::this_thread::sleep_for(milliseconds(Timing().nNetRecvTimeout / 4));
    m_peer.Write(Bytes(answer.begin() + 13, answer.end()));

    EXPECT_TRUE(m_queue.WaitFor(WM_DEVICE_STATE, Patience()));
    EXPECT_EQ(Request().size(), kFrame);  // the next poll, on the same connection
    EXPECT_EQ(m_peer.Connections(), 1);
    EXPECT_EQ(Locked([this] { return m_command.m_byStateDesired[0]; }), 1);
}

// The device's answer is taken while the send's pause runs, not once it has run out; the
// pauses themselves stay whole, so the next frame leaves no sooner than before.
TEST_F(NetPortTest, TheAnswerIsTakenDuringTheSendPauseWhichStaysWhole) {
    constexpr int kPauseMs = 2000;
    LinkTiming timing = LinkTiming::Shrunk(NET_TEST_SHRINK);
    timing.nNetCyclePause = kPauseMs;
    SetLinkTiming(timing);
    StartPolling(m_peer.Port());
    ASSERT_TRUE(m_peer.Accept(Patience()));
    const Bytes request = Request();
    ASSERT_EQ(request.size(), kFrame);
    m_peer.Write(StateReport(request, 1));

    EXPECT_TRUE(m_queue.WaitFor(WM_DEVICE_STATE, kPauseMs / 2));
    EXPECT_EQ(Locked([this] { return m_command.m_byStateDesired[0]; }), 1);
    // The rest of the send's pause, the receive step's and the next prepare's are still to
    // come before the next frame.
    EXPECT_TRUE(m_peer.Silent(kPauseMs));
    EXPECT_EQ(Request().size(), kFrame);
    EXPECT_EQ(m_peer.Connections(), 1);
}

// A resolver that answers 127.0.0.1 once the test lets it; the event outlives every
// lookup thread that may still wait on it.
CEvent& ResolverGate() {
    static CEvent& gate = *new CEvent;  // never destroyed: a lookup thread may outlive the test
    return gate;
}
int GatedResolver(const std::string&, std::string& dotted, std::string&) {
    ResolverGate().Wait(-1);
    dotted = "127.0.0.1";
    return 1;
}

// A host name whose lookup hangs (a name server that does not answer) cannot hold an open:
// the cancel ends it at once, and the late answer is dropped. Once the resolver answers,
// the name opens the link.
TEST_F(NetPortTest, CancelEndsAnOpenWhoseHostLookupHangs) {
    const HostResolver before = SetHostResolver(&GatedResolver);
    LinkTarget target = Loopback(m_peer.Port());
    target.strIpAddress.clear();
    target.strHostName = "localhost";
    Port().PrepareOpen();
    auto open = std::async(std::launch::async, [&] { return Port().OpenTarget(target); });
    struct Release {  // lets a lookup that was not cancelled end, so a failing test ends too
        ~Release() { ResolverGate().Set(); }
    } const release;
    EXPECT_EQ(open.wait_for(milliseconds(100)), std::future_status::timeout);  // the lookup waits
    Port().CancelOpen();
    ASSERT_EQ(open.wait_for(milliseconds(Patience())), std::future_status::ready);
    EXPECT_EQ(open.get(), 0);
    EXPECT_NE(Port().LastOpenError().find("cancelled"), std::string::npos) << Port().LastOpenError();
    EXPECT_FALSE(m_peer.PendingConnection(50));

    ResolverGate().Set();
    Port().PrepareOpen();
    EXPECT_EQ(Port().OpenTarget(target), 1);
    EXPECT_EQ(Port().IpAddress(), "127.0.0.1");
    EXPECT_TRUE(m_peer.Accept(Patience()));
    SetHostResolver(before);
}

TEST_F(NetPortTest, ClosingMidReceiveResendsTheSameFrameAtRealTiming) {
    SetLinkTiming(LinkTiming{});
    ClosingMidReceiveResendsTheSameFrame();
}

TEST_F(NetPortTest, ClosingMidReceiveResendsTheSameFrame) {
    ClosingMidReceiveResendsTheSameFrame();
}

// Switched off while the link runs, whether the connection ends or just goes quiet: the
// receive step fails, the reconnect is refused, and the link is reported lost at once, once.
TEST_F(NetPortTest, ADeviceGoneForGoodClosesTheLinkOnce) {
    struct Case {
        int nLinkType;
        bool bConnectionEnds;
    } const cases[] = {{LINK_WIFI, true}, {LINK_NETWORK, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nLinkType);
        CNetTestPeer peer;
        m_command.m_nLinkType = c.nLinkType;
        StartPolling(peer.Port());
        ASSERT_TRUE(peer.Accept(Patience()));
        ASSERT_EQ(peer.Read(kFrame, Patience()).size(), kFrame);
        peer.StopListening();
        if (c.bConnectionEnds) peer.CloseConnection();

        const auto closed = m_queue.WaitFor(WM_LINK_CLOSED, Patience());
        ASSERT_TRUE(closed);
        EXPECT_EQ(closed->wParam, c.nLinkType);
        EXPECT_EQ(closed->lParam, 0);
        EXPECT_EQ(Locked([this] { return m_command.m_byNetTx[LB_RETRY]; }), 1);  // the first failure: at once
        std::this_thread::sleep_for(milliseconds(3 * Timing().nNetWait));
        EXPECT_EQ(m_queue.Count(WM_LINK_CLOSED), 0);
        EXPECT_EQ(Port().Close(), 1);
        EXPECT_EQ(CLinkTestPeer::Socket(Port()), INVALID_SOCKET_HANDLE);
    }
}

// Every kind of failure counts, an accepted answer sets the count back, and only the third
// failure in a row closes the link.
TEST_F(NetPortTest, FailuresCountOnlyInARow) {
    enum class Fail { EndOfStream, Reset, Silence, Rejected };
    struct Turn {
        Fail fail;
        bool bAnswer;  // the device answers this try instead of failing it
    } const turns[] = {
        {Fail::EndOfStream, false}, {Fail::Reset, false},  // two in a row
        {Fail::Silence, true},                              // after an answer: one
        {Fail::Rejected, false},    {Fail::Silence, false}, // two, three: the link is lost
    };
    StartPolling(m_peer.Port());
    ASSERT_TRUE(m_peer.Accept(Patience()));
    Bytes current = Request();
    ASSERT_EQ(current.size(), kFrame);
    int failuresInARow = 0;
    for (size_t i = 0; i < std::size(turns); ++i) {
        SCOPED_TRACE(i);
        const Turn& turn = turns[i];
        if (turn.bAnswer) {
            m_peer.Write(StateReport(current, 0));
            failuresInARow = 0;
            const Bytes next = Request();
            ASSERT_EQ(next.size(), kFrame);
            EXPECT_EQ(m_peer.Connections(), static_cast<int>(i) + 1);
            current = next;
        }
        switch (turn.fail) {
            case Fail::EndOfStream: m_peer.CloseConnection(); break;
            case Fail::Reset: m_peer.CloseConnection(true); break;
            case Fail::Silence: break;
            case Fail::Rejected:  // an answer that does not echo the request, then more bytes
                m_peer.Write(MakeAnswer(0x53, current[FRM_LINK], current[FRM_SEQ], 2, Bytes(15, 0), 1));
                m_peer.Write(StateReport(current, 0));
                break;
        }
        if (++failuresInARow > NET_RETRY_LIMIT) break;
        // The link drops the socket it replaces and sends the same frame again.
        if (turn.fail == Fail::Silence || turn.fail == Fail::Rejected) {
            EXPECT_TRUE(m_peer.WaitEof(Patience()));
        }
        ASSERT_TRUE(m_peer.Accept(Patience()));
        EXPECT_EQ(Request(), current);
        EXPECT_EQ(m_queue.Count(WM_LINK_CLOSED), 0);
    }
    const auto closed = m_queue.WaitFor(WM_LINK_CLOSED, Patience());
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->wParam, LINK_WIFI);
    EXPECT_FALSE(m_peer.PendingConnection(2 * Timing().nNetReconnectPause));
}

// A device that never stops sending bytes the receiver will not take cannot keep the
// receive step going: it ends by the answer's deadline and the link reconnects.
TEST_F(NetPortTest, AStreamOfRejectedBytesEndsTheReceiveStepByItsDeadline) {
    StartPolling(m_peer.Port());
    ASSERT_TRUE(m_peer.Accept(Patience()));
    const Bytes request = Request();
    ASSERT_EQ(request.size(), kFrame);
    m_peer.Write(MakeAnswer(0x53, request[FRM_LINK], request[FRM_SEQ], 2, Bytes(15, 0), 1));
    const auto giveUp = Clock::now() + milliseconds(Patience());
    bool reconnected = false;
    while (!reconnected && Clock::now() < giveUp) {
        m_peer.Write(Bytes{0x5A});
        reconnected = m_peer.PendingConnection(10);
    }
    ASSERT_TRUE(reconnected);
    ASSERT_TRUE(m_peer.Accept(Patience()));
    EXPECT_EQ(Request(), request);
}

// Close ends the worker at once wherever it waits, even where the device's timing would
// keep it for a minute, and a stop cut short is not reported as a lost link.
TEST_F(NetPortTest, CloseEndsTheWorkerWhereverItWaits) {
    for (bool bInReconnectPause : {false, true}) {
        SCOPED_TRACE(bInReconnectPause ? "reconnect pause" : "receive");
        LinkTiming t = LinkTiming::Shrunk(NET_TEST_SHRINK);
        t.nNetRecvTimeout = 60000;
        t.nNetReconnectPause = 60000;
        SetLinkTiming(t);
        m_pPort.reset();
        CNetTestPeer peer;
        StartPolling(peer.Port());
        ASSERT_TRUE(peer.Accept(Patience()));
        ASSERT_EQ(peer.Read(kFrame, Patience()).size(), kFrame);
        if (bInReconnectPause) peer.CloseConnection();
        std::this_thread::sleep_for(milliseconds(100));

        auto closing = std::async(std::launch::async, [this] { return Port().Close(); });
        ASSERT_EQ(closing.wait_for(milliseconds(Patience())), std::future_status::ready);
        EXPECT_EQ(closing.get(), 1);
        EXPECT_NE(CLinkTestPeer::WorkerState(Port()), CWorkerThread::State::Running);
        EXPECT_EQ(CLinkTestPeer::Running(Port()), 0);
        if (!bInReconnectPause) {
            EXPECT_TRUE(peer.WaitEof(Patience()));
        }
        EXPECT_FALSE(peer.PendingConnection(50));
        EXPECT_EQ(m_queue.Count(WM_LINK_CLOSED), 0);
    }
}

TEST_F(NetPortTest, CloseRightAfterStartEndsWorkerAndConnection) {
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        StartPolling(m_peer.Port());
        EXPECT_EQ(Port().Close(), 1);
        EXPECT_NE(CLinkTestPeer::WorkerState(Port()), CWorkerThread::State::Running);
        EXPECT_EQ(CLinkTestPeer::Running(Port()), 0);
        EXPECT_EQ(CLinkTestPeer::Socket(Port()), INVALID_SOCKET_HANDLE);
        ASSERT_TRUE(m_peer.Accept(Patience()));
        EXPECT_TRUE(m_peer.WaitEof(Patience()));  // shut down both ways: the peer sees the end
    }
}

}  // namespace

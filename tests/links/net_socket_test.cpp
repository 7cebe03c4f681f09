// The socket seam: which address texts are taken, the bounded connect, and how the
// failures of a live connection reach the link (never as SIGPIPE).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <thread>
#include <vector>

#include "NetTestPeer.h"
#include "platform/Event.h"
#include "platform/Socket.h"

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(NetSocketTest, OnlyDottedIpv4TextNamingOneHostIsTaken) {
    struct Case {
        const char* szText;
        bool bTaken;
    } const cases[] = {
        {"127.0.0.1", true},        {"10.10.100.254", true},   {"192.168.1.20", true},
        {"", false},                {"localhost", false},      {"10.10.100", false},
        {"10.10.100.254.1", false}, {"256.1.1.1", false},      {"10.10.100.-1", false},
        {" 127.0.0.1", false},      {"127.0.0.1 ", false},     {"0x7f.0.0.1", false},
        {"127.000.0.1", false},     {"255.255.255.255", false}, {"0.0.0.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szText);
        uint32_t address = 0;
        EXPECT_EQ(SocketParseIpv4(c.szText, &address), c.bTaken ? 1 : 0);
    }
    uint32_t address = 0;
    // The result is in network byte order: ntohl turns 10, 10, 100, 254 into 0x0A, 0x0A, 0x64,
    // 0xFE from the top byte down.
    ASSERT_EQ(SocketParseIpv4("10.10.100.254", &address), 1);
    EXPECT_EQ(ntohl(address), 0x0A0A64FEu);
}

// Gives each test a live loopback connection with the peer as its other end. One thread is enough:
// the kernel completes the handshake from the listen queue, so the connect can return before
// Accept is called.
class ConnectedSocket : public ::testing::Test {
protected:
    void SetUp() override {
        m_socket = SocketCreateTcp();
        ASSERT_NE(m_socket, INVALID_SOCKET_HANDLE);
        uint32_t loopback = 0;
        ASSERT_EQ(SocketParseIpv4("127.0.0.1", &loopback), 1);
        ASSERT_EQ(SocketConnect(m_socket, loopback, static_cast<uint16_t>(m_peer.Port()), 3000, nullptr), 1);
        ASSERT_TRUE(m_peer.Accept(3000));
    }
    void TearDown() override { SocketClose(m_socket); }

    CNetTestPeer m_peer;
    SocketHandle m_socket = INVALID_SOCKET_HANDLE;
};

TEST_F(ConnectedSocket, TheReceiveTimeOutShowsAsTimedOut) {
    ASSERT_EQ(SocketSetRecvTimeout(m_socket, 50), 1);
    unsigned char buf[16];
    // Starts as None, so the check below passes only if the failed receive itself set the error.
    SocketError error = SocketError::None;
    EXPECT_EQ(SocketRecv(m_socket, buf, sizeof buf, &error), -1);
    EXPECT_EQ(error, SocketError::TimedOut);
}

TEST_F(ConnectedSocket, AnOrderlyCloseIsTheEndOfTheStream) {
    m_peer.Write({1, 2, 3});
    m_peer.CloseConnection();
    unsigned char buf[16];
    SocketError error = SocketError::None;
    // Bytes sent before the close are still delivered; only the next receive returns 0, which
    // marks the end of the stream, as against -1 for a failure.
    EXPECT_EQ(SocketRecv(m_socket, buf, sizeof buf, &error), 3);
    EXPECT_EQ(SocketRecv(m_socket, buf, sizeof buf, &error), 0);
}

// Without MSG_NOSIGNAL the second send would end this test program with SIGPIPE.
TEST_F(ConnectedSocket, AResetConnectionIsBrokenForReceiveAndSend) {
    m_peer.CloseConnection(true);
    CEvent stop;
    // A pending reset makes the socket readable, so this wait ensures that it has arrived before
    // the receive is tried.
    EXPECT_EQ(SocketWaitReadable(m_socket, stop, 3000), SocketWait::Readable);
    unsigned char buf[16] = {};
    SocketError error = SocketError::None;
    EXPECT_EQ(SocketRecv(m_socket, buf, sizeof buf, &error), -1);
    EXPECT_EQ(error, SocketError::Broken);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(SocketSend(m_socket, buf, sizeof buf, &error), -1);
        EXPECT_EQ(error, SocketError::Broken);
    }
}

TEST_F(ConnectedSocket, AWaitForInputSeesTheStopRequestFirst) {
    CEvent stop;
    EXPECT_EQ(SocketWaitReadable(m_socket, stop, 20), SocketWait::TimedOut);
    m_peer.Write({1});
    // Now the byte and the stop are both pending, and the stop must win.
    stop.Set();
    EXPECT_EQ(SocketWaitReadable(m_socket, stop, 3000), SocketWait::Stopped);
    stop.Reset();
    // The stopped wait consumed nothing: the byte is still there once the event is reset.
    EXPECT_EQ(SocketWaitReadable(m_socket, stop, 3000), SocketWait::Readable);
}

// A listener that accepts nothing and whose queue is full drops further connection
// requests, as an absent host does: the connect gives up by its time-out, or at once
// when a stop is asked.
TEST(NetSocketTest, AConnectThatGetsNoAnswerGivesUpInTime) {
    CNetTestPeer peer(0);
    uint32_t loopback = 0;
    ASSERT_EQ(SocketParseIpv4("127.0.0.1", &loopback), 1);
    const auto port = static_cast<uint16_t>(peer.Port());
    std::vector<SocketHandle> queued;
    for (int i = 0; i < 4; ++i) {  // fill the accept queue
        queued.push_back(SocketCreateTcp());
        // The result is ignored, as the first connects may succeed and the later ones run out of
        // time. The sockets stay open until the end so that the queue stays full.
        SocketConnect(queued.back(), loopback, port, 200, nullptr);
    }
    CEvent stop;
    // The time-out case must come first, because the event stays set once the second case has set
    // it.
    for (bool bStop : {false, true}) {
        SCOPED_TRACE(bStop ? "stopped" : "timed out");
        if (bStop) stop.Set();
        const SocketHandle s = SocketCreateTcp();
        const auto started = Clock::now();
        EXPECT_EQ(SocketConnect(s, loopback, port, bStop ? 60000 : 300, &stop), 0);
        const auto took = Clock::now() - started;
        if (!bStop) {
            EXPECT_GE(took, milliseconds(250));  // it waited: no refusal came
        }
        // The stopped connect has a 60000 ms time-out, so only the stop can end it within this
        // bound.
        EXPECT_LT(took, milliseconds(15000));
        SocketClose(s);
    }
    for (SocketHandle s : queued) SocketClose(s);
}

}  // namespace

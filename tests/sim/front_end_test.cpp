// The two byte-stream front ends: what is particular to each (one client after another,
// drops and resets; the terminal's raw mode, its path and its hang-up), and that both
// carry the unit's answers unchanged.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <sys/stat.h>

#include "SimClient.h"
#include "SimFrames.h"
#include "sim/SimPty.h"
#include "sim/SimTcpServer.h"

namespace {

constexpr int kAnswerWaitMs = 2000;   // generous: a loaded machine

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point t)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

TEST(SimTcpServer, ServesOneClientAfterAnother)
{
    CSimSwitcher sw;
    CSimTcpServer server(sw);
    ASSERT_EQ(server.Start(), 1);
    ASSERT_GT(server.Port(), 0);
    for (int i = 1; i <= 3; ++i) {
        CSimTestClient client = CSimTestClient::Tcp(server.Port());
        ASSERT_TRUE(client.IsOpen());
        client.Send(kPoll);
        EXPECT_EQ(client.Receive(kPollAnswer.size(), kAnswerWaitMs), kPollAnswer);
        EXPECT_EQ(server.ConnectionCount(), i);
        // Half a frame left behind must not spoil the next client's first request.
        client.Send({kPoll.begin(), kPoll.begin() + 10});
    }
}

TEST(SimTcpServer, DropAndResetCloseTheClient)
{
    CSimSwitcher sw;
    CSimTcpServer server(sw);
    ASSERT_EQ(server.Start(), 1);
    {
        CSimTestClient client = CSimTestClient::Tcp(server.Port());
        client.Send(kPoll);
        ASSERT_EQ(client.Receive(kPollAnswer.size(), kAnswerWaitMs), kPollAnswer);
        server.DropClient();
        EXPECT_TRUE(client.ClosedByPeer(kAnswerWaitMs));
        EXPECT_EQ(client.LastErrno(), 0) << "an orderly close reads end of stream";
    }
    {
        CSimTestClient client = CSimTestClient::Tcp(server.Port());
        client.Send(kPoll);
        ASSERT_EQ(client.Receive(kPollAnswer.size(), kAnswerWaitMs), kPollAnswer);
        server.ResetClient();
        EXPECT_TRUE(client.ClosedByPeer(kAnswerWaitMs));
        EXPECT_EQ(client.LastErrno(), ECONNRESET);
    }
    // The server goes on serving.
    CSimTestClient client = CSimTestClient::Tcp(server.Port());
    client.Send(kPoll);
    EXPECT_EQ(client.Receive(kPollAnswer.size(), kAnswerWaitMs), kPollAnswer);
}

TEST(SimTcpServer, StopsPromptlyWithAClientMidAnswer)
{
    CSimSwitcher sw({"split", 60000});  // the header, then a minute's gap
    CSimTcpServer server(sw);
    ASSERT_EQ(server.Start(), 1);
    CSimTestClient client = CSimTestClient::Tcp(server.Port());
    client.Send(kPoll);
    ASSERT_EQ(client.Receive(4, kAnswerWaitMs).size(), 4u);
    const auto t0 = Clock::now();
    server.Stop();
    EXPECT_LT(MsSince(t0), 5000);
    EXPECT_TRUE(client.ClosedByPeer(kAnswerWaitMs));
    server.Stop();  // twice is harmless
}

TEST(SimTcpServer, RefusesAnAddressItCannotBind)
{
    CSimSwitcher sw;
    CSimTcpServer bad(sw, "not-an-address");
    EXPECT_EQ(bad.Start(), 0);
    CSimTcpServer first(sw);
    ASSERT_EQ(first.Start(), 1);
    CSimTcpServer second(sw, "127.0.0.1", first.Port());
    EXPECT_EQ(second.Start(), 0);
}

TEST(SimPty, NamesThePortAndPassesEveryByteRaw)
{
    CSimSwitcher sw;
    CSimPty pty(sw);
    ASSERT_EQ(pty.Start(), 1);
    EXPECT_EQ(pty.PcPortName().rfind("pts/", 0), 0u) << pty.PcPortName();
    EXPECT_EQ("/dev/" + pty.PcPortName(), pty.PcPath());

    CSimTestClient port = CSimTestClient::Terminal(pty.PcPath());
    ASSERT_TRUE(port.IsOpen());
    // A write of control characters a cooked terminal would eat or translate: CR, LF,
    // XON, XOFF, ^C, DEL, ^D. Sequence 0x25, serial link; checksum worked out by hand.
    const Bytes write = Cat({{0x5A, 0x5A, 0x5A, 0xAE, 0xA1, 0x01, 0x25, 0x00, 0x00, 0x02, 0x01, 0x0F},
                             {0x00, 0x01, 0x0D, 0x0A, 0x11, 0x13, 0x03, 0x7F, 0x04},
                             Zeros(6), {0xF5, 0xAA}});
    port.Send(write);
    const Bytes answer = port.Receive(29, kAnswerWaitMs);
    ASSERT_EQ(answer.size(), 29u);
    EXPECT_EQ(Bytes(answer.begin() + 12, answer.begin() + 21),
              Bytes({0x00, 0x01, 0x0D, 0x0A, 0x11, 0x13, 0x03, 0x7F, 0x04}));
    EXPECT_EQ(sw.StateBlock()[4], 0x11);
}

TEST(SimPty, ServesThePortAgainAfterThePcClosedIt)
{
    CSimSwitcher sw;
    CSimPty pty(sw);
    ASSERT_EQ(pty.Start(), 1);
    for (int i = 0; i < 2; ++i) {
        CSimTestClient port = CSimTestClient::Terminal(pty.PcPath());
        port.Send(kPoll);
        EXPECT_EQ(port.Receive(kPollAnswer.size(), kAnswerWaitMs), kPollAnswer);
    }
}

TEST(SimPty, StopsPromptlyWhenThePcNeverReads)
{
    CSimSwitcher sw;
    CSimPty pty(sw);
    ASSERT_EQ(pty.Start(), 1);
    CSimTestClient port = CSimTestClient::Terminal(pty.PcPath());
    // Far more answer bytes than the terminal holds.
    Bytes many;
    for (int i = 0; i < 1000; ++i)
        many.insert(many.end(), kPoll.begin(), kPoll.end());
    std::thread pc([&] { port.Send(many); });  // blocks too once the sim stops reading
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LT(sw.Records().size(), 2000u) << "the answers should have filled the terminal";
    const auto t0 = Clock::now();
    pty.Stop();
    EXPECT_LT(MsSince(t0), 5000);
    pc.join();
}

TEST(SimPty, HangupTakesThePortAway)
{
    CSimSwitcher sw;
    CSimPty pty(sw);
    ASSERT_EQ(pty.Start(), 1);
    CSimTestClient port = CSimTestClient::Terminal(pty.PcPath());
    pty.Hangup();
    EXPECT_TRUE(port.ClosedByPeer(kAnswerWaitMs));
    EXPECT_FALSE(CSimTestClient::Terminal(pty.PcPath()).IsOpen());
}

}  // namespace

// The loopback-only guard of the socket seam, on in every test program: a connect beyond
// 127.0.0.0/8 is refused before the socket is touched, and the attempt fails the test.
//
// The cases connect UDP sockets: connecting one sends nothing on the wire, so even a
// broken guard could not reach the refused addresses, and getpeername() shows whether
// connect() ever ran on the socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "LoopbackGuard.h"
#include "platform/Socket.h"

namespace {

std::mutex g_refusalsMutex;  // guards g_refusals
std::vector<std::string> g_refusals;

void RecordRefusal(const char* pszWhy) {
    std::lock_guard<std::mutex> lock(g_refusalsMutex);
    g_refusals.emplace_back(pszWhy);
}

uint32_t Address(const char* text) {
    in_addr a{};
    EXPECT_EQ(inet_pton(AF_INET, text, &a), 1) << text;
    return a.s_addr;
}

// 1 when connect() has given the socket a peer.
int HasPeer(int s) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    return getpeername(s, reinterpret_cast<sockaddr*>(&peer), &len) == 0 ? 1 : 0;
}

class LoopbackGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SocketLoopbackOnly(), 1) << "every test program starts with the guard on";
        std::lock_guard<std::mutex> lock(g_refusalsMutex);
        g_refusals.clear();
        SocketSetLoopbackOnly(1, RecordRefusal);
    }
    void TearDown() override { InstallLoopbackGuard(); }
};

TEST_F(LoopbackGuardTest, OnlyLoopbackAddressesMayBeConnected) {
    const struct {
        const char* pszAddress;
        int bAllowed;
    } cases[] = {
        {"10.10.100.254", 0},  // the panel's default: a real switcher
        {"126.255.255.254", 0}, {"128.0.0.1", 0},       {"192.168.1.10", 0},
        {"127.0.0.1", 1},       {"127.255.255.254", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszAddress);
        const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(s, 0);
        // A refusal must not wait for the time-out: a minute here would fail the test's own.
        EXPECT_EQ(SocketConnect(s, Address(c.pszAddress), 8899, 60000, nullptr), c.bAllowed);
        EXPECT_EQ(HasPeer(s), c.bAllowed) << "a refused connect never reaches the socket";
        close(s);

        std::lock_guard<std::mutex> lock(g_refusalsMutex);
        if (c.bAllowed) {
            EXPECT_TRUE(g_refusals.empty());
        } else {
            ASSERT_EQ(g_refusals.size(), 1u);
            EXPECT_NE(g_refusals[0].find(std::string(c.pszAddress) + ":8899"), std::string::npos)
                << g_refusals[0];
        }
        g_refusals.clear();
    }
}

// The benchmark rig has no test to fail: without a handler the refusal ends the process
// with the reason on stderr.
TEST_F(LoopbackGuardTest, WithoutAHandlerARefusalAbortsWithTheReason) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SocketSetLoopbackOnly(1, nullptr);
            const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            SocketConnect(s, Address("10.10.100.254"), 8899, 60000, nullptr);
        },
        "refused a connect to 10\\.10\\.100\\.254:8899");
}

}  // namespace

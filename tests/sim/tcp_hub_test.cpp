// Many switchers' TCP front ends on one thread: each is served as the thread-per-switcher
// front end serves it (its own answers, one client after another, the pieces of a split
// answer after their pauses, the drop a scenario asks), and one switcher's pause or
// silent client holds up none of the others.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "SimClient.h"
#include "SimFrames.h"
#include "sim/SimTcpHub.h"

namespace {

constexpr int kAnswerWaitMs = 2000;  // generous: a loaded machine

using Clock = std::chrono::steady_clock;

TEST(SimTcpHub, ServesEverySwitcherItsOwnAnswersOneClientAfterAnother) {
    CSimSwitcher routedA, routedB;
    routedB.SetRouting(1);
    CSimTcpHub hub;
    const int portA = hub.Add(routedA);
    const int portB = hub.Add(routedB);
    ASSERT_GT(portA, 0);
    ASSERT_GT(portB, 0);
    ASSERT_EQ(hub.Start(), 1);
    const Bytes& answerB = kPollAnswerB;

    auto a = std::make_optional(CSimTestClient::Tcp(portA));
    CSimTestClient b = CSimTestClient::Tcp(portB);
    // The second client of A waits in the backlog until the first has gone.
    CSimTestClient waiting = CSimTestClient::Tcp(portA);
    waiting.Send(kPoll);
    for (int round = 0; round < 3; ++round) {
        a->Send(kPoll);
        b.Send(kPoll);
        EXPECT_EQ(a->Receive(kPollAnswer.size(), kAnswerWaitMs), kPollAnswer);
        EXPECT_EQ(b.Receive(answerB.size(), kAnswerWaitMs), answerB);
    }
    EXPECT_TRUE(waiting.Receive(1, 100).empty());
    EXPECT_EQ(hub.ConnectionCount(0), 1);
    a.reset();  // A's first client goes
    EXPECT_EQ(waiting.Receive(kPollAnswer.size(), kAnswerWaitMs), kPollAnswer);
    EXPECT_EQ(hub.ConnectionCount(0), 2);
    EXPECT_EQ(hub.ConnectionCount(1), 1);
}

TEST(SimTcpHub, APausedAnswerHoldsUpNoOtherSwitcherAndADropEndsTheLink) {
    CSimSwitcher split({"split", 1000});     // three pieces, a second apart
    CSimSwitcher dropping({"drop-after", 1});  // answers once per connection, then drops
    CSimSwitcher plain;
    CSimTcpHub hub;
    const int portSplit = hub.Add(split), portDrop = hub.Add(dropping), portPlain = hub.Add(plain);
    ASSERT_EQ(hub.Start(), 1);

    CSimTestClient slow = CSimTestClient::Tcp(portSplit);
    CSimTestClient fast = CSimTestClient::Tcp(portPlain);
    const auto t0 = Clock::now();
    slow.Send(kPoll);
    fast.Send(kPoll);
    EXPECT_EQ(fast.Receive(kPollAnswer.size(), kAnswerWaitMs), kPollAnswer);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1000)) << "the plain switcher waited for the split one";
    EXPECT_EQ(slow.Receive(kPollAnswer.size(), kAnswerWaitMs), kPollAnswer);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(2000)) << "the split answer's pauses were not kept";

    CSimTestClient dropped = CSimTestClient::Tcp(portDrop);
    dropped.Send(kPoll);
    EXPECT_EQ(dropped.Receive(kPollAnswer.size(), kAnswerWaitMs), kPollAnswer);
    dropped.Send(kPoll);
    EXPECT_TRUE(dropped.ClosedByPeer(kAnswerWaitMs));
    CSimTestClient again = CSimTestClient::Tcp(portDrop);
    again.Send(kPoll);
    EXPECT_EQ(again.Receive(kPollAnswer.size(), kAnswerWaitMs), kPollAnswer);
}

TEST(SimTcpHub, StopsPromptlyMidAnswerAndRefusesAnAddressItCannotBind) {
    CSimSwitcher sw({"split", 60000});  // the header, then a minute's gap
    CSimTcpHub hub;
    const int port = hub.Add(sw);
    ASSERT_GT(port, 0);
    EXPECT_EQ(hub.Add(sw, "not-an-address"), 0);
    EXPECT_EQ(hub.Add(sw, "127.0.0.1", port), 0) << "the port is taken";
    ASSERT_EQ(hub.Start(), 1);
    EXPECT_EQ(hub.Add(sw), 0) << "added once it runs";
    CSimTestClient client = CSimTestClient::Tcp(port);
    client.Send(kPoll);
    ASSERT_EQ(client.Receive(4, kAnswerWaitMs).size(), 4u);
    const auto t0 = Clock::now();
    hub.Stop();
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
    EXPECT_TRUE(client.ClosedByPeer(kAnswerWaitMs));
    hub.Stop();  // twice is harmless
}

// Out of descriptors, the listener stays readable while accept fails: the hub must neither
// spin on it nor give up, and serve as soon as a descriptor is free again. In a child
// process of its own, whose descriptor limit it lowers.
TEST(SimTcpHub, OutOfDescriptorsItWaitsAndServesOnceOneIsFree) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        CSimSwitcher sw;
        CSimTcpHub hub;
        const int port = hub.Add(sw);
        if (port == 0 || !hub.Start()) _exit(2);
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        const rlim_t hard = limit.rlim_max;
        // Clients take every descriptor left; the last one's connection waits in the backlog.
        std::vector<int> fds;
        limit.rlim_cur = 64;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(3);
        for (int fd; (fd = socket(AF_INET, SOCK_STREAM, 0)) >= 0;) fds.push_back(fd);
        if (fds.empty()) _exit(4);
        close(fds.back());  // one for the client
        fds.pop_back();
        CSimTestClient client = CSimTestClient::Tcp(port);
        if (!client.IsOpen()) _exit(5);
        client.Send(kPoll);
        timespec cpu0{}, cpu1{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
        const double cpuMs = (cpu1.tv_sec - cpu0.tv_sec) * 1e3 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
        if (cpuMs > 250) _exit(6);  // a thread that spins takes all of the half second
        for (int fd : fds) close(fd);
        limit.rlim_cur = hard;
        setrlimit(RLIMIT_NOFILE, &limit);
        _exit(client.Receive(kPollAnswer.size(), kAnswerWaitMs) == kPollAnswer ? 0 : 7);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // 6: the hub spun while out of descriptors; 7: it did not serve once one was free.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

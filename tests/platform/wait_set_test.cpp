// The wait set's contract: priority by order, time-out, a set before the wait is kept,
// reset, and readiness members beside events.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/Event.h"
#include "platform/WaitSet.h"

namespace {

using namespace std::chrono_literals;

TEST(WaitSetTest, LowestSignalledMemberWins) {
    CEvent a, b, c;
    CWaitSet set;
    set.Add(a);
    set.Add(b);
    set.Add(c);
    c.Set();
    b.Set();
    EXPECT_EQ(set.Wait(0), 1);
    EXPECT_EQ(set.Wait(0), 1);  // manual reset: still signalled
    b.Reset();
    EXPECT_EQ(set.Wait(0), 2);
    a.Set();
    EXPECT_EQ(set.Wait(0), 0);
}

TEST(WaitSetTest, TimesOutWhenNothingIsSignalled) {
    CEvent a;
    CWaitSet set;
    set.Add(a);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(set.Wait(50), WAIT_RESULT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);
    a.Set();
    a.Reset();
    EXPECT_EQ(set.Wait(0), WAIT_RESULT_TIMEOUT);
    EXPECT_FALSE(a.IsSet());
}

TEST(WaitSetTest, SetFromAnotherThreadWakesTheWaiter) {
    CEvent stop, work;
    CWaitSet set;
    set.Add(stop);
    set.Add(work);
    std::thread t([&] {
        std::this_thread::sleep_for(20ms);
        work.Set();
    });
    EXPECT_EQ(set.Wait(10000), 1);
    t.join();
}

TEST(WaitSetTest, RepeatedSetsAndResetsKeepTheEventConsistent) {
    CEvent e;
    for (int i = 0; i < 3; ++i) e.Set();
    EXPECT_TRUE(e.IsSet());
    EXPECT_EQ(e.Wait(0), 1);
    e.Reset();
    e.Reset();
    EXPECT_EQ(e.Wait(0), 0);
    e.Set();
    EXPECT_EQ(e.Wait(0), 1);
}

TEST(WaitSetTest, ReadableDescriptorIsAMember) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    CEvent stop;
    CWaitSet set;
    set.Add(stop);
    const int port = set.AddReadable(fds[0]);
    EXPECT_EQ(set.Wait(0), WAIT_RESULT_TIMEOUT);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_EQ(set.Wait(0), port);
    stop.Set();
    EXPECT_EQ(set.Wait(0), 0);  // the stop event outranks the port

    stop.Reset();
    set.SetReadable(port, -1);  // a disabled member is never signalled
    EXPECT_EQ(set.Wait(0), WAIT_RESULT_TIMEOUT);
    close(fds[0]);
    close(fds[1]);
}

TEST(WaitSetTest, ClosedPeerMakesTheMemberSignalled) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    CWaitSet set;
    set.AddReadable(fds[0]);
    close(fds[1]);
    EXPECT_EQ(set.Wait(0), 0);  // the owner's read then reports the end
    close(fds[0]);
}

}  // namespace

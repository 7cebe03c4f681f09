// The wait set's contract: priority by order, time-out, a set before the wait is kept,
// reset, and readiness members beside events.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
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

// An event whose descriptor follows it only while a wait watches it keeps every promise of
// one that is always mirrored: a set before the wait is seen, a set from another thread
// during it wakes it, a reset is seen, and the priority holds beside mirrored members.
TEST(WaitSetTest, AnEventMirroredOnlyWhileWatchedKeepsTheContract) {
    for (const EventMirror mirror : {EventMirror::Always, EventMirror::WhileWatched}) {
        SCOPED_TRACE(mirror == EventMirror::Always ? "always mirrored" : "mirrored while watched");
        CEvent stop;  // always mirrored, as a stop event is
        CEvent work(mirror), next(mirror);
        CWaitSet set;
        set.Add(stop);
        set.Add(work);
        set.Add(next);

        next.Set();
        work.Set();
        EXPECT_EQ(set.Wait(0), 1);  // set while nobody watched
        work.Reset();
        EXPECT_EQ(set.Wait(0), 2);
        next.Reset();
        EXPECT_EQ(set.Wait(0), WAIT_RESULT_TIMEOUT);
        for (int i = 0; i < 3; ++i) {  // the worker's own round: set the next, reset the last
            work.Set();
            work.Reset();
        }
        EXPECT_EQ(set.Wait(0), WAIT_RESULT_TIMEOUT);
        EXPECT_EQ(work.Wait(0), 0);

        std::thread t([&] {
            std::this_thread::sleep_for(20ms);
            next.Set();
        });
        EXPECT_EQ(set.Wait(10000), 2);
        t.join();
        EXPECT_EQ(next.Wait(0), 1);
        stop.Set();
        EXPECT_EQ(set.Wait(0), 0);
    }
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

// A hung-up descriptor wakes its owner by its index, never as a failed wait, and a set
// event before it still comes first: the serial link's stop request must win over a line
// that went away, and the line's owner learns of the hang-up from LineBroken().
TEST(WaitSetTest, HungUpDescriptorIsReturnedByItsIndex) {
    struct Pair {
        int nWatched = -1;
        int nPeer = -1;
    };
    const struct {
        const char* pszWhat;
        Pair (*open)();
    } cases[] = {
        {"pipe whose writer closed",
         [] {
             int fds[2] = {-1, -1};
             EXPECT_EQ(pipe(fds), 0);
             return Pair{fds[0], fds[1]};
         }},
        {"terminal whose master closed",
         [] {
             const int master = posix_openpt(O_RDWR | O_NOCTTY);
             EXPECT_GE(master, 0);
             EXPECT_EQ(grantpt(master), 0);
             EXPECT_EQ(unlockpt(master), 0);
             return Pair{open(ptsname(master), O_RDWR | O_NOCTTY), master};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        const Pair p = c.open();
        ASSERT_GE(p.nWatched, 0);
        CEvent stop;
        CWaitSet set;
        set.Add(stop);
        const int line = set.AddReadable(p.nWatched);
        close(p.nPeer);
        EXPECT_EQ(set.Wait(10000), line);
        stop.Set();
        EXPECT_EQ(set.Wait(0), 0);
        close(p.nWatched);
    }
}

}  // namespace

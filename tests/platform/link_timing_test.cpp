// The link timing record as the links' workers read it: a thread that has read it before
// sees a later swap at its next read (each thread keeps its last read).
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/LinkTiming.h"

TEST(LinkTimingTest, AThreadThatReadItBeforeSeesEverySwapAtItsNextRead) {
    SetLinkTiming(LinkTiming{});
    std::mutex mutex;
    std::condition_variable cv;
    int step = 0;  // 1: the reader has read once; 2: swapped; 3: read again; ...
    int seen[3] = {};
    std::thread reader([&] {
        for (int i = 0; i < 3; ++i) {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait(lock, [&] { return step == 2 * i; });
            seen[i] = Timing().nNetCyclePause;
            ++step;
            cv.notify_all();
        }
    });
    for (int divisor : {2, 1}) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return step % 2 == 1; });
        SetLinkTiming(LinkTiming::Shrunk(divisor));
        ++step;
        cv.notify_all();
    }
    reader.join();
    EXPECT_EQ(seen[0], NET_CYCLE_PAUSE_MS);
    EXPECT_EQ(seen[1], NET_CYCLE_PAUSE_MS / 2);
    EXPECT_EQ(seen[2], NET_CYCLE_PAUSE_MS);
    SetLinkTiming(LinkTiming{});
}

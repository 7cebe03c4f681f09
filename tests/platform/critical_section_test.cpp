// The connection's lock: recursive, and handed over in turn, so that a worker which lets
// it go only between its steps cannot shut out the user waiting for it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/CriticalSection.h"
#include "platform/Event.h"
#include "platform/Pause.h"

namespace {

constexpr int STEP_PAUSE_MS = 5;  // each step holds the lock this long, as a link's cycle pause does
constexpr int STEP_LIMIT = 200;   // ends the worker when the user never gets the lock

TEST(CriticalSectionTest, AUserWaitingForTheLockGetsItAtTheWorkersNextRelease) {
    CCriticalSection cs;
    std::atomic<int> steps{0};
    std::atomic<bool> bUserDone{false};
    CEvent holding;
    // A worker as the links run theirs: the lock through every step, the next step at once
    // (its events already set, as they are when the device answers within the pause).
    std::thread worker([&] {
        while (!bUserDone && steps < STEP_LIMIT) {
            std::lock_guard<CCriticalSection> lock(cs);
            ++steps;
            holding.Set();
            Pause(STEP_PAUSE_MS);
        }
    });
    ASSERT_EQ(holding.Wait(-1), 1);
    const int before = steps;
    int after = 0;
    {
        std::lock_guard<CCriticalSection> lock(cs);
        after = steps;
        bUserDone = true;
    }
    worker.join();
    // The step under way when the user asked, and at most the one that began as it asked.
    EXPECT_LE(after - before, 1) << "the user waited through " << after - before << " of the worker's steps";
}

TEST(CriticalSectionTest, TheHolderTakesItAgainAndOthersWaitForItsLastRelease) {
    CCriticalSection cs;
    cs.Lock();
    cs.Lock();
    std::atomic<bool> bTaken{false};
    CEvent tried;
    std::thread other([&] {
        EXPECT_FALSE(cs.TryLock());
        tried.Set();
        std::lock_guard<CCriticalSection> lock(cs);
        bTaken = true;
    });
    ASSERT_EQ(tried.Wait(-1), 1);
    cs.Unlock();
    EXPECT_TRUE(cs.TryLock());  // still the holder's: it takes it once more
    cs.Unlock();
    EXPECT_FALSE(bTaken);
    cs.Unlock();
    other.join();
    EXPECT_TRUE(bTaken);
    EXPECT_TRUE(cs.TryLock());
    cs.Unlock();
}

}  // namespace

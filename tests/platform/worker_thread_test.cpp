// Worker threads, and the tests' recorder of what a connection tells.
#include <gtest/gtest.h>


#include "platform/Event.h"
#include "ConnectionEvents.h"
#include "platform/WorkerThread.h"

namespace {

TEST(WorkerThreadTest, RunsJoinsAndKeepsTheExitCode) {
    CWorkerThread worker;
    CEvent stop;
    EXPECT_EQ(worker.GetState(), CWorkerThread::State::Idle);
    ASSERT_EQ(worker.Start([&] {
        stop.Wait(-1);
        return WORKER_EXIT_CODE;
    }), 1);
    EXPECT_EQ(worker.Start([] { return 0; }), 0);  // one at a time
    stop.Set();
    worker.Join();
    EXPECT_EQ(worker.GetState(), CWorkerThread::State::Ended);
    EXPECT_EQ(worker.ExitCode(), WORKER_EXIT_CODE);
    worker.Join();  // a second join returns at once

    ASSERT_EQ(worker.Start([] { return 7; }), 1);  // restartable once ended
    worker.Join();
    EXPECT_EQ(worker.ExitCode(), 7);
}

TEST(MessageQueueTest, WaitForSkipsOtherMessagesAndTimesOut) {
    CMessageQueue queue;
    queue.PostMessage(1, 0, 0);
    queue.PostMessage(2, 5, 0);
    auto m = queue.WaitFor(2, 1000);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->wParam, 5);
    EXPECT_FALSE(queue.WaitFor(3, 20));
}

}  // namespace

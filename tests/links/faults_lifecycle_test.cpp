// The links' life cycle under stress: many connects and disconnects leave no descriptor,
// thread or memory behind; Close returns while the worker is blocked in a read or in a
// reconnect, without reporting a lost link; and destroying the transports with the link
// open (the window's end) stops the worker.
#include <chrono>
#include <cstdio>
#include <thread>

#include "faults_fixture.h"

namespace {
using Clock = std::chrono::steady_clock;

constexpr int CYCLES = 200;
constexpr int WARM_UP_CYCLES = 5;
// What the heap may gain over the second hundred cycles. The device's records are emptied
// every cycle; only the virtual HID device keeps every report written (some 20 KiB a
// hundred cycles, and once in a while its vector doubles). A link that keeps 650 bytes a
// cycle or more shows here; smaller blocks that are lost are LeakSanitizer's to find.
constexpr long SECOND_HALF_HEAP_KB = 64;
constexpr auto CLOSE_BOUND = std::chrono::seconds(8);  // the network Close alone pauses 2.8 s

class LifeCycleTest : public FaultTest {
protected:
    // Connect, wait for the version (or give up on it after a while: this is not the
    // subject here), close. True when the version was accepted.
    bool OneCycle() {
        const int requests = m_pDevice->RequestCount();
        EXPECT_EQ(m_pRun->Open(), 1);
        EXPECT_TRUE(m_pDevice->WaitForRequests(requests + 1, WAIT_MS)) << "the worker wrote nothing";
        const bool accepted = m_pRun->Handshake(2000);
        m_pRun->Close();
        m_pRun->Window().Clear();
        m_pDevice->ForgetRequests();  // the heap is measured: the test's own record stays flat
        // A HID open starts with an empty input queue; the virtual device keeps reports
        // across opens, so answers the link no longer read would meet the next connect.
        if (Link() == LinkKind::Usb) {
            m_pDevice->Hid().SetPresent(false);
            m_pDevice->Hid().SetPresent(true);
        }
        return accepted;
    }
};

TEST_P(LifeCycleTest, ConnectAndDisconnectManyTimesLeavesNothingBehind) {
    StartWith(20);
    for (int i = 0; i < WARM_UP_CYCLES; ++i) OneCycle();
    const ProcessUsage before = CurrentUsage();
    int accepted = 0;
    const auto t0 = Clock::now();
    for (int i = 0; i < CYCLES / 2 && !HasFailure(); ++i) accepted += OneCycle();
    const ProcessUsage half = CurrentUsage();
    for (int i = CYCLES / 2; i < CYCLES && !HasFailure(); ++i) accepted += OneCycle();
    const ProcessUsage after = CurrentUsage();
    std::printf("%d cycles, %d versions accepted, %.1f s; heap %+ld KiB then %+ld KiB, "
                "resident %+ld KiB then %+ld KiB\n",
                CYCLES, accepted, std::chrono::duration<double>(Clock::now() - t0).count(),
                half.nHeapKb - before.nHeapKb, after.nHeapKb - half.nHeapKb,
                half.nRssKb - before.nRssKb, after.nRssKb - half.nRssKb);
    EXPECT_GT(accepted, CYCLES / 2) << "connecting stopped working along the way";
    // One apart at most: the device's end of the last connection may not be closed yet.
    // A leak shows as one per cycle.
    EXPECT_LE(after.nFds, before.nFds + 1) << "descriptors leaked";
    EXPECT_LE(SettledThreadCount(before.nThreads), before.nThreads) << "threads leaked";
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The bytes still allocated, not the resident size: every worker is a new thread, and
    // the allocator gives threads arenas of their own that keep freed memory for the next
    // one, so the resident size climbs for a while (several MiB on a loaded machine, when
    // workers and the device's threads overlap more) without anything being lost. A leak
    // grows the heap in the second hundred cycles as in the first; warming up does not.
    EXPECT_LT(after.nHeapKb - half.nHeapKb, SECOND_HALF_HEAP_KB)
        << "the heap grew by " << half.nHeapKb - before.nHeapKb << " KiB over the first "
        << CYCLES / 2 << " cycles and " << after.nHeapKb - half.nHeapKb << " KiB over the next";
#endif
}

// At the real timing, so that the worker is really inside its longest wait or read.
TEST_P(LifeCycleTest, CloseWhileTheWorkerIsBlockedInARead) {
    StartWith(1);
    const int threadsBefore = CurrentUsage().nThreads;
    m_pDevice->SetScript(Always([](const Bytes&) { return DeviceTurn::Silence(); }));
    ASSERT_EQ(m_pRun->Open(), 1);
    ASSERT_TRUE(m_pDevice->WaitForRequests(1, WAIT_MS));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // into the wait for the answer
    const auto t0 = Clock::now();
    m_pRun->Close();
    EXPECT_LT(Clock::now() - t0, CLOSE_BOUND);
    EXPECT_LE(SettledThreadCount(threadsBefore), threadsBefore);
    EXPECT_EQ(m_pRun->Window().Count(WM_LINK_CLOSED), 0) << "the operator's close was reported as a loss";
}

// The window ends with the link open: its transports are destroyed without Close.
TEST_P(LifeCycleTest, DestroyingTheTransportWithTheLinkOpenStopsTheWorker) {
    const int threadsBefore = CurrentUsage().nThreads;
    Connect();
    const auto t0 = Clock::now();
    m_pRun->DestroyPorts();
    EXPECT_LT(Clock::now() - t0, CLOSE_BOUND);
    EXPECT_LE(SettledThreadCount(threadsBefore), threadsBefore) << "a worker outlived its transport";
    const int requests = m_pDevice->RequestCount();
    EXPECT_FALSE(m_pDevice->WaitForRequests(requests + 1, 300)) << "something still writes";
}

INSTANTIATE_TEST_SUITE_P(AllLinks, LifeCycleTest,
                         ::testing::ValuesIn(AllLinkKinds()),
                         FaultLinkParamName);

// The network worker between a lost connection and its reconnect: Close cuts the pause
// short and reports nothing.
class NetReconnectTest : public FaultFixture {
protected:
    LinkKind Link() const override { return LinkKind::Tcp; }
    void SetUp() override { StartWith(1); }
};

TEST_F(NetReconnectTest, CloseWhileTheWorkerWaitsToReconnect) {
    const int threadsBefore = CurrentUsage().nThreads;
    Connect();
    auto marked = std::make_shared<std::atomic<int>>(0);
    m_pDevice->SetScript(Marking([](const Bytes&) { return DeviceTurn{{}, DeviceTurn::End::Close}; }, marked));
    ASSERT_TRUE(m_pDevice->WaitUntil([&] { return *marked != 0; }, WAIT_MS));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // into the reconnect's pause
    const auto t0 = Clock::now();
    m_pRun->Close();
    EXPECT_LT(Clock::now() - t0, CLOSE_BOUND);
    EXPECT_LE(SettledThreadCount(threadsBefore), threadsBefore);
    EXPECT_EQ(m_pRun->Window().Count(WM_LINK_CLOSED), 0);
}

}  // namespace

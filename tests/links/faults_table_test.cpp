// The fault table: what the switcher or the line may do to an answer, each row on every
// link. The link must never adopt a mangled answer, must recover when the device answers
// again, must give up cleanly when it does not, and must lose no switch of the operator.
#include <chrono>
#include <memory>
#include <thread>

#include "faults_fixture.h"
#include "platform/SharedValue.h"
#include "ConnectionEvents.h"

namespace {
using Clock = std::chrono::steady_clock;

TurnMaker Silent() {
    return [](const Bytes&) { return DeviceTurn::Silence(); };
}
TurnMaker Normal() {
    return [](const Bytes& a) { return DeviceTurn::Whole(a); };
}
}  // namespace

// A truncated answer and then nothing more: the frame is written again, and the link gives
// up with one WM_LINK_CLOSED; closing it afterwards returns at once.
TEST_P(FaultTest, TruncatedAnswerThenSilenceEndsTheLink) {
    Connect();
    const int repeatsBefore = m_pDevice->RepeatedRequests();
    m_pDevice->SetScript([first = std::make_shared<bool>(true)](int, const Bytes&, const Bytes& a) {
        if (!*first) return DeviceTurn::Silence();
        *first = false;
        return DeviceTurn::Whole(Truncated(a, 15));
    });
    ASSERT_TRUE(LinkClosedWithin(WAIT_MS));
    EXPECT_GE(m_pDevice->RepeatedRequests(), repeatsBefore + 1) << "the frame was never re-sent";
    const auto t0 = Clock::now();
    m_pRun->Close();
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(10));
}

// A truncated answer with the whole answer right behind it: the receiver rejects the
// mixture, the frame is re-sent and answered, and the link goes on working.
TEST_P(FaultTest, TruncatedAnswerThenValidOneRecovers) {
    Connect();
    const int repeatsBefore = m_pDevice->RepeatedRequests();
    m_pDevice->SetScript(Then({[](const Bytes& a) {
        return DeviceTurn{{{0, Truncated(a, 15)}, {30, a}}, DeviceTurn::End::Stay};
    }}));
    ASSERT_TRUE(MoreRequests(4));
    EXPECT_GE(m_pDevice->RepeatedRequests(), repeatsBefore + 1);
    m_pRun->Switch();
    EXPECT_TRUE(DeviceShowsDesiredRouting());
    EXPECT_FALSE(LinkClosedWithin(0));
}

// Up to a KiB of line noise (no sync byte in it) before each answer: the receiver skips it
// and takes the answer on the first try. With stray sync bytes in the noise, the frame after
// the spoiled one is taken again.
TEST_P(FaultTest, GarbageBeforeAnswersIsSkipped) {
    // Timing only halved: a KiB that trickles in through a slow (sanitized) build must not
    // run into the serial link's rule for answers that keep stalling.
    StartWith(2);
    Connect();
    const int repeatsBefore = m_pDevice->RepeatedRequests();
    std::vector<TurnMaker> turns;
    for (unsigned i = 0; i < 5; ++i) {
        turns.push_back([i](const Bytes& a) {
            Bytes stream = Garbage(1024 - a.size() - 100 * i, false, 17 + i);
            stream.insert(stream.end(), a.begin(), a.end());
            return DeviceTurn::Whole(stream);
        });
    }
    turns.push_back([](const Bytes& a) {
        Bytes stream = Garbage(500, true, 99);
        stream.insert(stream.end(), a.begin(), a.end());
        return DeviceTurn::Whole(stream);
    });
    m_pDevice->SetScript(Then(turns));
    ASSERT_TRUE(MoreRequests(9));
    // Only the spoiled frame is written again: twice at most on the serial link, whose first
    // re-send still has the spoiled bytes in front of its answer.
    EXPECT_LE(m_pDevice->RepeatedRequests(), repeatsBefore + 2) << "answers behind noise were missed";
    m_pRun->Switch();
    EXPECT_TRUE(DeviceShowsDesiredRouting());
    EXPECT_FALSE(LinkClosedWithin(0));
}

// One flipped bit at each byte position of an answer: the first answer to each fresh frame
// has a bit flipped, its re-sends are answered well. No mangled answer is ever acted on
// (the routing never moves), and no run of failures builds up to a give-up.
TEST_P(FaultTest, FlippedBitAtEveryPositionIsNeverAdopted) {
    Connect();
    struct FlipState {
        Bytes last;
        size_t nPos = 0;
    };
    auto state = std::make_shared<FlipState>();  // the device calls its script on one thread
    m_pRun->Window().Clear();
    const int before = m_pDevice->RequestCount();
    m_pDevice->SetScript([state](int, const Bytes& request, const Bytes& a) {
        const bool fresh = request != state->last;
        state->last = request;
        if (!fresh || state->nPos >= REQUEST_FRAME_SIZE) return DeviceTurn::Whole(a);
        const size_t pos = state->nPos++;
        return DeviceTurn::Whole(FlipBit(a, pos, static_cast<int>(pos)));
    });
    ASSERT_TRUE(MoreRequests(2 * REQUEST_FRAME_SIZE + 1, 4 * WAIT_MS))
        << "stalled after " << m_pDevice->RequestCount() - before << " requests; link closed "
        << m_pRun->Window().Count(WM_LINK_CLOSED) << " times";
    EXPECT_EQ(m_pRun->Window().Count(WM_DEVICE_STATE), 0) << "a mangled state report was adopted";
    EXPECT_EQ(m_pRun->Window().Count(WM_LINK_CLOSED), 0);
    EXPECT_EQ(m_pRun->DesiredRouting(), 1);
    EXPECT_EQ(m_pDevice->Switcher().Routing(), 1);
}

// An answer that comes after the link has timed out and re-sent: the late answer and the
// answer to the re-send both arrive, and an operator's switch made meanwhile still reaches
// the device and stays the operator's choice.
TEST_P(FaultTest, StaleAnswerAfterTimeoutLosesNoSwitch) {
    Connect();
    const int late = AnswerWaitMs(Link()) * 3 / 2 + 50;
    m_pDevice->SetScript(Then({[late](const Bytes& a) { return DeviceTurn::Whole(a, late); }}));
    ASSERT_TRUE(MoreRequests(1));
    m_pRun->Switch();
    ASSERT_EQ(m_pRun->DesiredRouting(), 0);
    EXPECT_TRUE(DeviceShowsDesiredRouting());
    EXPECT_EQ(m_pRun->DesiredRouting(), 0) << "the late answer undid the operator's switch";
    EXPECT_FALSE(LinkClosedWithin(0));
}

// An answer split at every byte boundary, the second piece a little later: each is taken
// whole on the first try. On USB the unit fills its reports, so there the split is the
// boundary between two reports, placed by bytes of noise before the answer. The timing is
// shrunk only as far as the link's wait for the second piece stays well clear of the
// pause: the serial link's 500 ms wait after a header runs at the device's timing.
TEST_P(FaultTest, AnswerSplitAtEveryBoundaryIsTakenWhole) {
    constexpr int PIECE_PAUSE_MS = 5;
    StartWith(ShrinkKeepingClearOf(PIECE_PAUSE_MS));
    Connect();
    const int repeatsBefore = m_pDevice->RepeatedRequests();
    const bool usb = Link() == LinkKind::Usb;
    std::vector<TurnMaker> turns;
    for (size_t cut = 1; cut < REQUEST_FRAME_SIZE; ++cut) {
        turns.push_back([cut, usb](const Bytes& a) {
            if (usb) {
                Bytes stream = Garbage(HID_REPORT_SIZE - 1 - cut, false, static_cast<unsigned>(cut));
                stream.insert(stream.end(), a.begin(), a.end());
                return DeviceTurn{{{0, Truncated(stream, HID_REPORT_SIZE - 1)},
                                   {PIECE_PAUSE_MS, Bytes(stream.begin() + HID_REPORT_SIZE - 1, stream.end())}},
                                  DeviceTurn::End::Stay};
            }
            return DeviceTurn{{{0, Truncated(a, cut)}, {PIECE_PAUSE_MS, Bytes(a.begin() + static_cast<long>(cut), a.end())}},
                              DeviceTurn::End::Stay};
        });
    }
    const int before = m_pDevice->RequestCount();
    m_pDevice->SetScript(Then(turns));
    ASSERT_TRUE(MoreRequests(REQUEST_FRAME_SIZE, 2 * WAIT_MS))
        << "stalled after " << m_pDevice->RequestCount() - before << " requests; link closed "
        << m_pRun->Window().Count(WM_LINK_CLOSED) << " times";
    EXPECT_LE(m_pDevice->RepeatedRequests(), repeatsBefore + 2) << "split answers were re-asked";
    EXPECT_FALSE(LinkClosedWithin(0));
}

// The operator switches while the link retries a frame the device did not answer: once the
// device answers again the switch is written, acknowledged, and nothing is lost.
TEST_P(FaultTest, SwitchDuringRetryIsWrittenWhenTheDeviceAnswersAgain) {
    Connect();
    const int before = m_pDevice->RequestCount();
    m_pDevice->SetScript(Then({Silent(), Silent()}));
    ASSERT_TRUE(m_pDevice->WaitForRequests(before + 1, WAIT_MS));
    m_pRun->Switch();
    EXPECT_TRUE(DeviceShowsDesiredRouting());
    EXPECT_EQ(m_pDevice->Switcher().Routing(), 0);
    EXPECT_FALSE(LinkClosedWithin(0));
}

// Two switches between two cycles of the worker (there and back): the device ends with
// the routing the operator sees, and the pending flag clears.
TEST_P(FaultTest, TwoSwitchesBetweenTwoCyclesEndAsTheOperatorLeftThem) {
    Connect();
    m_pRun->Switch();
    m_pRun->Switch();
    ASSERT_EQ(m_pRun->DesiredRouting(), 1);
    EXPECT_TRUE(DeviceShowsDesiredRouting());
    EXPECT_EQ(m_pDevice->Switcher().Routing(), 1);
    // And a single one after them still goes through.
    m_pRun->Switch();
    EXPECT_TRUE(DeviceShowsDesiredRouting());
    EXPECT_EQ(m_pDevice->Switcher().Routing(), 0);
}

// Garbage at full speed for a while: the link's memory stays flat and its threads use at
// most about one core; afterwards it either recovers or gives up cleanly, and closes.
TEST_P(FaultTest, FloodOfGarbageStaysBounded) {
    Connect();
    const ProcessUsage before = CurrentUsage();
    const double cpu0 = ProcessCpuSeconds() - ThreadCpuSeconds(m_pDevice->ThreadId());
    const auto t0 = Clock::now();
    m_pDevice->SetScript(Always(Silent()));
    m_pDevice->SetFlood(true);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double cpu = ProcessCpuSeconds() - ThreadCpuSeconds(m_pDevice->ThreadId()) - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    m_pDevice->SetFlood(false);
    const ProcessUsage after = CurrentUsage();
    EXPECT_LT(cpu, 1.2 * wall) << "the link used more than a core";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(after.nRssKb - before.nRssKb, 16 * 1024) << "memory grew under the flood";
#endif
    EXPECT_LE(after.nThreads, before.nThreads);
    m_pDevice->SetScript(Always(Normal()));
    const auto tClose = Clock::now();
    m_pRun->Close();
    EXPECT_LT(Clock::now() - tClose, std::chrono::seconds(10));
}

INSTANTIATE_TEST_SUITE_P(AllLinks, FaultTest,
                         ::testing::ValuesIn(AllLinkKinds()),
                         FaultLinkParamName);

// A peer slower than each of the link's wait thresholds, and one just faster, at the real
// timing: the slow answer makes the link send the frame again, the fast one is taken as it
// is. Either way the link goes on working afterwards.
#include <chrono>

#include "faults_fixture.h"
#include "platform/LinkTiming.h"

namespace {

struct ThresholdCase {
    const char* szName;
    LinkKind eLink;
    bool bMidFrame;  // the pause falls after the answer's header, not before the answer
    int nPercent;    // of the threshold
};

class ThresholdTest : public FaultFixture, public ::testing::WithParamInterface<ThresholdCase> {
protected:
    LinkKind Link() const override { return GetParam().eLink; }
    void SetUp() override { StartWith(1); }

    int ThresholdMs() const {
        return GetParam().bMidFrame ? Timing().nSerialWaitSynced : AnswerWaitMs(Link());
    }
};

TEST_P(ThresholdTest, SlowPeerIsAskedAgainFastOneIsNot) {
    const ThresholdCase& c = GetParam();
    Connect();
    const int threshold = ThresholdMs();
    const int delay = threshold * c.nPercent / 100;
    const bool midFrame = c.bMidFrame;
    auto marked = std::make_shared<std::atomic<int>>(0);
    m_pDevice->SetScript(Marking(
        [delay, midFrame](const Bytes& a) {
            if (!midFrame) return DeviceTurn::Whole(a, delay);
            return DeviceTurn{{{0, Truncated(a, 4)}, {delay, Bytes(a.begin() + 4, a.end())}},
                              DeviceTurn::End::Stay};
        },
        marked));
    ASSERT_TRUE(MoreRequests(3));
    const int n = *marked;
    ASSERT_GT(n, 0);
    const std::vector<Bytes> requests = m_pDevice->Requests();
    const auto times = m_pDevice->RequestTimes();
    const bool resent = requests[n] == requests[n - 1];
    if (c.nPercent > 100) {
        EXPECT_TRUE(resent) << "a peer slower than " << threshold << " ms was not asked again";
    } else {
        // A fresh frame repeats the last one only if its random sequence byte does; then its
        // time tells it from a re-send, which comes only after the threshold.
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(times[n] - times[n - 1]);
        EXPECT_TRUE(!resent || gap.count() < threshold)
            << "a peer faster than " << threshold << " ms was asked again after " << gap.count() << " ms";
    }
    EXPECT_FALSE(LinkClosedWithin(0));
}

// Each delay keeps at least three times the worst scheduling delay we measured under load
// (160 ms, docs/reliability.md) clear of the moment the link gives up. That moment is the
// wait (serial 3000 ms, mid-frame 500 ms, USB 5000 ms, network 2000 ms) plus the pause the
// link makes before its wait begins (100 ms; mid-frame 120 ms; USB up to 100 ms; network
// 20 ms), which takes room from the slow rows and gives it to the fast ones.
INSTANTIATE_TEST_SUITE_P(
    RealTiming, ThresholdTest,
    ::testing::Values(ThresholdCase{"SerialAnswerSlow", LinkKind::Serial, false, 130},
                      ThresholdCase{"SerialAnswerFast", LinkKind::Serial, false, 60},
                      ThresholdCase{"SerialMidFrameSlow", LinkKind::Serial, true, 300},
                      ThresholdCase{"SerialMidFrameFast", LinkKind::Serial, true, 10},
                      ThresholdCase{"UsbAnswerSlow", LinkKind::Usb, false, 130},
                      ThresholdCase{"UsbAnswerFast", LinkKind::Usb, false, 60},
                      ThresholdCase{"NetAnswerSlow", LinkKind::Tcp, false, 150},
                      ThresholdCase{"NetAnswerFast", LinkKind::Tcp, false, 50}),
    [](const auto& info) { return std::string(info.param.szName); });

}  // namespace

// The device going away in the middle of an answer. A network connection that closes or
// resets is re-established and the same frame is sent again; a device that is gone for
// good ends the link with WM_LINK_CLOSED; either way Close returns and no thread is left.
#include <chrono>

#include "faults_fixture.h"

namespace {
using Clock = std::chrono::steady_clock;

struct GoneCase {
    const char* szName;
    LinkKind eLink;
    DeviceTurn::End eEnd;
    bool bRecovers;
};

class DeviceGoneTest : public FaultFixture, public ::testing::WithParamInterface<GoneCase> {
protected:
    LinkKind Link() const override { return GetParam().eLink; }
};

TEST_P(DeviceGoneTest, MidFrame) {
    const GoneCase& c = GetParam();
    const int threadsBefore = CurrentUsage().nThreads;
    Connect();
    const int connectionsBefore = m_pDevice->Connections();
    auto marked = std::make_shared<std::atomic<int>>(0);
    const DeviceTurn::End end = c.eEnd;
    m_pDevice->SetScript(Marking(
        [end](const Bytes& a) { return DeviceTurn{{{0, Truncated(a, 12)}}, end}; }, marked));

    if (c.bRecovers) {
        ASSERT_TRUE(MoreRequests(3));
        const std::vector<Bytes> requests = m_pDevice->Requests();
        const int n = *marked;
        ASSERT_GT(n, 0);
        EXPECT_EQ(requests[n], requests[n - 1]) << "the cut-off frame was not sent again";
        EXPECT_EQ(m_pDevice->Connections(), connectionsBefore + 1);
        m_pRun->Switch();
        EXPECT_TRUE(DeviceShowsDesiredRouting());
        EXPECT_FALSE(LinkClosedWithin(0));
    } else {
        EXPECT_TRUE(LinkClosedWithin(WAIT_MS));
    }
    const auto t0 = Clock::now();
    m_pRun->Close();
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(10));
    EXPECT_LE(SettledThreadCount(threadsBefore), threadsBefore) << "a worker outlived Close";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, DeviceGoneTest,
    ::testing::Values(GoneCase{"NetClose", LinkKind::Tcp, DeviceTurn::End::Close, true},
                      GoneCase{"NetReset", LinkKind::Tcp, DeviceTurn::End::Reset, true},
                      GoneCase{"NetGoneForGood", LinkKind::Tcp, DeviceTurn::End::Gone, false},
                      GoneCase{"UsbReadError", LinkKind::Usb, DeviceTurn::End::Reset, false},
                      GoneCase{"UsbUnplugged", LinkKind::Usb, DeviceTurn::End::Gone, false},
                      GoneCase{"SerialPortGone", LinkKind::Serial, DeviceTurn::End::Gone, false}),
    [](const auto& info) { return std::string(info.param.szName); });

}  // namespace

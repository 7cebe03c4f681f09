// Whole exchanges with the simulated switcher: the connection sequence and polling, with
// the answer in one report, spread over several, and behind a marked report id.
#include <mutex>

#include "platform/SharedValue.h"
#include "usb_fixture.h"

namespace {

struct ExchangeCase {
    const char* szName;
    int nLeadBytes;        // stray bytes the unit sends before each answer
    uint8_t nInputId;      // id byte of the input reports
    const char* szScenario;
};

class UsbExchangeTest : public UsbLinkTest, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(UsbExchangeTest, ConnectsAndKeepsPolling) {
    const ExchangeCase& c = GetParam();
    m_device.SetLeadBytes(c.nLeadBytes);
    m_device.SetInputReportId(c.nInputId);
    m_sim.SetScenario(c.szScenario);

    ASSERT_EQ(Connect(), 1);
    ExpectVersionAccepted();
    ASSERT_TRUE(m_device.WaitForWrites(4, WAIT_MS));  // version query, first poll, two more polls
    EXPECT_EQ(m_window.Count(WM_LINK_CLOSED), 0);

    // Every request went out as one report: id 0, the 29 frame bytes, zeros.
    const std::vector<SimHidReport> written = m_device.WrittenReports();
    for (const SimHidReport& r : written) {
        EXPECT_EQ(r[0], 0);
        EXPECT_EQ(r[1], 0x5A);
        EXPECT_EQ(r[1 + FRM_LINK], LINK_USB);
        EXPECT_EQ(r[1 + FRM_LEN], 15);
        EXPECT_EQ(r[REQUEST_FRAME_SIZE], 0xAA) << "trailer at frame byte 28";
        for (int i = REQUEST_FRAME_SIZE + 1; i < HID_REPORT_SIZE; ++i) EXPECT_EQ(r[i], 0) << "filler " << i;
    }
    const std::vector<SimFrameRecord> frames = PcFrames();
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0].nBlock, 1) << "the version query";
    EXPECT_EQ(frames[1].nBlock, 2) << "the first poll";
    for (const SimFrameRecord& f : frames) {
        EXPECT_EQ(f.nCmd, 0xA2);
        EXPECT_TRUE(f.bChecksumOk);
    }
    EXPECT_EQ(m_device.OpenCount(), 1) << "a failure step searched for the device again";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UsbExchangeTest,
    ::testing::Values(ExchangeCase{"OneReport", 0, 0, "normal"},
                      ExchangeCase{"TwoReports", 50, 0, "normal"},
                      ExchangeCase{"PiecesWithPausesOverTwoReports", 40, 0, "split"},
                      // An id of 0x5A would pass for a header byte if it reached the receiver.
                      ExchangeCase{"ReportIdNeverReachesReceiver", 0, 0x5A, "normal"}),
    [](const auto& info) { return std::string(info.param.szName); });

// Connecting to a unit on B->C must not switch it: nothing is written before the unit's
// state is known, whether the worker or the window is first to the lock after the version.
class UsbStateKnownTest : public UsbLinkTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UsbStateKnownTest, ConnectingWritesNothingAndUnitStaysOnB) {
    const bool windowLate = GetParam();
    m_sim.SetRouting(1);
    ASSERT_EQ(Connect(), 1);
    const auto version = m_window.WaitFor(WM_VERSION_RESULT, WAIT_MS);
    ASSERT_TRUE(version.has_value());
    ASSERT_EQ(version->wParam, VERSION_OK);
    if (windowLate) {
        // The worker polls on its own first and adopts the unit's routing.
        ASSERT_TRUE(m_window.WaitFor(WM_DEVICE_STATE, WAIT_MS).has_value());
    }
    const size_t seen = m_device.WrittenReports().size();
    ASSERT_TRUE(m_device.WaitForWrites(seen + 4, WAIT_MS));

    for (const SimFrameRecord& f : PcFrames()) EXPECT_EQ(f.nCmd, 0xA2) << f.Describe();
    EXPECT_EQ(m_sim.Routing(), 1);
    std::lock_guard<CCriticalSection> lock(m_cmd.m_csMainLock);
    EXPECT_EQ(m_cmd.m_byStateDesired[0], 1);
    EXPECT_EQ(m_cmd.m_byStateDevice[0], 1);
}

INSTANTIATE_TEST_SUITE_P(Orders, UsbStateKnownTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WindowLate" : "WindowAtOnce"; });

// The operator's switch reaches the unit once the state is known.
TEST_F(UsbLinkTest, SwitchIsWrittenAndAcknowledged) {
    ASSERT_EQ(Connect(), 1);
    ExpectVersionAccepted();
    ASSERT_TRUE(m_device.WaitForWrites(3, WAIT_MS));
    StoreShared(m_cmd.m_byStateDesired[0], 1);
    StoreShared(m_cmd.m_bSwitchPending, 1);
    const size_t seen = m_device.WrittenReports().size();
    ASSERT_TRUE(m_device.WaitForWrites(seen + 3, WAIT_MS));
    EXPECT_EQ(m_sim.Routing(), 1);
    EXPECT_EQ(LoadShared(m_cmd.m_bSwitchPending), 0);
}

}  // namespace

// Failed exchanges: no answer, rejected and stray answers, short reports, a device that
// goes away, and the rule that only failures in a row end the link.
#include <chrono>
#include <mutex>

#include "platform/LinkTiming.h"
#include "usb_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// The one test at the device's own timing: 5000 ms, search, re-send; again; the third
// time-out reports the link lost.
TEST_F(UsbLinkTest, NoAnswerResendsTwiceThenReportsLinkLostAtRealTiming) {
    SetLinkTiming(LinkTiming{});
    m_sim.SetScenario("silent");
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(Connect(), 1);

    const auto closed = m_window.WaitFor(WM_LINK_CLOSED, 60000);
    ASSERT_TRUE(closed.has_value());
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(closed->wParam, LINK_USB);
    EXPECT_EQ(closed->lParam, 0);
    EXPECT_GE(elapsed, 3 * USB_WAIT_MS - 500);

    const std::vector<SimHidReport> written = m_device.WrittenReports();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[1], written[0]) << "the same frame, same FRM_SEQ";
    EXPECT_EQ(written[2], written[0]);
    EXPECT_EQ(m_device.OpenCount(), 3) << "the open and two searches";
}

TEST_F(UsbLinkTest, FailuresCountOnlyInARow) {
    // Two answers in three are lost: never three failures in a row.
    m_device.SetAnswerRule([](int write) { return write % 3 == 0; });
    ASSERT_EQ(Connect(), 1);
    ExpectVersionAccepted();
    ASSERT_TRUE(m_device.WaitForWrites(10, WAIT_MS));
    EXPECT_EQ(m_window.Count(WM_LINK_CLOSED), 0);
}

TEST_F(UsbLinkTest, LinkLostIsReportedAgainUntilClosedAfterUnplug) {
    ASSERT_EQ(Connect(), 1);
    ExpectVersionAccepted();
    ASSERT_TRUE(m_device.WaitForWrites(3, WAIT_MS));
    m_device.SetPresent(false);

    for (int report = 0; report < 2; ++report) {
        const auto closed = m_window.WaitFor(WM_LINK_CLOSED, WAIT_MS);
        ASSERT_TRUE(closed.has_value()) << "report " << report;
        EXPECT_EQ(closed->wParam, LINK_USB);
    }
    EXPECT_EQ(m_port.Close(), 1);
}

TEST_F(UsbLinkTest, RejectedAnswerClearsReceiveBufferAndCountsAsFailure) {
    m_sim.SetScenario("wrong-echo");
    ASSERT_EQ(Connect(), 1);
    const auto closed = m_window.WaitFor(WM_LINK_CLOSED, WAIT_MS);
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(m_device.WrittenReports().size(), 3u);
    EXPECT_EQ(m_device.OpenCount(), 3);

    std::lock_guard<CCriticalSection> lock(m_cmd.m_csMainLock);
    for (int i = 0; i < LB_SIZE; ++i) EXPECT_EQ(m_cmd.m_byUsbRx[i], 0) << "receive buffer byte " << i;
}

// A whole frame turned down without the error mark must not block every later answer.
TEST_F(UsbLinkTest, StrayFrameIsClearedBeforeTheResend) {
    m_sim.SetScenario("wrong-link");
    ASSERT_EQ(Connect(), 1);
    ASSERT_TRUE(m_device.WaitForWrites(1, WAIT_MS));
    m_sim.SetScenario("normal");

    const auto version = m_window.WaitFor(WM_VERSION_RESULT, WAIT_MS);
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->wParam, VERSION_OK);
    const std::vector<SimHidReport> written = m_device.WrittenReports();
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written[1], written[0]) << "the re-send carries the same FRM_SEQ";
    EXPECT_EQ(m_window.Count(WM_LINK_CLOSED), 0);
}

TEST_F(UsbLinkTest, TimeoutKeepsPartialAnswer) {
    m_sim.SetScenario("silent");
    ASSERT_EQ(Connect(), 1);
    ASSERT_TRUE(m_device.WaitForWrites(1, WAIT_MS));
    // Stray bytes, then the first 14 bytes of a 29-byte answer, ending the report.
    const Bytes answer = DeviceAnswer(0x54, LINK_USB, WrittenSeq(1), 0, 1, Bytes(15, 0));
    Bytes report(50, SIM_HID_LEAD_BYTE);
    for (int i = 0; i < 14; ++i) report.push_back(answer[i]);
    m_device.InjectInputReport(InputReport(report));
    ASSERT_TRUE(m_device.WaitForWrites(2, WAIT_MS));  // after the time-out

    std::lock_guard<CCriticalSection> lock(m_cmd.m_csMainLock);
    EXPECT_EQ(m_cmd.m_byUsbRx[LB_RX_SYNCED], 1);
    EXPECT_EQ(m_cmd.m_byUsbRx[LB_RX_COUNT], 14);
}

TEST_F(UsbLinkTest, ShortReportsRaiseTheBoxAndPassOnWhatCame) {
    m_sim.SetScenario("silent");
    ASSERT_EQ(Connect(), 1);
    ASSERT_TRUE(m_device.WaitForWrites(1, WAIT_MS));
    m_device.InjectInputReport(InputReport({}), 0);  // nothing at all
    // 64 bytes: the id and 63 answer bytes, enough for a plain 0x54 answer.
    m_device.InjectInputReport(InputReport(DeviceAnswer(0x54, LINK_USB, WrittenSeq(1), 0, 1, {})), 64);
    ASSERT_TRUE(m_device.WaitForWrites(2, WAIT_MS));

    const SimHidReport next = m_device.WrittenReports()[1];
    EXPECT_EQ(next[1 + FRM_BLOCK], 2) << "the version query was answered: a poll follows";
    const std::vector<PostedBox> boxes = m_window.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (const PostedBox& box : boxes) EXPECT_EQ(box.strText, "  da yu 65 ");
}

}  // namespace

// Cutting a frame into output reports: report id 0, up to 64 frame bytes, zero filler.
#include <gtest/gtest.h>

#include <vector>

#include "links/UsbPort.h"
#include "protocol/ProtocolState.h"

namespace {

struct ChunkCase {
    int nDataLen;      // FRM_LEN
    int nFrameBytes;   // FRM_LEN + 14
    int nReports;
};

class UsbReportTest : public ::testing::TestWithParam<ChunkCase> {
protected:
    CProtocolState m_cmd;
};

TEST_P(UsbReportTest, FrameIsCutIntoReportsWithIdZeroAndFiller) {
    const ChunkCase c = GetParam();
    for (int i = 0; i < c.nFrameBytes; ++i) m_cmd.m_byUsbTx[i] = static_cast<unsigned char>(i + 1);
    m_cmd.m_byUsbTx[FRM_LEN] = static_cast<unsigned char>(c.nDataLen);

    std::vector<unsigned char> carried;
    int reports = 0;
    while (m_cmd.m_byUsbTx[LB_USB_LAST] == 0 && reports < 4) {
        const int offsetBefore = m_cmd.m_byUsbTx[LB_USB_OFFSET];
        FillUsbReport(m_cmd);
        ++reports;
        EXPECT_EQ(m_cmd.m_byUsbReport[0], 0) << "report id";
        const int inThis = std::min(c.nFrameBytes - offsetBefore, USB_DATA_SIZE);
        for (int i = 1; i <= USB_DATA_SIZE; ++i) {
            if (i <= inThis) {
                carried.push_back(m_cmd.m_byUsbReport[i]);
            } else {
                EXPECT_EQ(m_cmd.m_byUsbReport[i], 0) << "filler at " << i << " of report " << reports;
            }
        }
        if (m_cmd.m_byUsbTx[LB_USB_LAST] == 0) {
            EXPECT_EQ(m_cmd.m_byUsbTx[LB_USB_OFFSET], offsetBefore + USB_DATA_SIZE);
        }
    }
    EXPECT_EQ(reports, c.nReports);
    // The last chunk leaves the offset where it was.
    EXPECT_EQ(m_cmd.m_byUsbTx[LB_USB_OFFSET], (c.nReports - 1) * USB_DATA_SIZE);
    ASSERT_EQ(static_cast<int>(carried.size()), c.nFrameBytes);
    for (int i = 0; i < c.nFrameBytes; ++i) EXPECT_EQ(carried[i], m_cmd.m_byUsbTx[i]) << "frame byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Frames, UsbReportTest,
                         ::testing::Values(ChunkCase{15, 29, 1},    // every request the PC sends
                                           ChunkCase{50, 64, 1},    // exactly one report's worth
                                           ChunkCase{51, 65, 2},    // one byte more: a second report
                                           ChunkCase{98, 112, 2}),  // the whole frame area
                         [](const auto& info) { return "Frame" + std::to_string(info.param.nFrameBytes); });

// A length byte beyond the frame area never makes the report read past the buffer.
TEST(UsbReport, LengthBeyondFrameAreaStopsAtTheArea) {
    CProtocolState m_cmd;
    m_cmd.m_byUsbTx[FRM_LEN] = 0xFF;
    int reports = 0;
    while (m_cmd.m_byUsbTx[LB_USB_LAST] == 0 && reports < 10) {
        FillUsbReport(m_cmd);
        ++reports;
    }
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(m_cmd.m_byUsbTx[LB_USB_OFFSET], USB_DATA_SIZE);
}

}  // namespace

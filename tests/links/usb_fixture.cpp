/*
 * Puts a PC-side link on a simulated USB device and builds the frames and reports that tests
 * inject. SetUp installs the device and the shrunk timing before the port opens; Connect opens,
 * queues the version query and starts the worker, in that order. TearDown closes the port before
 * it resets the shared backend and timing.
 */
#include "usb_fixture.h"

#include <cstring>
#include <mutex>

#include "platform/LinkTiming.h"
#include "protocol/SendData.h"

void UsbLinkTest::SetUp() {
    m_cmd.ResetProtocolState();
    m_cmd.SeedFrameSequence(11);
    m_cmd.SetObserver(&m_window);
    SetHidBackend(&m_device);
    SetLinkTiming(LinkTiming::Shrunk(SHRINK));
}

void UsbLinkTest::TearDown() {
    m_port.Close();
    SetHidBackend(nullptr);
    m_cmd.m_nLinkType = LINK_NONE;
    SetLinkTiming(LinkTiming{});
}

int UsbLinkTest::Connect() {
    m_cmd.m_nLinkType = LINK_USB;
    if (!m_port.Open()) return 0;
    // Requests left from an earlier connect go first, so the version query heads the queue.
    m_cmd.ClearQueue();
    {
        std::lock_guard<CCriticalSection> lock(m_cmd.m_csMainLock);
        m_cmd.QueueVersionQuery();
    }
    return m_port.Start();
}

void UsbLinkTest::ExpectVersionAccepted() {
    const auto result = m_window.WaitFor(WM_VERSION_RESULT, WAIT_MS);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->wParam, VERSION_OK);
}

std::vector<SimFrameRecord> UsbLinkTest::PcFrames() const {
    std::vector<SimFrameRecord> frames;
    for (const SimFrameRecord& r : m_sim.Records()) {
        if (r.bFromPc) frames.push_back(r);
    }
    return frames;
}

uint8_t UsbLinkTest::WrittenSeq(size_t n) const {
    const std::vector<SimHidReport> written = m_device.WrittenReports();
    // The added 1 steps over the report id; 0xFF means fewer than n reports so far.
    return n <= written.size() ? written[n - 1][1 + FRM_SEQ] : 0xFF;
}

Bytes DeviceAnswer(uint8_t cmd, uint8_t link, uint8_t seq, uint8_t echo, uint8_t block, const Bytes& data) {
    // Twelve header bytes, the data, checksum and trailer: 15 data bytes give 29.
    Bytes frame;
    for (uint8_t b : {uint8_t{0x5A}, uint8_t{0x5A}, uint8_t{0x5A}, uint8_t{0xAE}, cmd, link, seq, uint8_t{0}, echo,
                      block, uint8_t{1}, static_cast<uint8_t>(data.size())}) {
        frame.push_back(b);
    }
    for (uint8_t b : data) frame.push_back(b);
    uint8_t sum = 0;
    for (size_t i = FRM_CMD; i < frame.size(); ++i) sum ^= frame[i];
    frame.push_back(sum);
    frame.push_back(0xAA);
    return frame;
}

SimHidReport InputReport(const Bytes& bytes) {
    SimHidReport report{};
    // memcpy must not get the null pointer an empty vector may return.
    if (!bytes.empty())
        std::memcpy(report.data() + 1, bytes.data(), std::min(bytes.size(), report.size() - 1));
    return report;
}

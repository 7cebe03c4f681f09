// The hidapi backend's own code against a scripted hidapi (hidapi_script.h): the report id
// added to what a device hands out, the read slices, a device gone during a blocked read, a
// cancel, a close while a read waits, and the failure texts kept for the operator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "hidapi_script.h"
#include "platform/Event.h"
#include "platform/HidapiBackend.h"

namespace {

constexpr int WAIT_MS = 10000;  // a bound for waits that end at once unless the code is broken
const char* const PATH = "/dev/hidraw-script";

std::vector<unsigned char> Bytes(int count, unsigned char first) {
    std::vector<unsigned char> v(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        v[static_cast<size_t>(i)] = static_cast<unsigned char>(first + i);
    return v;
}

// Each test declares its events before its handle: the handle joins its I/O thread, which
// may still be leaving an event's Set() when the waiter wakes, so the events must outlive it.
class HidapiBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        HidapiScript().Reset();
        m_pBackend = std::make_unique<CHidapiBackend>();
    }
    void TearDown() override {
        m_pBackend.reset();
        // Every handle was closed on the thread that closed it, after its I/O thread ended.
        EXPECT_EQ(HidapiScript().OpenDevices(), 0);
        EXPECT_EQ(HidapiScript().ClosedWhileReading(), 0);
        EXPECT_EQ(HidapiScript().LiveIoThreads(), 0);
        EXPECT_EQ(HidapiScript().ListsNotFreed(), 0);
    }

    std::unique_ptr<CHidHandle> Open() {
        std::unique_ptr<CHidHandle> handle = m_pBackend->OpenForRead(PATH);
        EXPECT_NE(handle, nullptr);
        return handle;
    }

    std::unique_ptr<CHidapiBackend> m_pBackend;
};

TEST_F(HidapiBackendTest, EnumeratesTheScriptsDevicesAndHandsTheListBack) {
    HidapiScript().AddDevice({"/dev/hidraw0", 0x046D, 0xC52B, 0x1201});
    HidapiScript().AddDevice({"/dev/hidraw3", 0x0483, 0x5750, 0x0200});
    const std::vector<HidDeviceInfo> devices = m_pBackend->Enumerate();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1].strPath, "/dev/hidraw3");
    EXPECT_EQ(devices[1].nVendorId, 0x0483);
    EXPECT_EQ(devices[1].nProductId, 0x5750);
    EXPECT_EQ(devices[1].nRelease, 0x0200);

    HidDeviceInfo info;
    EXPECT_EQ(m_pBackend->GetAttributes("/dev/hidraw3", info), 1);
    EXPECT_EQ(info.nRelease, 0x0200);
    EXPECT_EQ(m_pBackend->GetAttributes("/dev/hidraw9", info), 0);
    EXPECT_EQ(HidapiScript().InitCalls(), 1);
}

// hidapi hands out a report of a device without numbered reports without its id byte; the
// link always sees the 65-byte layout, id 0 first.
TEST_F(HidapiBackendTest, ReadGivesTheDevicesBytesBehindReportIdZero) {
    const struct {
        int nBytes;
        int nCount;
    } cases[] = {{64, 65}, {20, 21}, {1, 2}};
    CEvent done;
    std::unique_ptr<CHidHandle> handle = Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nBytes);
        const std::vector<unsigned char> data = Bytes(c.nBytes, 0x5A);
        HidapiScript().QueueReport(data);
        unsigned char report[HID_REPORT_SIZE];
        std::memset(report, 0xEE, sizeof report);
        done.Reset();
        ASSERT_EQ(handle->StartRead(report, done), 1);
        ASSERT_EQ(done.Wait(WAIT_MS), 1);
        int count = 0;
        ASSERT_EQ(handle->GetReadResult(count), 1);
        EXPECT_EQ(count, c.nCount);
        EXPECT_EQ(report[0], 0);
        EXPECT_EQ(std::vector<unsigned char>(report + 1, report + 1 + c.nBytes), data);
        for (int i = 1 + c.nBytes; i < HID_REPORT_SIZE; ++i) EXPECT_EQ(report[i], 0) << i;
        EXPECT_EQ(handle->GetReadResult(count), 0) << "a result is handed out once";
    }
}

// The write goes to hidapi whole: id byte 0 first, which hidraw strips on the way out.
TEST_F(HidapiBackendTest, WriteHandsTheWholeReportWithItsIdToHidapi) {
    CEvent done;
    std::unique_ptr<CHidHandle> handle = m_pBackend->OpenForWrite(PATH);
    ASSERT_NE(handle, nullptr);
    std::vector<unsigned char> report = Bytes(HID_REPORT_SIZE, 0x10);
    report[0] = 0;
    ASSERT_EQ(handle->StartWrite(report.data(), done), 1);
    ASSERT_EQ(done.Wait(WAIT_MS), 1);
    EXPECT_EQ(HidapiScript().LastWrite(), report);
}

// Time-outs inside hidapi are the read's slices: they neither end the read nor signal it,
// and every slice is bounded, so a cancel or close is seen without spinning.
TEST_F(HidapiBackendTest, ReadWaitsInBoundedSlicesUntilAReportComes) {
    CEvent done;
    std::unique_ptr<CHidHandle> handle = Open();
    HidapiScript().QueueTimeout();
    HidapiScript().QueueTimeout();
    unsigned char report[HID_REPORT_SIZE] = {};
    ASSERT_EQ(handle->StartRead(report, done), 1);
    HidapiScript().AwaitBlockedRead();  // the third slice: both time-outs are behind it
    EXPECT_FALSE(done.IsSet());
    HidapiScript().QueueReport(Bytes(64, 1));
    ASSERT_EQ(done.Wait(WAIT_MS), 1);
    int count = 0;
    ASSERT_EQ(handle->GetReadResult(count), 1);
    EXPECT_EQ(count, HID_REPORT_SIZE);
    const std::vector<int> slices = HidapiScript().ReadTimeouts();
    ASSERT_EQ(slices.size(), 3u);
    for (int ms : slices) {
        EXPECT_GT(ms, 0) << "a slice of 0 polls in a loop";
        EXPECT_LE(ms, 1000) << "a long slice keeps a close waiting";
    }
}

// The device unplugged while a read waits: the read ends with a failure and hidapi's text,
// the handle stays dead, and the text outlives the handle in the backend.
TEST_F(HidapiBackendTest, DeviceGoneDuringABlockedReadFailsTheReadWithTheReason) {
    CEvent done;
    CEvent again;
    std::unique_ptr<CHidHandle> handle = Open();
    unsigned char report[HID_REPORT_SIZE] = {};
    ASSERT_EQ(handle->StartRead(report, done), 1);
    HidapiScript().AwaitBlockedRead();
    HidapiScript().QueueGone(L"Ger\u00e4t entfernt");
    ASSERT_EQ(done.Wait(WAIT_MS), 1);
    int count = -7;
    EXPECT_EQ(handle->GetReadResult(count), 0);
    EXPECT_EQ(count, -7);
    EXPECT_EQ(handle->LastError(), "Ger\xC3\xA4t entfernt");

    EXPECT_EQ(handle->StartRead(report, again), 0);
    EXPECT_EQ(handle->StartWrite(report, again), 0);
    handle.reset();
    EXPECT_EQ(m_pBackend->LastErrorText(), "Ger\xC3\xA4t entfernt");
}

// A refused write never signals (the link's wait runs into its time-out); its reason stays.
TEST_F(HidapiBackendTest, FailedWriteNeverSignalsAndKeepsTheReason) {
    HidapiScript().FailWrites(L"Broken pipe");
    CEvent done;
    std::unique_ptr<CHidHandle> handle = m_pBackend->OpenForWrite(PATH);
    ASSERT_NE(handle, nullptr);
    const unsigned char report[HID_REPORT_SIZE] = {};
    ASSERT_EQ(handle->StartWrite(report, done), 1);
    HidapiScript().AwaitWrites(1);
    handle.reset();  // joins the I/O thread: the write is over
    EXPECT_FALSE(done.IsSet());
    EXPECT_EQ(m_pBackend->LastErrorText(), "Broken pipe");
}

// Closing a handle whose read waits ends its I/O thread first and only then closes the
// device; the read's event is never set. TearDown checks the thread and the device.
TEST_F(HidapiBackendTest, CloseWhileAReadWaitsLeavesNothingBehind) {
    CEvent done;
    std::unique_ptr<CHidHandle> handle = Open();
    unsigned char report[HID_REPORT_SIZE] = {};
    ASSERT_EQ(handle->StartRead(report, done), 1);
    HidapiScript().AwaitBlockedRead();
    EXPECT_EQ(HidapiScript().LiveIoThreads(), 1);
    handle.reset();
    EXPECT_EQ(HidapiScript().LiveIoThreads(), 0);
    EXPECT_EQ(HidapiScript().OpenDevices(), 0);
    EXPECT_FALSE(done.IsSet());
}

// A refused open keeps hidapi's text, unless the system has a plainer reason of its own
// (the node is missing, or the user may not open it).
TEST_F(HidapiBackendTest, FailedOpenKeepsTheReason) {
    char existing[] = "/tmp/mq5830-hidraw-XXXXXX";
    const int fd = mkstemp(existing);
    ASSERT_GE(fd, 0);
    close(fd);
    HidapiScript().RefuseOpen(existing, L"hid_open_path: device busy");
    HidapiScript().RefuseOpen("/dev/mq5830-no-such-hidraw", L"hid_open_path: failed");

    EXPECT_EQ(m_pBackend->OpenForRead(existing), nullptr);
    EXPECT_EQ(m_pBackend->LastOpenError(), "hid_open_path: device busy");
    EXPECT_EQ(m_pBackend->LastErrorText(), "hid_open_path: device busy");
    EXPECT_EQ(m_pBackend->OpenForWrite("/dev/mq5830-no-such-hidraw"), nullptr);
    EXPECT_EQ(m_pBackend->LastOpenError(), std::strerror(ENOENT));
    unlink(existing);
}

}  // namespace

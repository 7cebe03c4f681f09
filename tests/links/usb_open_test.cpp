// Finding and opening the switcher, and closing the link in every state.
#include <cerrno>
#include <cstring>
#include <mutex>

#include "LinkTestPeer.h"
#include "platform/SharedValue.h"
#include "usb_fixture.h"

namespace {

struct BusCase {
    const char* szName;
    bool bSwitcherPresent;
    unsigned short nRelease;
    std::vector<HidDeviceInfo> others;
    int nExpected;
};

class UsbBusTest : public UsbLinkTest, public ::testing::WithParamInterface<BusCase> {};

TEST_P(UsbBusTest, AllThreeIdsMustMatch) {
    const BusCase& c = GetParam();
    for (const HidDeviceInfo& other : c.others) m_device.AddOtherDevice(other);
    m_device.SetPresent(c.bSwitcherPresent);
    m_device.SetRelease(c.nRelease);

    EXPECT_EQ(m_port.Open(), c.nExpected);
    EXPECT_EQ(m_port.DeviceOpen(), c.nExpected);
    EXPECT_EQ(CLinkTestPeer::HasReadHandle(m_port), c.nExpected == 1);
    EXPECT_EQ(CLinkTestPeer::HasWriteHandle(m_port), c.nExpected == 1);
    if (c.nExpected) {
        EXPECT_EQ(m_port.DevicePath(), SIM_HID_PATH);
    }
    EXPECT_EQ(m_port.LastOpenError(), "");
}

const std::vector<HidDeviceInfo> NEAR_MISSES = {
    {"near:product", 0x0483, 0x5751, 0x0200},
    {"near:vendor", 0x0484, 0x5750, 0x0200},
    {"near:release", 0x0483, 0x5750, 0x0100},
};

INSTANTIATE_TEST_SUITE_P(
    Buses, UsbBusTest,
    ::testing::Values(BusCase{"Switcher", true, 0x0200, {}, 1},
                      BusCase{"Release0201", true, 0x0201, {}, 0},
                      BusCase{"SwitcherAfterNearMisses", true, 0x0200, NEAR_MISSES, 1},
                      BusCase{"OnlyNearMisses", false, 0x0200, NEAR_MISSES, 0},
                      BusCase{"EmptyBus", false, 0x0200, {}, 0}),
    [](const auto& info) { return std::string(info.param.szName); });

TEST_F(UsbLinkTest, RefusedOpenKeepsTheSystemsReason) {
    m_device.SetOpenError("Permission denied");
    EXPECT_EQ(m_port.Open(), 0);
    EXPECT_EQ(m_port.LastOpenError(), "Permission denied");
    EXPECT_FALSE(CLinkTestPeer::HasReadHandle(m_port));

    m_device.SetOpenError("");
    EXPECT_EQ(m_port.Open(), 1);
    EXPECT_EQ(m_port.LastOpenError(), "");
}

TEST_F(UsbLinkTest, CloseEndsTheWorkerAndClearsTheFlagInEveryState) {
    EXPECT_EQ(m_port.Close(), 1) << "never opened";
    EXPECT_EQ(m_port.DeviceOpen(), 0);

    ASSERT_EQ(m_port.Open(), 1);
    EXPECT_EQ(m_port.Close(), 1) << "open, no worker";
    EXPECT_EQ(m_port.DeviceOpen(), 0);
    EXPECT_FALSE(CLinkTestPeer::HasReadHandle(m_port));

    // Right after Start the worker may not have begun its first cycle.
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(Connect(), 1);
        EXPECT_EQ(m_port.Close(), 1);
        EXPECT_EQ(CLinkTestPeer::WorkerState(m_port), CWorkerThread::State::Ended);
        EXPECT_EQ(CLinkTestPeer::WorkerExitCode(m_port), WORKER_EXIT_CODE);
        EXPECT_EQ(CLinkTestPeer::Running(m_port), 0);
        EXPECT_EQ(m_port.DeviceOpen(), 0);
    }
}

// The real backend on a machine without the switcher: a clean "not found".
TEST(UsbHidapi, OpenWithoutTheSwitcherReturnsZero) {
    SetHidBackend(nullptr);
    for (const HidDeviceInfo& d : HidBackend().Enumerate()) {
        if (d.nVendorId == USB_VENDOR_ID && d.nProductId == USB_PRODUCT_ID) GTEST_SKIP() << "a switcher is attached";
    }
    CCommand command;
    CUsbPort port(command);
    EXPECT_EQ(port.Open(), 0);
    EXPECT_EQ(port.LastOpenError(), "");
    EXPECT_EQ(port.Close(), 1);
    EXPECT_EQ(port.DeviceOpen(), 0);
}

// A failed open keeps the system's reason for the operator.
TEST(UsbSystemBackend, FailedOpenGivesTheSystemsText) {
    CHidBackend& backend = SystemHidBackend();
#ifdef _WIN32
    EXPECT_EQ(backend.OpenForRead("\\\\?\\hid#vid_0483&pid_5750#mq5830-no-such-device"), nullptr);
    EXPECT_NE(backend.LastOpenError(), "");
#else
    EXPECT_EQ(backend.OpenForRead("/dev/mq5830-no-such-hidraw"), nullptr);
    EXPECT_EQ(backend.LastOpenError(), std::strerror(ENOENT));
#endif
    EXPECT_EQ(backend.LastErrorText(), backend.LastOpenError());
}

}  // namespace

// Answers nobody read before a reopen are gone, as with a hidraw file: a backlog of
// stale answers must not make every later answer look out of sequence.
TEST_F(UsbLinkTest, ReportsLeftUnreadDoNotSurviveAReopen) {
    for (int i = 0; i < 3; ++i)
        m_device.InjectInputReport(InputReport(DeviceAnswer(0x53, LINK_USB, 77, 0, 2, Bytes(15, 0))));
    ASSERT_EQ(Connect(), 1);
    ExpectVersionAccepted();
    EXPECT_EQ(m_window.Count(WM_LINK_CLOSED), 0);
}

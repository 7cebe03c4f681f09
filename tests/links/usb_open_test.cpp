// Finding and opening the switcher, and closing the link in every state.
#include <cerrno>
#include <cstring>
#include <chrono>
#include <mutex>
#include <thread>

#include "LinkTestPeer.h"
#include "platform/SharedValue.h"
#include "usb_fixture.h"

namespace {

// Exercises how CUsbPort finds the switcher among HID devices, reports a failed open and shuts
// down. Tables of simulated buses and of path and serial choices run through one parameterized
// body each, while single tests cover refusal, closing, stale reports and reopening. Most tests
// swap the process-wide HID backend through SetHidBackend, so whoever installs one must close the
// link and restore the previous backend before the installed object dies. Two tests use the real
// system backend instead of a simulated one.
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
    // Finding no matching device is not an error: the result is 0 but the text stays empty. Only
    // an open the system refuses leaves a reason.
    EXPECT_EQ(m_port.LastOpenError(), "");
}

// Each entry differs from the switcher (0x0483, 0x5750, 0x0200) in exactly one id, so a search
// that skipped any one comparison would accept one of them.
const std::vector<HidDeviceInfo> NEAR_MISSES = {
    {"near:product", 0x0483, 0x5751, 0x0200},
    {"near:vendor", 0x0484, 0x5750, 0x0200},
    {"near:release", 0x0483, 0x5750, 0x0100},
};

// Release 0x0201 is one above the accepted 0x0200 and must still give 0: the release is compared
// for equality, not as a minimum.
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

    // The same port object is tried again, so this also checks that a successful open wipes the
    // text of the refusal before it.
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
        // Repeated because the outcome depends on how far the new thread has got when Close
        // arrives. Reusing one port also shows that a closed link can be started again.
        ASSERT_EQ(Connect(), 1);
        EXPECT_EQ(m_port.Close(), 1);
        // Checked without any waiting, so Close must not return before the worker has ended.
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
        // The release is not compared here, so a switcher of any release skips the test.
        if (d.nVendorId == DEVICE_USB_VENDOR_ID && d.nProductId == DEVICE_USB_PRODUCT_ID) GTEST_SKIP() << "a switcher is attached";
    }
    // Declared before the port that refers to it, and so destroyed after it.
    CCommand command;
    CUsbPort port(command);
    EXPECT_EQ(port.Open(), 0);
    EXPECT_EQ(port.LastOpenError(), "");
    EXPECT_EQ(port.Close(), 1);
    EXPECT_EQ(port.DeviceOpen(), 0);
}

// A failed open keeps the system's reason for the operator.
TEST(UsbSystemBackend, FailedOpenGivesTheSystemsText) {
    // Taken directly rather than through HidBackend(), so an installed simulated backend plays no
    // part.
    CHidBackend& backend = SystemHidBackend();
#ifdef _WIN32
    EXPECT_EQ(backend.OpenForRead("\\\\?\\hid#vid_0483&pid_5750#mq5830-no-such-device"), nullptr);
    // On Windows the text only has to exist; elsewhere it must equal what strerror gives for
    // ENOENT, as the path does not exist.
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
    // Injected before the link opens, so no worker reads them. If the three survived, the first
    // request would be paired with a stale answer numbered 77 and real answers would stay three
    // behind.
    for (int i = 0; i < 3; ++i)
        m_device.InjectInputReport(InputReport(DeviceAnswer(0x53, LINK_USB, 77, 0, 2, Bytes(15, 0))));
    ASSERT_EQ(Connect(), 1);
    ExpectVersionAccepted();
    EXPECT_EQ(m_window.Count(WM_LINK_CLOSED), 0);
}

namespace {

// Two switchers on one bus: the fixture's (first, no serial number) and a second one.
class UsbChoiceTest : public UsbLinkTest {
protected:
    // The base set-up installs its own device as the backend, so the bus has to be installed after
    // it. The order of the Add calls is the bus order, which makes m_device the first switcher.
    void SetUp() override {
        UsbLinkTest::SetUp();
        m_bus.Add(m_device);
        m_bus.Add(m_second);
        SetHidBackend(&m_bus);
    }
    // m_bus and m_second are destroyed before the base's m_port, so the link must be closed here,
    // while the devices its worker uses still exist.
    void TearDown() override {
        m_port.Close();
        SetHidBackend(nullptr);
        UsbLinkTest::TearDown();
    }
    int OpenChoosing(const std::string& path, const std::string& serial) {
        LinkTarget target;
        target.strUsbPath = path;
        target.strUsbSerialNumber = serial;
        return m_port.OpenTarget(target);
    }

    CSimSwitcher m_secondSim;
    CSimHidBackend m_second{m_secondSim, "sim-hid:second", "SN-2"};
    CSimHidBus m_bus;
};

// Each row sets exactly one of szOpened and szFailure; the test reads szFailure only when szOpened
// is null.
struct ChoiceCase {
    const char* szName;
    const char* szPath;
    const char* szSerial;
    const char* szOpened;   // null: nothing opens
    const char* szFailure;  // the link's failure when nothing opens
};

class UsbChoiceTableTest : public UsbChoiceTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(UsbChoiceTableTest, OpensOnlyTheChosenSwitcher) {
    const ChoiceCase& c = GetParam();
    EXPECT_EQ(OpenChoosing(c.szPath, c.szSerial), c.szOpened ? 1 : 0);
    if (c.szOpened) {
        EXPECT_EQ(m_port.DevicePath(), c.szOpened);
    } else {
        EXPECT_FALSE(CLinkTestPeer::HasReadHandle(m_port));
        EXPECT_EQ(m_port.LastFailure(), c.szFailure);
    }
}

// BothMustMatch pairs the first switcher's path with the second one's serial number: each half
// fits some device, but no single device fits both. The expected text spells out the value of
// SIM_HID_PATH, so the two must change together.
INSTANTIATE_TEST_SUITE_P(
    Choices, UsbChoiceTableTest,
    ::testing::Values(ChoiceCase{"NoChoiceTakesTheFirst", "", "", SIM_HID_PATH, nullptr},
                      ChoiceCase{"BySerial", "", "SN-2", "sim-hid:second", nullptr},
                      ChoiceCase{"ByPath", "sim-hid:second", "", "sim-hid:second", nullptr},
                      ChoiceCase{"ByBoth", "sim-hid:second", "SN-2", "sim-hid:second", nullptr},
                      ChoiceCase{"BothMustMatch", SIM_HID_PATH, "SN-2", nullptr,
                                 "open: no switcher found with serial number SN-2 at sim-hid:mq5830"},
                      ChoiceCase{"SerialPrefixIsNoMatch", "", "SN", nullptr, "open: no switcher found with serial number SN"},
                      ChoiceCase{"UnknownPath", "sim-hid:third", "", nullptr, "open: no switcher found at sim-hid:third"}),
    [](const auto& info) { return std::string(info.param.szName); });

TEST_F(UsbChoiceTest, TheChosenSwitcherCarriesTheExchangeAndAReopenKeepsToIt) {
    ASSERT_EQ(OpenChoosing("", "SN-2"), 1);
    // Set before Start, while no worker is using the shared command yet.
    m_cmd.m_nLinkType = LINK_USB;
    ASSERT_EQ(m_port.Start(), 1);
    // Proves the exchange runs on the second switcher before it is silenced.
    ASSERT_TRUE(m_second.WaitForWrites(1, WAIT_MS));
    // The second switcher goes silent: the failed exchange searches again and must not
    // fall back on the first switcher, which still answers.
    m_second.SetAnswerRule([](int) { return false; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
    while (m_second.OpenCount() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(m_second.OpenCount(), 2);
    // Ends the worker first, so the checks on the first switcher cannot be overtaken by a late
    // retry.
    m_port.Close();
    EXPECT_EQ(m_device.OpenCount(), 0);
    EXPECT_TRUE(m_device.WrittenReports().empty());
}

// A backend that lists and opens devices but cannot read serial numbers, as the seam's
// default says.
class CNoSerialBackend : public CHidBackend {
public:
    // Only the four calls below are forwarded; anything else keeps the base class behaviour, which
    // hides the serial numbers the inner backend knows. The inner backend is held by reference and
    // must outlive this object.
    explicit CNoSerialBackend(CHidBackend& inner) : m_inner(inner) {}
    std::vector<HidDeviceInfo> Enumerate() override { return m_inner.Enumerate(); }
    int GetAttributes(const std::string& path, HidDeviceInfo& info) override { return m_inner.GetAttributes(path, info); }
    std::unique_ptr<CHidHandle> OpenForRead(const std::string& path) override { return m_inner.OpenForRead(path); }
    std::unique_ptr<CHidHandle> OpenForWrite(const std::string& path) override { return m_inner.OpenForWrite(path); }

private:
    CHidBackend& m_inner;
};

TEST_F(UsbChoiceTest, ABackendWithoutSerialNumbersOpensByPathButNeverGuessesASerial) {
    CNoSerialBackend noSerials(m_bus);
    SetHidBackend(&noSerials);
    EXPECT_EQ(OpenChoosing("", "SN-2"), 0);
    // The message names the first switcher although SN-2 belongs to the second: without serial
    // numbers the search cannot tell them apart, so it refuses and opens neither.
    EXPECT_EQ(m_port.LastOpenError(), "cannot read the serial number of sim-hid:mq5830; choose the switcher by its path");
    EXPECT_EQ(m_device.OpenCount() + m_second.OpenCount(), 0);

    EXPECT_EQ(OpenChoosing("sim-hid:second", ""), 1);
    EXPECT_EQ(m_port.DevicePath(), "sim-hid:second");
    // noSerials is a local and is gone before TearDown runs, so the link is closed and the bus
    // reinstalled here. The checks above use EXPECT, which lets a failed one still reach these
    // lines.
    m_port.Close();
    SetHidBackend(&m_bus);
}

}  // namespace

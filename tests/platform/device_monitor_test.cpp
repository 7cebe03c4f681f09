// The device-removal monitor: which events count as a removal, a descriptor that is
// readable exactly while an event waits (the window watches it), and udev's monitor
// opening, or failing cleanly where the system runs no udev.
#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <thread>

#include "platform/DeviceMonitor.h"
#include "platform/WaitSet.h"

namespace {

int Readable(int fd) {
    pollfd pfd{fd, POLLIN, 0};
    return poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLIN) ? 1 : 0;
}

TEST(DeviceMonitorTest, OnlyAHidrawNodesRemovalIsReported) {
    const struct {
        const char* pszAction;
        const char* pszNode;
        const char* pszSubsystem;
        int bRemoval;
    } cases[] = {
        {"remove", "/dev/hidraw3", "hidraw", 1},
        {"add", "/dev/hidraw3", "hidraw", 0},
        {"change", "/dev/hidraw3", "hidraw", 0},
        {"remove", "/dev/input/event4", "input", 0},
        {"remove", "", "hidraw", 0},  // a removal that names no node cannot be matched
    };
    CInjectedDeviceMonitor monitor;
    ASSERT_EQ(monitor.Open(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pszAction) + " " + c.pszNode);
        monitor.Inject(c.pszAction, c.pszNode, c.pszSubsystem);
        EXPECT_EQ(Readable(monitor.Fd()), 1);
        std::string path = "untouched";
        EXPECT_EQ(monitor.Receive(path), c.bRemoval);
        EXPECT_EQ(path, c.bRemoval ? c.pszNode : "untouched");
        EXPECT_EQ(Readable(monitor.Fd()), 0) << "nothing waits any more";
    }
    std::string path;
    EXPECT_EQ(monitor.Receive(path), 0);
}

TEST(DeviceMonitorTest, EventsQueueInOrderAndAClosedMonitorHearsNothing) {
    CInjectedDeviceMonitor monitor;
    EXPECT_EQ(monitor.Fd(), -1);
    monitor.Inject("remove", "/dev/hidraw1");  // before Open: not heard
    ASSERT_EQ(monitor.Open(), 1);
    std::string path;
    EXPECT_EQ(monitor.Receive(path), 0);

    monitor.Inject("remove", "/dev/hidraw1");
    monitor.Inject("remove", "/dev/hidraw2");
    EXPECT_EQ(monitor.Receive(path), 1);
    EXPECT_EQ(path, "/dev/hidraw1");
    EXPECT_EQ(Readable(monitor.Fd()), 1) << "the second still waits";
    EXPECT_EQ(monitor.Receive(path), 1);
    EXPECT_EQ(path, "/dev/hidraw2");

    monitor.Inject("remove", "/dev/hidraw5");
    monitor.Close();
    EXPECT_EQ(monitor.Fd(), -1);
    ASSERT_EQ(monitor.Open(), 1);
    EXPECT_EQ(Readable(monitor.Fd()), 0) << "a close drops what waited";
}

// The window sleeps in its event loop on the descriptor; an event injected from another
// thread (a simulated unplug) must wake it.
TEST(DeviceMonitorTest, AnEventFromAnotherThreadWakesAWaitOnTheDescriptor) {
    CInjectedDeviceMonitor monitor;
    ASSERT_EQ(monitor.Open(), 1);
    CWaitSet set;
    const int member = set.AddReadable(monitor.Fd());
    std::thread unplug([&] { monitor.Inject("remove", "/dev/hidraw7"); });
    EXPECT_EQ(set.Wait(10000), member);
    unplug.join();
    std::string path;
    EXPECT_EQ(monitor.Receive(path), 1);
    EXPECT_EQ(path, "/dev/hidraw7");
}

// udev's monitor needs no rights to listen. Where the system offers no device events (a
// container without udev) Open fails cleanly; either way Receive never blocks.
TEST(DeviceMonitorTest, UdevMonitorOpensWithAPollableDescriptorOrFailsCleanly) {
    CUdevDeviceMonitor monitor;
    std::string path = "untouched";
    EXPECT_EQ(monitor.Receive(path), 0) << "not open";
    if (monitor.Open() == 1) {
        const int fd = monitor.Fd();
        ASSERT_GE(fd, 0);
        pollfd pfd{fd, POLLIN, 0};
        ASSERT_GE(poll(&pfd, 1, 0), 0);
        EXPECT_EQ(pfd.revents & (POLLNVAL | POLLERR), 0);
        if (!(pfd.revents & POLLIN)) {
            EXPECT_EQ(monitor.Receive(path), 0) << "nothing waits: no block, no event";
        }
        EXPECT_EQ(monitor.Open(), 1);
        EXPECT_EQ(monitor.Fd(), fd) << "a second open keeps the monitor";
    } else {
        EXPECT_EQ(monitor.Fd(), -1);
        EXPECT_EQ(monitor.Receive(path), 0);
    }
    monitor.Close();
    EXPECT_EQ(monitor.Fd(), -1);
    EXPECT_EQ(monitor.Receive(path), 0);
    EXPECT_EQ(path, "untouched");
}

TEST(DeviceMonitorTest, AnInstalledMonitorReplacesUdevs) {
    CInjectedDeviceMonitor injected;
    SetDeviceMonitor(&injected);
    EXPECT_EQ(&DeviceMonitor(), &injected);
    SetDeviceMonitor(nullptr);
    EXPECT_NE(dynamic_cast<CUdevDeviceMonitor*>(&DeviceMonitor()), nullptr);
}

}  // namespace

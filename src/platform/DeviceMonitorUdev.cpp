// The device-removal monitor on udev's hidraw events (Linux).
#include <libudev.h>

#include "platform/DeviceMonitor.h"

namespace {

// udev's group: events after udev has handled them, as every desktop program listens.
constexpr const char* DEVMON_NETLINK_GROUP = "udev";

}  // namespace

CUdevDeviceMonitor::~CUdevDeviceMonitor() {
    Close();
}

int CUdevDeviceMonitor::Open() {
    if (m_pMonitor) return 1;
    m_pUdev = udev_new();
    if (!m_pUdev) return 0;
    m_pMonitor = udev_monitor_new_from_netlink(m_pUdev, DEVMON_NETLINK_GROUP);
    // The filter runs in the kernel: the window is never woken for other devices.
    if (!m_pMonitor ||
        udev_monitor_filter_add_match_subsystem_devtype(m_pMonitor, DEVMON_SUBSYSTEM, nullptr) <
            0 ||
        udev_monitor_enable_receiving(m_pMonitor) < 0 || udev_monitor_get_fd(m_pMonitor) < 0) {
        Close();
        return 0;
    }
    return 1;
}

void CUdevDeviceMonitor::Close() {
    if (m_pMonitor) udev_monitor_unref(m_pMonitor);
    if (m_pUdev) udev_unref(m_pUdev);
    m_pMonitor = nullptr;
    m_pUdev = nullptr;
}

int CUdevDeviceMonitor::Fd() const {
    return m_pMonitor ? udev_monitor_get_fd(m_pMonitor) : -1;
}

int CUdevDeviceMonitor::Receive(std::string& strRemovedPath) {
    if (!m_pMonitor) return 0;
    // The monitor's socket does not block: with nothing waiting this returns null at once.
    udev_device* device = udev_monitor_receive_device(m_pMonitor);
    if (!device) return 0;
    const int removed =
        IsDeviceRemoval(udev_device_get_action(device), udev_device_get_subsystem(device),
                        udev_device_get_devnode(device));
    if (removed) strRemovedPath = udev_device_get_devnode(device);
    udev_device_unref(device);
    return removed;
}

CDeviceMonitor& SystemDeviceMonitor() {
    static CUdevDeviceMonitor udevMonitor;
    return udevMonitor;
}

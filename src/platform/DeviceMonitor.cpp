#include "platform/DeviceMonitor.h"

#include <libudev.h>

#include <atomic>
#include <cstring>

namespace {

// udev's group: events after udev has handled them, as every desktop program listens.
constexpr const char* DEVMON_NETLINK_GROUP = "udev";

// 1 when this event is a hidraw device's removal with a node to name it.
int IsRemoval(const char* action, const char* subsystem, const char* node) {
    if (!action || !subsystem || !node || !node[0]) return 0;
    return std::strcmp(action, DEVMON_ACTION_REMOVE) == 0 &&
                   std::strcmp(subsystem, DEVMON_SUBSYSTEM) == 0
               ? 1
               : 0;
}

std::atomic<CDeviceMonitor*> g_pInstalledMonitor{nullptr};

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
    const int removed = IsRemoval(udev_device_get_action(device), udev_device_get_subsystem(device),
                                  udev_device_get_devnode(device));
    if (removed) strRemovedPath = udev_device_get_devnode(device);
    udev_device_unref(device);
    return removed;
}

int CInjectedDeviceMonitor::Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bOpen = true;
    return 1;
}

void CInjectedDeviceMonitor::Close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bOpen = false;
    m_events.clear();
    m_ready.Reset();
}

int CInjectedDeviceMonitor::Fd() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bOpen ? m_ready.Fd() : -1;
}

int CInjectedDeviceMonitor::Receive(std::string& strRemovedPath) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bOpen || m_events.empty()) return 0;
    const Event event = m_events.front();
    m_events.pop_front();
    if (m_events.empty()) m_ready.Reset();
    const int removed =
        IsRemoval(event.strAction.c_str(), event.strSubsystem.c_str(), event.strNode.c_str());
    if (removed) strRemovedPath = event.strNode;
    return removed;
}

void CInjectedDeviceMonitor::Inject(const std::string& strAction, const std::string& strNode,
                                    const std::string& strSubsystem) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A closed monitor hears nothing, as udev's would not.
    if (!m_bOpen) return;
    m_events.push_back(Event{strAction, strNode, strSubsystem});
    m_ready.Set();
}

CDeviceMonitor& DeviceMonitor() {
    static CUdevDeviceMonitor udevMonitor;
    CDeviceMonitor* installed = g_pInstalledMonitor.load();
    return installed ? *installed : udevMonitor;
}

void SetDeviceMonitor(CDeviceMonitor* monitor) {
    g_pInstalledMonitor.store(monitor);
}

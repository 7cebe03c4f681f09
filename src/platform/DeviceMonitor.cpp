/*
 * Picks the device monitor in use and implements the one fed by hand. Inject queues an event and
 * sets m_ready, which makes Fd readable; Receive then takes one event and names its node only for
 * a hidraw removal. One mutex keeps the queue, the open flag and m_ready in step.
 */
#include "platform/DeviceMonitor.h"

#include <atomic>
#include <cstring>

// 1 when this event is a HID device's removal with a node to name it.
int IsDeviceRemoval(const char* action, const char* subsystem, const char* node) {
    if (!action || !subsystem || !node || !node[0]) return 0;
    return std::strcmp(action, DEVMON_ACTION_REMOVE) == 0 &&
                   std::strcmp(subsystem, DEVMON_SUBSYSTEM) == 0
               ? 1
               : 0;
}

namespace {

std::atomic<CDeviceMonitor*> g_pInstalledMonitor{nullptr};

}  // namespace

int CInjectedDeviceMonitor::Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bOpen = true;
    return 1;
}

void CInjectedDeviceMonitor::Close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bOpen = false;
    // Waiting events go too, so a later Open starts with an empty queue.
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
    // After two injections the first Receive leaves the descriptor readable, and the second clears
    // it.
    if (m_events.empty()) m_ready.Reset();
    const int removed =
        IsDeviceRemoval(event.strAction.c_str(), event.strSubsystem.c_str(), event.strNode.c_str());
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
    // One load serves both the test and the use, so a SetDeviceMonitor(nullptr) in between cannot
    // make this dereference null.
    CDeviceMonitor* installed = g_pInstalledMonitor.load();
    return installed ? *installed : SystemDeviceMonitor();
}

void SetDeviceMonitor(CDeviceMonitor* monitor) {
    g_pInstalledMonitor.store(monitor);
}

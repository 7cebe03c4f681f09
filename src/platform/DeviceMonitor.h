// Notices a HID device leaving the system as it happens, so the window can drop the USB
// link at once instead of waiting for the link's failure steps to find the device gone.
//
// On Linux the system's device events come from udev. The monitor listens to the "hidraw"
// subsystem only, and its descriptor becomes readable when an event waits: the window
// watches it on its own event loop and calls Receive, which never blocks. A removal is
// named by the device node ("/dev/hidraw3"), the same text hidapi's enumeration gives as
// the device's path, and so the same text the USB link keeps for the device it opened.
//
// On Windows the monitor registers for the HID interface class's device notifications
// (RegisterDeviceNotification) on a message-only window of its own thread, and hands each
// removal on the same way: an event handle in place of the descriptor, the device's
// interface path as the node, the same subsystem and action words.
//
// The window reaches the monitor through DeviceMonitor(); a test installs an injected one
// and hands it the events it wants the window to see.
#pragma once

#include <deque>
#include <mutex>
#include <string>

#include "platform/Event.h"

constexpr const char* DEVMON_SUBSYSTEM = "hidraw";
constexpr const char* DEVMON_ACTION_REMOVE = "remove";

class CDeviceMonitor {
public:
    virtual ~CDeviceMonitor() = default;

    // Starts listening; 1 on success, 0 when the system offers no device events (then Fd
    // is -1 and the link finds a removal only through its own failures). Opening twice is
    // harmless.
    virtual int Open() = 0;
    virtual void Close() = 0;
    // Readable while an event waits for Receive; -1 when not open.
    virtual int Fd() const = 0;
    // Takes one waiting event. 1 and the node path in strRemovedPath when it was a hidraw
    // device's removal; 0 for any other event, or when none waited.
    virtual int Receive(std::string& strRemovedPath) = 0;
};

// udev's monitor of the hidraw subsystem.
class CUdevDeviceMonitor : public CDeviceMonitor {
public:
    CUdevDeviceMonitor() = default;
    ~CUdevDeviceMonitor() override;
    CUdevDeviceMonitor(const CUdevDeviceMonitor&) = delete;
    CUdevDeviceMonitor& operator=(const CUdevDeviceMonitor&) = delete;

    int Open() override;
    void Close() override;
    int Fd() const override;
    int Receive(std::string& strRemovedPath) override;

private:
    struct udev* m_pUdev = nullptr;
    struct udev_monitor* m_pMonitor = nullptr;
};

// Events handed in by the program itself instead of by the system: tests, and a simulated
// switcher that is "unplugged". Inject may be called from any thread.
class CInjectedDeviceMonitor : public CDeviceMonitor {
public:
    int Open() override;
    void Close() override;
    int Fd() const override;
    int Receive(std::string& strRemovedPath) override;

    // Queues one event as udev would report it: an action ("add", "remove", ...), the
    // subsystem and the device node.
    void Inject(const std::string& strAction, const std::string& strNode,
                const std::string& strSubsystem = DEVMON_SUBSYSTEM);

private:
    struct Event {
        std::string strAction;
        std::string strNode;
        std::string strSubsystem;
    };
    mutable std::mutex m_mutex;  // guards m_events and m_bOpen; m_ready follows m_events
    std::deque<Event> m_events;
    bool m_bOpen = false;
    CEvent m_ready;  // set while an event waits and the monitor is open
};

// The monitor the window uses: the system's (udev's, or Windows' device notifications)
// unless another was installed.
CDeviceMonitor& DeviceMonitor();
CDeviceMonitor& SystemDeviceMonitor();
// 1 when an event with these words is a HID device's removal with a node to name it.
int IsDeviceRemoval(const char* action, const char* subsystem, const char* node);
// Installs `monitor` (not owned; null restores udev's).
void SetDeviceMonitor(CDeviceMonitor* monitor);

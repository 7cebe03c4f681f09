// The window hears of a HID device leaving the system as it happens: the device monitor's
// descriptor is watched on the window's event loop, and each removal reaches the
// device-change handler as the system's broadcast would.
#include <QSocketNotifier>

#include "app/ZELTO_DlgDlg.h"
#include "platform/DeviceMonitor.h"

void CZELTO_DlgDlg::StartDeviceWatch() {
    CDeviceMonitor& monitor = DeviceMonitor();
    // Without device events the USB link finds a removal through its own failures.
    if (!monitor.Open() || monitor.Fd() < 0) return;
    m_deviceNotifier = new QSocketNotifier(monitor.Fd(), QSocketNotifier::Read, this);
    connect(m_deviceNotifier, &QSocketNotifier::activated, this, [this] { OnDeviceEvent(); });
}

void CZELTO_DlgDlg::StopDeviceWatch() {
    if (!m_deviceNotifier) return;
    delete m_deviceNotifier;
    m_deviceNotifier = nullptr;
    DeviceMonitor().Close();
}

// One event per call: the descriptor stays readable while more wait, so the loop calls
// again for each.
void CZELTO_DlgDlg::OnDeviceEvent() {
    std::string removed;
    if (!DeviceMonitor().Receive(removed)) return;
    DeviceBroadcast broadcast;
    broadcast.nDeviceType = DBT_DEVTYP_DEVICEINTERFACE;
    broadcast.strDevicePath = removed;
    OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, &broadcast);
}

/*
 * Starts a TCP server and a pseudo-terminal on one simulated switcher, then points the global
 * network address and the HID backend at the simulation.
 */
#include "app/SimDemo.h"

#include "app/AppGlobals.h"

#include "links/NetPort.h"
#include "platform/HidDevice.h"

namespace {
constexpr const char* SIM_BIND_ADDRESS = "127.0.0.1";
}

// Port 0 lets the system pick a free port, so the number is read back after the server has
// started.
CSimDemo::CSimDemo() : m_tcp(m_switcher, SIM_BIND_ADDRESS, 0), m_pty(m_switcher), m_hid(m_switcher) {}

CSimDemo::~CSimDemo() { Stop(); }

int CSimDemo::Start(std::string& error) {
    if (!m_tcp.Start()) {
        error = "the simulated switcher's TCP server cannot start";
        return 0;
    }
    if (!m_pty.Start()) {
        // m_bStarted is still false here, so Stop() would return early and leave the server
        // running.
        m_tcp.Stop();
        error = "the simulated switcher's pseudo-terminal cannot start";
        return 0;
    }
    SetHidBackend(&m_hid);
    g_strIpAddress = SIM_BIND_ADDRESS;
    g_nNetPort = m_tcp.Port();
    m_bStarted = true;
    return 1;
}

void CSimDemo::Stop() {
    if (!m_bStarted) return;
    m_bStarted = false;
    // The backend is a member of this object, so the pointer must be withdrawn before the object
    // goes.
    SetHidBackend(nullptr);
    m_pty.Stop();
    m_tcp.Stop();
}

SerialPortEntry CSimDemo::PtyEntry() const {
    SerialPortEntry entry;
    entry.strPort = m_pty.PcPortName();
    entry.strLabel = entry.strPort;
    entry.strPath = "/dev/" + entry.strPort;
    entry.bUsb = 0;
    entry.strDescription = "MQ5830 simulated switcher";
    return entry;
}

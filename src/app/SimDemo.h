// The simulated switcher inside the panel (--simulate): one simulated host unit behind
// all three links: a TCP server on 127.0.0.1, a pseudo-terminal and the virtual HID
// device that the USB link finds.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/SerialPortList.h"
#include "sim/SimHidBackend.h"
#include "sim/SimPty.h"
#include "sim/SimSwitcher.h"
#include "sim/SimTcpServer.h"

class CSimDemo {
public:
    CSimDemo();
    ~CSimDemo();

    // Starts the three front ends and points the links at them: the network address
    // becomes 127.0.0.1 with the server's port, the HID backend the virtual device.
    // 1 on success; 0 with the reason in `error`.
    int Start(std::string& error);
    void Stop();

    // The pseudo-terminal as the port box lists it.
    SerialPortEntry PtyEntry() const;
    CSimSwitcher& Switcher() { return m_switcher; }
    CSimHidBackend& Hid() { return m_hid; }
    int TcpPort() const { return m_tcp.Port(); }

private:
    CSimSwitcher m_switcher;
    CSimTcpServer m_tcp;
    CSimPty m_pty;
    CSimHidBackend m_hid;
    bool m_bStarted = false;
};

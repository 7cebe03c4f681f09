// The tests' view of a connection's inside: its protocol object and its transports. The
// product reads none of it: its users keep the snapshots the connection hands over.
#pragma once

#include <mutex>

#include "links/Connection.h"
#include "links/LinkKinds.h"
#include "links/NetPort.h"
#include "links/SerialPort.h"
#include "links/UsbPort.h"

class CConnectionTestPeer {
public:
    static CCommand& Command(CConnection& connection) { return connection.m_command; }
    // The state now, read under the connection's lock: waits for the worker's step, which a
    // test may; a program never does.
    static ConnectionSnapshot Snapshot(const CConnection& connection) {
        std::lock_guard<CCriticalSection> lock(connection.m_command.m_csMainLock);
        return connection.m_command.Snapshot();
    }
    static int QueueSize(CConnection& connection) { return connection.m_command.QueueSize(); }
    // A kind's transport, made when it is not yet.
    static CLinkPort& Port(CConnection& connection, LinkKind kind) {
        return *connection.PortFor(RowOf(kind).nLinkType);
    }
    static CSerialPort& Serial(CConnection& c) { return static_cast<CSerialPort&>(Port(c, LinkKind::Serial)); }
    static CUsbPort& Usb(CConnection& c) { return static_cast<CUsbPort&>(Port(c, LinkKind::Usb)); }
    static CNetPort& Net(CConnection& c) { return static_cast<CNetPort&>(Port(c, LinkKind::Tcp)); }
};

// The network link's tap: a relay on 127.0.0.1 that the network link connects to in
// place of the device, and that carries every connection on to the device. Reconnects of
// the link become reconnects to the device, so the link's own retry rules still apply.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "FrameDecoder.h"
#include "platform/Event.h"
#include "platform/Socket.h"

class CCtlEvents;

class CTcpTap {
public:
    explicit CTcpTap(CCtlEvents& events);
    ~CTcpTap();
    CTcpTap(const CTcpTap&) = delete;
    CTcpTap& operator=(const CTcpTap&) = delete;

    // Connects to the device first, so that a device that cannot be reached fails here as
    // the panel's open does, then listens on 127.0.0.1 for the link. 1 on success.
    int Open(uint32_t address, uint16_t port, int connectTimeoutMs);
    uint16_t ListenPort() const { return m_nListenPort; }
    void Stop();

private:
    void Run();
    SocketHandle ConnectDevice();

    CCtlEvents& m_events;
    uint32_t m_nAddress = 0;
    uint16_t m_nPort = 0;
    int m_nConnectTimeoutMs = 0;
    bool m_bSocketLayer = false;
    int m_nListenFd = -1;
    uint16_t m_nListenPort = 0;
    SocketHandle m_device = INVALID_SOCKET_HANDLE;  // the first connection, made by Open
    CEvent m_stop;
    std::thread m_thread;
    CFrameDecoder m_fromPc;
    CFrameDecoder m_fromDevice;
};

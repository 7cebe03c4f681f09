/*
 * Stands between the link and a TCP device: it listens on a loopback port, relays each accepted
 * client to the device and decodes both directions on the way. Open makes the first device
 * connection, sets up the listener and starts the thread. Run then serves one client at a time
 * until m_stop is set. Stop joins the thread before releasing what is left.
 */
#include "TcpTap.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "ByteRelay.h"
#include "CtlEvents.h"

CTcpTap::CTcpTap(CCtlEvents& events)
    : m_events(events),
      m_fromPc(true, [&events](const CtlFrame& f) { events.PushFrame(f); }),
      m_fromDevice(false, [&events](const CtlFrame& f) { events.PushFrame(f); }) {}

CTcpTap::~CTcpTap() { Stop(); }

// Passes m_stop to the connect, so that a stop request can reach a thread waiting here.
SocketHandle CTcpTap::ConnectDevice() {
    SocketHandle s = SocketCreateTcp();
    if (s == INVALID_SOCKET_HANDLE)
        return s;
    if (!SocketConnect(s, m_nAddress, m_nPort, m_nConnectTimeoutMs, &m_stop)) {
        SocketClose(s);
        return INVALID_SOCKET_HANDLE;
    }
    return s;
}

int CTcpTap::Open(uint32_t address, uint16_t port, int connectTimeoutMs) {
    m_nAddress = address;
    m_nPort = port;
    m_nConnectTimeoutMs = connectTimeoutMs;
    if (!SocketStartup())
        return 0;
    // Noted at once, so that Stop balances the startup even if a later step of Open fails.
    m_bSocketLayer = true;
    // Connecting before the listener exists makes an unreachable device fail Open itself, not the
    // link's later connect.
    m_device = ConnectDevice();
    if (m_device == INVALID_SOCKET_HANDLE)
        return 0;

    m_nListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back below.
    local.sin_port = 0;
    socklen_t len = sizeof local;
    if (m_nListenFd < 0 || ::bind(m_nListenFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(m_nListenFd, 1) != 0 ||
        ::getsockname(m_nListenFd, reinterpret_cast<sockaddr*>(&local), &len) != 0)
        return 0;
    m_nListenPort = ntohs(local.sin_port);
    // Started last, since Run uses the device connection and the listener set up above.
    m_thread = std::thread([this] { Run(); });
    return 1;
}

void CTcpTap::Run() {
    for (;;) {
        pollfd fds[2] = {{m_stop.Fd(), POLLIN, 0}, {m_nListenFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (m_stop.IsSet())
            return;
        // Also covers a poll interrupted by a signal: revents starts at 0, so the loop simply
        // waits again.
        if (!fds[1].revents)
            continue;
        const int client = ::accept4(m_nListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // A reconnect of the link: the device connection it replaces is gone.
        SocketHandle device = m_device != INVALID_SOCKET_HANDLE ? m_device : ConnectDevice();
        // The first client takes over the connection made in Open, and later clients get a new
        // one. Clearing the member makes this function the sole owner, so Stop cannot close the
        // same socket twice.
        m_device = INVALID_SOCKET_HANDLE;
        if (device != INVALID_SOCKET_HANDLE) {
            // Drops a frame cut off by the previous connection, whose bytes would otherwise be
            // joined to the new stream.
            m_fromPc.Reset();
            m_fromDevice.Reset();
            const RelayEnd end = RelayBytes(
                client, device, m_stop,
                [this](const uint8_t* b, size_t n) { m_fromPc.Feed(b, n); },
                [this](const uint8_t* b, size_t n) { m_fromDevice.Feed(b, n); });
            SocketClose(device);
            // When the relay ends for another reason, the client is closed below and the loop
            // waits for the link to connect again. A failed device connection ends the same way.
            if (end == RelayEnd::Stopped) {
                ::close(client);
                return;
            }
        }
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
    }
}

void CTcpTap::Stop() {
    m_stop.Set();
    if (m_thread.joinable())
        m_thread.join();
    // Still set if no client ever connected. It is read only after the join, because Run changes
    // it.
    if (m_device != INVALID_SOCKET_HANDLE) {
        SocketClose(m_device);
        m_device = INVALID_SOCKET_HANDLE;
    }
    if (m_nListenFd >= 0) {
        ::close(m_nListenFd);
        m_nListenFd = -1;
    }
    if (m_bSocketLayer) {
        SocketCleanup();
        m_bSocketLayer = false;
    }
}

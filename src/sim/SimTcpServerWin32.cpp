// The simulated switcher's TCP front end on Winsock (the Windows build's form of
// SimTcpServer.cpp): the listener and the client are watched through WSAEventSelect, each
// with an event of its own in the same wait set as the stop and drop events, so the thread
// sleeps until a client, its bytes, room to send, a drop or the stop comes.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/Socket.h"
#include "platform/Trace.h"
#include "platform/WaitSet.h"
#include "platform/win32/Win32Handle.h"
#include "sim/SimSwitcher.h"
#include "sim/SimTcpServer.h"

namespace {

constexpr int SIM_TCP_READ_SIZE = 512;
// How long a full send buffer is left to drain before the next try.
constexpr int SIM_TCP_SEND_RETRY_MS = 10;

SOCKET Native(int s) {
    return s < 0 ? INVALID_SOCKET : static_cast<SOCKET>(s);
}

// One socket's network events on one event of its own, for the life of this object.
class CSocketEvents {
public:
    CSocketEvents(SOCKET s, long events) : m_s(s), m_event(WSACreateEvent()) {
        if (m_event != WSA_INVALID_EVENT) WSAEventSelect(s, m_event, events);
    }
    ~CSocketEvents() {
        if (m_event != WSA_INVALID_EVENT) {
            WSAEventSelect(m_s, nullptr, 0);
            WSACloseEvent(m_event);
        }
    }
    CSocketEvents(const CSocketEvents&) = delete;
    CSocketEvents& operator=(const CSocketEvents&) = delete;

    int Member() const { return m_event == WSA_INVALID_EVENT ? -1 : IntFromHandle(m_event); }
    // What happened since the last call (the event is reset); 0 when it cannot be read.
    long Take() {
        WSANETWORKEVENTS ne{};
        if (WSAEnumNetworkEvents(m_s, m_event, &ne) != 0) return 0;
        return ne.lNetworkEvents;
    }

private:
    SOCKET m_s;
    WSAEVENT m_event;
};

void CloseClient(SOCKET s, bool bReset) {
    if (bReset) {
        linger l{1, 0};
        setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
    } else {
        shutdown(s, SD_SEND);
    }
    closesocket(s);
}

}  // namespace

CSimTcpServer::CSimTcpServer(CSimSwitcher& sw, std::string bindAddress, int port)
    : m_sw(sw), m_strBind(std::move(bindAddress)), m_nPort(port) {}

CSimTcpServer::~CSimTcpServer() {
    Stop();
}

int CSimTcpServer::Start() {
    if (m_thread.joinable()) return 0;
    if (!SocketStartup()) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(m_nPort));
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    int len = sizeof addr;
    if (inet_pton(AF_INET, m_strBind.c_str(), &addr.sin_addr) != 1 || s == INVALID_SOCKET ||
        bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 4) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (s != INVALID_SOCKET) closesocket(s);
        SocketCleanup();
        return 0;
    }
    m_nPort = ntohs(addr.sin_port);
    m_nListenFd = static_cast<int>(s);
    m_evStop.Reset();
    m_thread = std::thread([this] { Run(); });
    return 1;
}

int CSimTcpServer::Port() const {
    return m_nPort;
}

void CSimTcpServer::Stop() {
    m_evStop.Set();
    if (m_thread.joinable()) m_thread.join();
    if (m_nListenFd >= 0) {
        closesocket(Native(m_nListenFd));
        m_nListenFd = -1;
        SocketCleanup();
    }
}

void CSimTcpServer::DropClient() {
    m_bResetNext = false;
    m_evDrop.Set();
}

void CSimTcpServer::ResetClient() {
    m_bResetNext = true;
    m_evDrop.Set();
}

int CSimTcpServer::ConnectionCount() const {
    return m_nConnections.load();
}

void CSimTcpServer::Run() {
    const SOCKET listener = Native(m_nListenFd);
    CSocketEvents accepts(listener, FD_ACCEPT);
    CWaitSet waits;
    waits.Add(m_evStop);
    waits.AddReadable(accepts.Member());
    for (;;) {
        if (waits.Wait(WAIT_INFINITE) != 1) return;  // stop, or the wait broke
        accepts.Take();
        const SOCKET client = accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) continue;  // the client went before we took it
        m_evDrop.Reset();
        m_sw.ResetReceiver();
        ++m_nConnections;
        Trace("simulator: TCP client connected\n");
        Serve(static_cast<int>(client));
        Trace("simulator: TCP client gone\n");
        if (m_evStop.IsSet()) return;
    }
}

void CSimTcpServer::Serve(int fd) {
    const SOCKET s = Native(fd);
    // The accepted socket inherits the listener's selection; its own replaces it.
    CSocketEvents events(s, FD_READ | FD_CLOSE);
    CWaitSet waits;
    waits.Add(m_evStop);
    waits.Add(m_evDrop);
    waits.AddReadable(events.Member());
    uint8_t buf[SIM_TCP_READ_SIZE];
    for (;;) {
        if (waits.Wait(WAIT_INFINITE) != 2) break;
        events.Take();
        const int n = recv(s, reinterpret_cast<char*>(buf), sizeof buf, 0);
        if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
        if (n <= 0) break;
        if (!Deliver(fd, m_sw.OnBytesFromPc(buf, static_cast<size_t>(n)))) break;
    }
    CloseClient(s, m_evDrop.IsSet() && m_bResetNext.load());
}

int CSimTcpServer::Deliver(int fd, const SimReply& reply) {
    const SOCKET s = Native(fd);
    for (const SimReply::Piece& piece : reply.pieces) {
        if (piece.nDelayMs > 0 && !PauseUnlessInterrupted(piece.nDelayMs)) return 0;
        size_t sent = 0;
        while (sent < piece.bytes.size()) {
            if (m_evStop.IsSet() || m_evDrop.IsSet()) return 0;
            const int n = send(s, reinterpret_cast<const char*>(piece.bytes.data() + sent),
                               static_cast<int>(piece.bytes.size() - sent), 0);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
                // Full: a PC that stops reading gets its answer once it reads again, or
                // never, if a stop or a drop comes first.
                if (!PauseUnlessInterrupted(SIM_TCP_SEND_RETRY_MS)) return 0;
                continue;
            }
            return 0;
        }
    }
    return reply.bDropConnection ? 0 : 1;
}

int CSimTcpServer::PauseUnlessInterrupted(int ms) {
    CWaitSet waits;
    waits.Add(m_evStop);
    waits.Add(m_evDrop);
    return waits.Wait(ms) == WAIT_RESULT_TIMEOUT ? 1 : 0;
}

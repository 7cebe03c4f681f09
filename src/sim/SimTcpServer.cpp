/*
 * Runs one background thread that accepts TCP clients in turn, hands each read to the switcher and
 * writes its answer back piece by piece. Other threads steer it through two events, stop and drop,
 * which are part of every wait made while a client is served, so a pause or a full socket ends
 * early when either is set. Start must succeed before there is anything to serve, and Stop joins
 * the thread before it closes the listener.
 */
#include "sim/SimTcpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Trace.h"
#include "platform/WaitSet.h"
#include "sim/SimSwitcher.h"
#include "sim/SimWrite.h"

namespace {

constexpr int SIM_TCP_READ_SIZE = 512;
constexpr int SIM_TCP_ACCEPT_RETRY_MS = 100;  // after an accept that found no descriptor free

void CloseClient(int fd, bool bReset)
{
    // Linger switched on with a time of zero makes close throw away unsent data and send RST
    // instead of FIN.
    if (bReset) {
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    close(fd);
}

}  // namespace

CSimTcpServer::CSimTcpServer(CSimSwitcher& sw, std::string bindAddress, int port)
    : m_sw(sw), m_strBind(std::move(bindAddress)), m_nPort(port)
{
}

CSimTcpServer::~CSimTcpServer() { Stop(); }

int CSimTcpServer::Start()
{
    // Assigning to a std::thread that is still joinable ends the program, so a second Start
    // without a Stop is refused.
    if (m_thread.joinable())
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(m_nPort));
    if (inet_pton(AF_INET, m_strBind.c_str(), &addr.sin_addr) != 1)
        return 0;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        return 0;
    }
    // For port 0 this is the port the system picked; a Start after a Stop then asks for that same
    // port again.
    m_nPort = ntohs(addr.sin_port);
    m_nListenFd = fd;
    // Stop leaves this event set, so a restart clears it before the new thread first waits.
    m_evStop.Reset();
    m_thread = std::thread([this] { Run(); });
    return 1;
}

int CSimTcpServer::Port() const { return m_nPort; }

void CSimTcpServer::Stop()
{
    m_evStop.Set();
    if (m_thread.joinable())
        m_thread.join();
    if (m_nListenFd >= 0) {
        close(m_nListenFd);
        m_nListenFd = -1;
    }
}

void CSimTcpServer::DropClient()
{
    // The kind of close is stored before the event is set, so the thread that wakes finds the
    // matching value.
    m_bResetNext = false;
    m_evDrop.Set();
}

void CSimTcpServer::ResetClient()
{
    m_bResetNext = true;
    m_evDrop.Set();
}

int CSimTcpServer::ConnectionCount() const { return m_nConnections.load(); }

void CSimTcpServer::Run()
{
    CWaitSet waits;
    waits.Add(m_evStop);
    waits.AddReadable(m_nListenFd);
    for (;;) {
        const int r = waits.Wait(WAIT_INFINITE);
        // Wait returns the member's place in the order added: 0 is the stop, 1 the listener.
        if (r != 1)
            return;  // stop, or the listener broke
        const int fd = accept4(m_nListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // The client went before we took it; or the process is out of descriptors, when
            // the listener stays readable: look again after a pause rather than spin.
            const bool bNoRoom = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
            if (bNoRoom && m_evStop.Wait(SIM_TCP_ACCEPT_RETRY_MS))
                return;
            continue;
        }
        // A drop asked while nobody was connected is not held against the next client.
        m_evDrop.Reset();
        m_sw.ResetReceiver();
        ++m_nConnections;
        Trace("simulator: TCP client connected\n");
        Serve(fd);
        Trace("simulator: TCP client gone\n");
        if (m_evStop.IsSet())
            return;
    }
}

void CSimTcpServer::Serve(int fd)
{
    CWaitSet waits;
    waits.Add(m_evStop);
    waits.Add(m_evDrop);
    waits.AddReadable(fd);
    uint8_t buf[SIM_TCP_READ_SIZE];
    for (;;) {
        const int r = waits.Wait(WAIT_INFINITE);
        if (r != 2)
            break;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        if (!Deliver(fd, m_sw.OnBytesFromPc(buf, static_cast<size_t>(n))))
            break;
    }
    // m_bResetNext keeps its value from an earlier drop, so it counts only when a drop was asked
    // during this client's time.
    CloseClient(fd, m_evDrop.IsSet() && m_bResetNext.load());
}

int CSimTcpServer::Deliver(int fd, const SimReply& reply)
{
    for (const SimReply::Piece& piece : reply.pieces) {
        if (piece.nDelayMs > 0 && !PauseUnlessInterrupted(piece.nDelayMs))
            return 0;
        if (!SimWriteAll(fd, piece.bytes, true, {&m_evStop, &m_evDrop}))
            return 0;
    }
    // A drop that the scenario asks for comes after the last piece has been written.
    return reply.bDropConnection ? 0 : 1;
}

int CSimTcpServer::PauseUnlessInterrupted(int ms)
{
    CWaitSet waits;
    waits.Add(m_evStop);
    waits.Add(m_evDrop);
    return waits.Wait(ms) == WAIT_RESULT_TIMEOUT ? 1 : 0;
}

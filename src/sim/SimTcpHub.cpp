#include "sim/SimTcpHub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <functional>

#include "platform/Trace.h"
#include "sim/SimSwitcher.h"

namespace {
constexpr int SIM_HUB_READ_SIZE = 512;  // as CSimTcpServer's read
constexpr int SIM_HUB_BACKLOG = 4;
constexpr int SIM_HUB_ACCEPT_RETRY_MS = 100;  // after an accept that found no descriptor free

// A loop client that hands its wake-ups to its owner.
class CHubWatch : public CLoopClient {
public:
    std::function<void()> onReady, onDeadline;

private:
    void OnDescriptorReady() override { onReady(); }
    void OnDeadline() override { onDeadline(); }
};
}  // namespace

// One switcher's listener and its client, on the hub's loop thread once started.
class CSimTcpHub::Front {
public:
    Front(CEventLoop& loop, CSimSwitcher& sw) : m_loop(loop), m_sw(sw) {
        m_listen.onReady = [this] { Accept(); };
        m_listen.onDeadline = [this] { Begin(); };
        m_client.onReady = [this] { ClientReady(); };
        m_client.onDeadline = [this] { PauseEnded(); };
    }
    ~Front() { CloseAll(); }

    int Listen(const std::string& bindAddress, int port) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        if (inet_pton(AF_INET, bindAddress.c_str(), &addr.sin_addr) != 1) return 0;
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return 0;
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        socklen_t len = sizeof addr;
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, SIM_HUB_BACKLOG) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            close(fd);
            return 0;
        }
        m_nListenFd = fd;
        return ntohs(addr.sin_port);
    }

    void Begin() { m_loop.Watch(m_listen, m_nListenFd, LoopWatch::Readable); }

    // On the loop's thread, or after it has stopped.
    void CloseAll() {
        CloseClient();
        m_loop.Remove(m_listen);
        if (m_nListenFd >= 0) close(m_nListenFd);
        m_nListenFd = -1;
    }

    int Connections() const { return m_nConnections.load(); }

private:
    // One client at a time: the listener is not watched while a client is served, and the
    // next one waits in the backlog.
    void Accept() {
        const int fd = accept4(m_nListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // The client went before we took it; or the process is out of descriptors, when
            // the listener stays readable: look again after a pause rather than spin.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                m_loop.Watch(m_listen, m_nListenFd, LoopWatch::None);
                m_loop.SetDeadline(m_listen, CEventLoop::Clock::now() +
                                                 std::chrono::milliseconds(SIM_HUB_ACCEPT_RETRY_MS));
            }
            return;
        }
        m_loop.Watch(m_listen, m_nListenFd, LoopWatch::None);
        m_sw.ResetReceiver();
        ++m_nConnections;
        m_nClientFd = fd;
        Trace("simulator: TCP client connected\n");
        m_loop.Watch(m_client, m_nClientFd, LoopWatch::Readable);
    }

    void ClientReady() {
        if (!m_pieces.empty()) {  // room again for the piece being written
            WriteOn();
            return;
        }
        uint8_t buf[SIM_HUB_READ_SIZE];
        const ssize_t n = recv(m_nClientFd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            ClientGone();
            return;
        }
        const SimReply reply = m_sw.OnBytesFromPc(buf, static_cast<size_t>(n));
        for (const SimReply::Piece& piece : reply.pieces) m_pieces.push_back({piece.nDelayMs, piece.bytes, false});
        m_bDropAfter = reply.bDropConnection;
        // As the thread-per-switcher front end: nothing more is read until the answer is out.
        m_loop.Watch(m_client, m_nClientFd, LoopWatch::None);
        WriteOn();
    }

    // Writes the pieces in order, each after its pause; then reads again, or drops.
    void WriteOn() {
        while (!m_pieces.empty()) {
            Piece& piece = m_pieces.front();
            if (piece.nDelayMs > 0 && !piece.bPaused) {
                piece.bPaused = true;
                m_loop.Watch(m_client, m_nClientFd, LoopWatch::None);
                m_loop.SetDeadline(m_client, CEventLoop::Clock::now() + std::chrono::milliseconds(piece.nDelayMs));
                return;
            }
            while (m_nWritten < piece.bytes.size()) {
                const ssize_t n = send(m_nClientFd, piece.bytes.data() + m_nWritten, piece.bytes.size() - m_nWritten,
                                       MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    m_nWritten += static_cast<size_t>(n);
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    m_loop.Watch(m_client, m_nClientFd, LoopWatch::Writable);
                    return;
                }
                ClientGone();
                return;
            }
            m_nWritten = 0;
            m_pieces.pop_front();
        }
        if (m_bDropAfter) {
            ClientGone();
            return;
        }
        m_loop.Watch(m_client, m_nClientFd, LoopWatch::Readable);
    }

    void PauseEnded() { WriteOn(); }

    void ClientGone() {
        CloseClient();
        Trace("simulator: TCP client gone\n");
        if (m_nListenFd >= 0) m_loop.Watch(m_listen, m_nListenFd, LoopWatch::Readable);
    }

    void CloseClient() {
        m_loop.Remove(m_client);
        if (m_nClientFd >= 0) close(m_nClientFd);
        m_nClientFd = -1;
        m_pieces.clear();
        m_nWritten = 0;
        m_bDropAfter = false;
    }

    struct Piece {
        int nDelayMs;
        std::vector<uint8_t> bytes;
        bool bPaused;
    };
    CEventLoop& m_loop;
    CSimSwitcher& m_sw;
    CHubWatch m_listen, m_client;
    int m_nListenFd = -1;
    int m_nClientFd = -1;
    std::deque<Piece> m_pieces;  // the answer still to go out
    size_t m_nWritten = 0;       // of the first piece
    bool m_bDropAfter = false;
    std::atomic<int> m_nConnections{0};
};

CSimTcpHub::CSimTcpHub() = default;

CSimTcpHub::~CSimTcpHub() { Stop(); }

int CSimTcpHub::Add(CSimSwitcher& sw, const std::string& bindAddress, int port) {
    if (m_loop.IsRunning()) return 0;
    auto front = std::make_unique<Front>(m_loop, sw);
    const int bound = front->Listen(bindAddress, port);
    if (bound == 0) return 0;
    m_fronts.push_back(std::move(front));
    return bound;
}

int CSimTcpHub::Start() {
    if (m_loop.IsRunning()) return 1;
    if (!m_loop.Start(std::chrono::nanoseconds(0), "sim-tcp-hub")) return 0;
    m_loop.Run([this] {
        for (auto& front : m_fronts) front->Begin();
    });
    return 1;
}

void CSimTcpHub::Stop() {
    m_loop.Run([this] {
        for (auto& front : m_fronts) front->CloseAll();
    });
    m_loop.Stop();
}

int CSimTcpHub::ConnectionCount(size_t index) const {
    return index < m_fronts.size() ? m_fronts[index]->Connections() : 0;
}

/*
 * Opens a loopback TCP connection or a terminal and exchanges raw bytes with a simulator's front
 * end. Both factories produce the same kind of object around one descriptor, which is -1 when
 * opening failed. Receive and ClosedByPeer poll before each read, so silence ends them after the
 * timeout, and both record why a read ended the stream.
 */
#include "SimClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

CSimTestClient CSimTestClient::Tcp(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return CSimTestClient(fd);
    if (fd >= 0)
        close(fd);
    return CSimTestClient(-1);
}

CSimTestClient CSimTestClient::Terminal(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return CSimTestClient(-1);
    termios t{};
    tcgetattr(fd, &t);
    // Without raw mode the terminal would echo, translate or act on some byte values.
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    return CSimTestClient(fd);
}

CSimTestClient::CSimTestClient(CSimTestClient&& other) noexcept : m_nFd(other.m_nFd)
{
    // Leaves one owner, so the descriptor is closed once.
    other.m_nFd = -1;
}

CSimTestClient::~CSimTestClient()
{
    if (m_nFd >= 0)
        close(m_nFd);
}

void CSimTestClient::Send(const std::vector<uint8_t>& bytes)
{
    size_t sent = 0;
    while (m_nFd >= 0 && sent < bytes.size()) {
        // write may take only part of the data, so the loop continues from the first unsent byte.
        const ssize_t n = write(m_nFd, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

std::vector<uint8_t> CSimTestClient::Receive(size_t count, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    std::vector<uint8_t> out;
    m_gaps.clear();
    auto last = Clock::now();
    while (out.size() < count) {
        pollfd p{m_nFd, POLLIN, 0};
        // The timeout restarts with each chunk; it limits silence, not the whole call.
        if (poll(&p, 1, timeoutMs) <= 0)
            break;
        uint8_t buf[512];
        // Never reads past count, so surplus bytes wait for the next call.
        const ssize_t n = read(m_nFd, buf, std::min(sizeof buf, count - out.size()));
        if (n <= 0) {
            m_nErrno = n < 0 ? errno : 0;
            break;
        }
        const auto now = Clock::now();
        m_gaps.push_back(static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count()));
        last = now;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

bool CSimTestClient::ClosedByPeer(int timeoutMs)
{
    for (;;) {
        pollfd p{m_nFd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        uint8_t buf[256];
        const ssize_t n = read(m_nFd, buf, sizeof buf);
        if (n <= 0) {
            // 0 stands for an orderly end of stream, otherwise the read's error such as
            // ECONNRESET.
            m_nErrno = n < 0 ? errno : 0;
            return true;
        }
    }
}

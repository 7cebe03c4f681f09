/*
 * Plays the device side of a TCP link with blocking sockets and no thread of its own, so each step
 * runs in the test's thread. The constructor opens the listening socket; Accept then takes one
 * connection at a time, which reading, writing and closing share. The free functions build answer
 * frames from a request's bytes, ready for Write.
 */
#include "NetTestPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {
using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative time-out as "wait for ever"; a deadline already past
// still gives one look.
int Left(Clock::time_point deadline) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return ms.count() > 0 ? static_cast<int>(ms.count()) : 0;
}

// Hang-up and error count as readable too; the recv that follows tells them from data.
bool WaitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
}
}  // namespace

CNetTestPeer::CNetTestPeer(int backlog) {
    m_nListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (m_nListen < 0 || bind(m_nListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(m_nListen, backlog) != 0 ||
        getsockname(m_nListen, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        throw std::runtime_error("test peer cannot listen on 127.0.0.1");
    }
    m_nPort = ntohs(a.sin_port);
}

CNetTestPeer::~CNetTestPeer() {
    CloseConnection();
    StopListening();
}

bool CNetTestPeer::Accept(int timeoutMs) {
    CloseConnection();
    if (m_nListen < 0 || !WaitReadable(m_nListen, timeoutMs)) return false;
    m_nConn = accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (m_nConn >= 0) ++m_nConnections;
    return m_nConn >= 0;
}

bool CNetTestPeer::PendingConnection(int timeoutMs) const {
    return m_nListen >= 0 && WaitReadable(m_nListen, timeoutMs);
}

// One deadline covers all chunks, and recv asks only for what is missing, so the bytes of a
// following frame stay in the socket.
Bytes CNetTestPeer::Read(size_t n, int timeoutMs) {
    Bytes out;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_nConn >= 0 && out.size() < n) {
        if (!WaitReadable(m_nConn, Left(deadline))) return {};
        uint8_t buf[512];
        const ssize_t got = recv(m_nConn, buf, std::min(sizeof buf, n - out.size()), 0);
        if (got <= 0) return {};
        out.insert(out.end(), buf, buf + got);
    }
    return out;
}

// Peeks, so a byte that breaks the silence is still there for Read. End of stream counts as
// silence.
bool CNetTestPeer::Silent(int ms) {
    if (m_nConn < 0 || !WaitReadable(m_nConn, ms)) return true;
    uint8_t b;
    return recv(m_nConn, &b, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

bool CNetTestPeer::WaitEof(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_nConn >= 0 && WaitReadable(m_nConn, Left(deadline))) {
        uint8_t buf[512];
        if (recv(m_nConn, buf, sizeof buf, 0) <= 0) return true;
    }
    return false;
}

void CNetTestPeer::Write(const Bytes& bytes) {
    // Without MSG_NOSIGNAL, writing to a connection the link has closed would kill the test
    // process by SIGPIPE.
    if (m_nConn >= 0) (void)!send(m_nConn, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void CNetTestPeer::CloseConnection(bool reset) {
    if (m_nConn < 0) return;
    if (reset) {
        linger l{1, 0};  // close with RST instead of FIN
        setsockopt(m_nConn, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    close(m_nConn);
    m_nConn = -1;
}

void CNetTestPeer::StopListening() {
    if (m_nListen >= 0) close(m_nListen);
    m_nListen = -1;
}

Bytes MakeAnswer(uint8_t code, uint8_t link, uint8_t seq, uint8_t block, const Bytes& data,
                 uint8_t echo) {
    Bytes f;
    f.reserve(data.size() + 14);
    for (uint8_t b : {uint8_t{0x5A}, uint8_t{0x5A}, uint8_t{0x5A}, uint8_t{0xAE}, code, link, seq,
                      uint8_t{0x00}, echo, block, uint8_t{0x01}, static_cast<uint8_t>(data.size())}) {
        f.push_back(b);
    }
    for (uint8_t b : data) f.push_back(b);
    uint8_t c = 0;
    // Starts at 4 to leave out the sync bytes and the mark. With 15 data bytes it covers indexes 4
    // to 26, and the frame ends up 29 bytes long.
    for (size_t i = 4; i < f.size(); ++i) c ^= f[i];
    f.push_back(c);
    f.push_back(0xAA);
    return f;
}

Bytes StateReport(const Bytes& request, uint8_t routing, uint8_t role) {
    Bytes data(15, 0);
    data[0] = routing;
    data[1] = role;
    return MakeAnswer(0x53, request.at(5), request.at(6), 2, data);
}

Bytes VersionAnswer(const Bytes& request) {
    Bytes data(15, 0);
    std::memcpy(data.data(), "KQ-DV1.00", 9);
    return MakeAnswer(0x53, request.at(5), request.at(6), 1, data);
}

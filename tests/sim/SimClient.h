// The PC's end of a front end, for tests: a loopback TCP client or the terminal side of
// the pseudo-terminal. Plain blocking descriptors with poll; no link code involved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CSimTestClient {
public:
    static CSimTestClient Tcp(int port);               // connects to 127.0.0.1:port
    static CSimTestClient Terminal(const std::string& path);  // opens it raw
    CSimTestClient(CSimTestClient&& other) noexcept;
    ~CSimTestClient();

    bool IsOpen() const { return m_nFd >= 0; }
    void Send(const std::vector<uint8_t>& bytes);
    // Reads until `count` bytes came or `timeoutMs` passed without a byte.
    std::vector<uint8_t> Receive(size_t count, int timeoutMs);
    // Whether the other end closed (TCP end of stream or reset, terminal hang-up) within
    // `timeoutMs`; bytes still in flight are read and dropped.
    bool ClosedByPeer(int timeoutMs);
    // The arrival gaps, in ms, before each chunk of the last Receive.
    const std::vector<int>& Gaps() const { return m_gaps; }
    int LastErrno() const { return m_nErrno; }

private:
    explicit CSimTestClient(int fd) : m_nFd(fd) {}
    int m_nFd = -1;
    int m_nErrno = 0;
    std::vector<int> m_gaps;
};

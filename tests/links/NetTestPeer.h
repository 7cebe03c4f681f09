// A scripted device end for the network link's tests: listens on 127.0.0.1 (a free port),
// and the test drives it step by step: accept, read a request, answer in pieces, close,
// reset, stop listening. Every call is bounded by a time-out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

class CNetTestPeer {
public:
    explicit CNetTestPeer(int backlog = 4);
    ~CNetTestPeer();
    CNetTestPeer(const CNetTestPeer&) = delete;
    CNetTestPeer& operator=(const CNetTestPeer&) = delete;

    int Port() const { return m_nPort; }
    int Connections() const { return m_nConnections; }

    // Takes the next connection (dropping the current one); false when none came in time.
    bool Accept(int timeoutMs);
    // Exactly n bytes from the current connection; empty on time-out or end of stream.
    Bytes Read(size_t n, int timeoutMs);
    // True when no byte arrives for ms milliseconds.
    bool Silent(int ms);
    // True when a connection waits to be accepted within the time.
    bool PendingConnection(int timeoutMs) const;
    // True when the link shut the connection down (end of stream) within the time.
    bool WaitEof(int timeoutMs);
    void Write(const Bytes& bytes);
    // Ends the current connection: an orderly close, or a reset (RST).
    void CloseConnection(bool reset = false);
    // No further connection is accepted: connects are refused from now on.
    void StopListening();
    int ConnectionFd() const { return m_nConn; }

private:
    int m_nListen = -1;
    int m_nConn = -1;
    int m_nPort = 0;
    int m_nConnections = 0;
};

// A device answer: 5A 5A 5A AE, code, link, seq, 00, echo, block, sub 01, length, data,
// XOR checksum, AA.
Bytes MakeAnswer(uint8_t code, uint8_t link, uint8_t seq, uint8_t block, const Bytes& data,
                 uint8_t echo = 0);
// A state report for the request `request` (its link and sequence byte).
Bytes StateReport(const Bytes& request, uint8_t routing, uint8_t role = 1);
// The version block answer "KQ-DV1.00" for the request.
Bytes VersionAnswer(const Bytes& request);

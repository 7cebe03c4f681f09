// A pseudo-terminal pair that the test drives as the device: the link opens the slave by
// its path, the test reads the PC's frames and writes answers on the master side.
#pragma once

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/LinkBuffer.h"

struct WireFrame {
    std::chrono::steady_clock::time_point time;
    std::vector<uint8_t> bytes;
    uint8_t Cmd() const { return bytes[FRM_CMD]; }
    uint8_t Block() const { return bytes[FRM_BLOCK]; }
};

class CTestPty {
public:
    CTestPty() {
        char name[128] = {};
        if (openpty(&m_nMaster, &m_nSlave, name, nullptr, nullptr) == 0) m_strPath = name;
    }
    ~CTestPty() {
        CloseMaster();
        if (m_nSlave >= 0) close(m_nSlave);
    }
    CTestPty(const CTestPty&) = delete;
    CTestPty& operator=(const CTestPty&) = delete;

    const std::string& Path() const { return m_strPath; }
    int SlaveFd() const { return m_nSlave; }

    void CloseMaster() {
        if (m_nMaster >= 0) close(m_nMaster);
        m_nMaster = -1;
    }

    void Write(const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(m_nMaster, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }

    // The next whole frame the PC wrote (anything before a header is dropped), or nothing
    // within timeoutMs.
    std::optional<WireFrame> ReadFrame(int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (auto frame = TakeFrame()) return frame;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return std::nullopt;
            pollfd pfd{m_nMaster, POLLIN, 0};
            if (poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
            uint8_t chunk[256];
            const ssize_t n = read(m_nMaster, chunk, sizeof chunk);
            if (n > 0) m_pending.insert(m_pending.end(), chunk, chunk + n);
        }
    }

    // Every byte the PC wrote within windowMs (for "nothing was written" checks).
    size_t DrainBytes(int windowMs) {
        size_t total = m_pending.size();
        m_pending.clear();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(windowMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return total;
            pollfd pfd{m_nMaster, POLLIN, 0};
            if (poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
            uint8_t chunk[256];
            const ssize_t n = read(m_nMaster, chunk, sizeof chunk);
            if (n > 0) total += static_cast<size_t>(n);
        }
    }

private:
    std::optional<WireFrame> TakeFrame() {
        static const uint8_t header[4] = {0x5A, 0x5A, 0x5A, 0xAE};
        size_t start = 0;
        while (start + 4 <= m_pending.size() &&
               !std::equal(header, header + 4, m_pending.begin() + static_cast<long>(start)))
            ++start;
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(start));
        if (m_pending.size() < FRM_DATA) return std::nullopt;
        const size_t length = m_pending[FRM_LEN] + FRM_OVERHEAD;
        if (m_pending.size() < length) return std::nullopt;
        WireFrame frame{std::chrono::steady_clock::now(),
                        std::vector<uint8_t>(m_pending.begin(), m_pending.begin() + static_cast<long>(length))};
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(length));
        return frame;
    }

    int m_nMaster = -1;
    int m_nSlave = -1;  // kept open so the line exists before and between the link's opens
    std::string m_strPath;
    std::vector<uint8_t> m_pending;
};

// A device answer: header, code, link type, the given echo, block, sub-code 1, the data,
// XOR checksum and trailer.
inline std::vector<uint8_t> AnswerFrame(uint8_t code, uint8_t block, const std::vector<uint8_t>& data,
                                        uint8_t echo = 0, uint8_t link = LINK_COM) {
    std::vector<uint8_t> f = {0x5A, 0x5A, 0x5A, 0x55, code, link, 0, 0, echo, block, 1,
                              static_cast<uint8_t>(data.size())};
    f.insert(f.end(), data.begin(), data.end());
    uint8_t x = 0;
    for (size_t i = FRM_CMD; i < f.size(); ++i) x ^= f[i];
    f.push_back(x);
    f.push_back(FRM_TRAILER);
    return f;
}

// The version block KQ-DV1.00 of a host unit, with `tail` in bytes 9..13.
inline std::vector<uint8_t> VersionData(const std::vector<uint8_t>& tail = {0, 0, 0, 0, 0}) {
    std::vector<uint8_t> d = {'K', 'Q', '-', 'D', 'V', '1', '.', '0', '0'};
    d.insert(d.end(), tail.begin(), tail.end());
    d.resize(14, 0);
    d.push_back(1);
    return d;
}

inline std::vector<uint8_t> StateData(uint8_t routing, uint8_t role = 1, uint8_t byte2 = 0) {
    std::vector<uint8_t> d(STATE_BLOCK_SIZE, 0);
    d[0] = routing;
    d[1] = role;
    d[2] = byte2;
    return d;
}

inline bool FrameChecksumOk(const std::vector<uint8_t>& f) {
    if (f.size() < FRM_OVERHEAD) return false;
    uint8_t x = 0;
    for (size_t i = FRM_CMD; i + 2 < f.size(); ++i) x ^= f[i];
    return f[f.size() - 2] == x && f.back() == FRM_TRAILER;
}

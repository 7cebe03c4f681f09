#include "FrameDecoder.h"

#include <cstdio>

namespace {

constexpr uint8_t SYNC_BYTE = 0x5A;
constexpr uint8_t TRAILER = 0xAA;
constexpr size_t HEAD_SIZE = 12;  // header, command .. length

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        out += buf;
    }
    return out;
}

const char* Verdict(const CtlFrame& f) {
    if (!f.bLengthOk)
        return "length too large";
    if (!f.bTrailerOk)
        return "bad trailer";
    return f.bChecksumOk ? "ok" : "bad";
}

}  // namespace

const char* CommandName(uint8_t cmd) {
    switch (cmd) {
    case 0xA1: return "write";
    case 0xA2: return "read";
    case 0x51: return "ack";
    case 0x52: return "refuse";
    case 0x53: return "block";
    case 0x54: return "other";
    default: return "?";
    }
}

std::string DescribeFrame(const CtlFrame& f) {
    char head[160];
    std::snprintf(head, sizeof head,
                  "%s %02X %-6s link %u seq %3u addr %u echo %u block %u sub %u len %2u data ",
                  f.bFromPc ? "PC->DEV" : "DEV->PC", f.nCmd, CommandName(f.nCmd), f.nLink, f.nSeq,
                  f.nAddr, f.nEcho, f.nBlock, f.nSub, f.nLen);
    return std::string(head) + (f.data.empty() ? "-" : Hex(f.data)) + " checksum " + Verdict(f);
}

std::string FrameJson(const CtlFrame& f) {
    char head[256];
    std::snprintf(head, sizeof head,
                  "{\"dir\":\"%s\",\"cmd\":\"%02X\",\"name\":\"%s\",\"link\":%u,\"seq\":%u,"
                  "\"addr\":%u,\"echo\":%u,\"block\":%u,\"sub\":%u,\"len\":%u,\"data\":\"",
                  f.bFromPc ? "pc->device" : "device->pc", f.nCmd, CommandName(f.nCmd), f.nLink,
                  f.nSeq, f.nAddr, f.nEcho, f.nBlock, f.nSub, f.nLen);
    return std::string(head) + Hex(f.data) + "\",\"checksum\":\"" + Verdict(f) + "\"}";
}

void CFrameDecoder::Reset() {
    m_bytes.clear();
    m_nSyncCount = 0;
}

void CFrameDecoder::Feed(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (m_nSyncCount < 3) {
            // Hunting: only 0x5A counts, as in the receiver.
            if (b == SYNC_BYTE) {
                m_bytes.push_back(b);
                ++m_nSyncCount;
            }
            continue;
        }
        m_bytes.push_back(b);
        if (m_bytes.size() == HEAD_SIZE && m_bytes[11] > CTL_FRAME_MAX_DATA) {
            Finish(false);
            continue;
        }
        if (m_bytes.size() >= HEAD_SIZE && m_bytes.size() == HEAD_SIZE + m_bytes[11] + 2u)
            Finish(true);
    }
}

void CFrameDecoder::Finish(bool bLengthOk) {
    CtlFrame f;
    f.bFromPc = m_bFromPc;
    f.bytes = m_bytes;
    f.nCmd = m_bytes[4];
    f.nLink = m_bytes[5];
    f.nSeq = m_bytes[6];
    f.nAddr = m_bytes[7];
    f.nEcho = m_bytes[8];
    f.nBlock = m_bytes[9];
    f.nSub = m_bytes[10];
    f.nLen = m_bytes[11];
    f.bLengthOk = bLengthOk;
    if (bLengthOk) {
        const size_t n = f.nLen;
        f.data.assign(m_bytes.begin() + HEAD_SIZE, m_bytes.begin() + HEAD_SIZE + n);
        uint8_t sum = 0;
        for (size_t k = 4; k < HEAD_SIZE + n; ++k)
            sum ^= m_bytes[k];
        f.bChecksumOk = sum == m_bytes[HEAD_SIZE + n];
        f.bTrailerOk = m_bytes[HEAD_SIZE + n + 1] == TRAILER;
    }
    Reset();
    if (m_sink)
        m_sink(f);
}

/*
 * Cuts a raw byte stream into protocol frames and renders each one as a text line or a JSON
 * object. Feed collects bytes in m_bytes until a frame is complete or its length byte is out of
 * range, then Finish splits the fields, checks them, resets the state and calls the sink. Because
 * the partial frame is kept between calls, one decoder must see one direction only. A bad frame
 * still reaches the sink, and its flags decide the verdict that the formatters print.
 */
#include "FrameDecoder.h"

#include <cstdio>

#include "protocol/LinkBuffer.h"

namespace {

constexpr size_t HEAD_SIZE = FRM_DATA;  // header, command .. length

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    // Room for a space, two hex digits and the terminating null.
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        out += buf;
    }
    return out;
}

// The checks run from the most basic fault down, so a frame with both a wrong trailer and a wrong
// checksum reads "bad trailer". "ok" therefore means that all three flags hold.
const char* Verdict(const CtlFrame& f) {
    if (!f.bLengthOk)
        return "length too large";
    if (!f.bTrailerOk)
        return "bad trailer";
    return f.bChecksumOk ? "ok" : "bad";
}

}  // namespace

const char* LinkName(uint8_t link) {
    switch (link) {
    case LINK_COM: return "serial";
    case LINK_USB: return "usb";
    case LINK_WIFI: return "tcp";
    default: return "unknown";
    }
}

std::string HexBytes(const std::vector<uint8_t>& bytes) { return Hex(bytes); }

const char* CommandName(uint8_t cmd) {
    switch (cmd) {
    case CMD_WRITE: return "write";
    case CMD_READ: return "read";
    case RSP_ACK: return "ack";
    case RSP_REFUSE: return "refuse";
    case RSP_BLOCK: return "block";
    case RSP_OTHER: return "other";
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
                  "{\"dir\":\"%s\",\"cmd\":\"%02X\",\"name\":\"%s\",\"link\":\"%s\",\"seq\":%u,"
                  "\"addr\":%u,\"echo\":%u,\"block\":%u,\"sub\":%u,\"len\":%u,\"data\":\"",
                  f.bFromPc ? "pc->device" : "device->pc", f.nCmd, CommandName(f.nCmd), LinkName(f.nLink),
                  f.nSeq, f.nAddr, f.nEcho, f.nBlock, f.nSub, f.nLen);
    // Nothing here needs JSON escaping, since the strings are hex digits or fixed words.
    // CMonitorPrinter::OnFrame relies on the text starting with the opening brace.
    return std::string(head) + Hex(f.data) + "\",\"checksum\":\"" + Verdict(f) + "\",\"bytes\":\"" +
           Hex(f.bytes) + "\"}";
}

void CFrameDecoder::Reset() {
    m_bytes.clear();
    m_nSyncCount = 0;
}

void CFrameDecoder::Feed(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        // Other bytes are dropped without resetting the count, so the sync bytes need not be
        // adjacent. Only sync bytes are stored, which keeps the later fields at their fixed
        // positions.
        if (m_nSyncCount < FRM_SYNC_COUNT) {
            // Hunting: only the sync byte counts, as in the receiver.
            if (b == FRM_SYNC_BYTE) {
                m_bytes.push_back(b);
                ++m_nSyncCount;
            }
            continue;
        }
        m_bytes.push_back(b);
        // The length byte is the last of the head, so this is the earliest moment it can be
        // judged. A length equal to the limit is still accepted.
        if (m_bytes.size() == HEAD_SIZE && m_bytes[FRM_LEN] > CTL_FRAME_MAX_DATA) {
            Finish(false);
            continue;
        }
        if (m_bytes.size() >= HEAD_SIZE && m_bytes.size() == static_cast<size_t>(FRM_OVERHEAD) + m_bytes[FRM_LEN])
            Finish(true);
    }
}

void CFrameDecoder::Finish(bool bLengthOk) {
    CtlFrame f;
    f.bFromPc = m_bFromPc;
    f.bytes = m_bytes;
    f.nCmd = m_bytes[FRM_CMD];
    f.nLink = m_bytes[FRM_LINK];
    f.nSeq = m_bytes[FRM_SEQ];
    f.nAddr = m_bytes[FRM_ADDR];
    f.nEcho = m_bytes[FRM_ECHO];
    f.nBlock = m_bytes[FRM_BLOCK];
    f.nSub = m_bytes[FRM_SUB];
    f.nLen = m_bytes[FRM_LEN];
    f.bLengthOk = bLengthOk;
    // After an oversized length only the head has been collected, so data, checksum and trailer
    // cannot be read, and their flags stay false.
    if (bLengthOk) {
        const size_t n = f.nLen;
        f.data.assign(m_bytes.begin() + HEAD_SIZE, m_bytes.begin() + HEAD_SIZE + n);
        uint8_t sum = 0;
        // The XOR runs from the command through the last data byte and leaves out the sync bytes,
        // the checksum itself and the trailer.
        for (size_t k = FRM_CMD; k < HEAD_SIZE + n; ++k)
            sum ^= m_bytes[k];
        f.bChecksumOk = sum == m_bytes[ChecksumIndex(static_cast<int>(n))];
        f.bTrailerOk = m_bytes[TrailerIndex(static_cast<int>(n))] == FRM_TRAILER;
    }
    // The frame holds its own copies, so the decoder can be made ready for the next header before
    // the sink runs.
    Reset();
    if (m_sink)
        m_sink(f);
}

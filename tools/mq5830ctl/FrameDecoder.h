// The tool's own reading of the frames that pass a link, one decoder per direction. It
// runs beside the panel's receiver, not in its place: it only describes what it sees.
// Like the receiver it hunts for three 0x5A bytes, then takes the fields by position; a
// length byte that announces more data than a frame can hold ends the frame early and
// is reported as such instead of being trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "protocol/LinkBuffer.h"

constexpr int CTL_FRAME_MAX_DATA = FRM_MAX_DATA;  // the frame area's limit

struct CtlFrame {
    bool bFromPc = true;
    std::vector<uint8_t> bytes;  // as on the wire, from the first 0x5A
    uint8_t nCmd = 0, nLink = 0, nSeq = 0, nAddr = 0, nEcho = 0, nBlock = 0, nSub = 0, nLen = 0;
    std::vector<uint8_t> data;
    bool bLengthOk = true;  // false: the length byte exceeded CTL_FRAME_MAX_DATA
    bool bChecksumOk = false;
    bool bTrailerOk = false;

    bool IsValid() const { return bLengthOk && bChecksumOk && bTrailerOk; }
};

// "serial", "usb", "tcp" for the link-type byte, or "unknown".
const char* LinkName(uint8_t link);
// "01 0A FF": bytes in upper-case hex, one space between them.
std::string HexBytes(const std::vector<uint8_t>& bytes);
// "write", "read", "ack", "refuse", "block", "other" or "?".
const char* CommandName(uint8_t cmd);
// One line: direction, command, fields, data in hex, checksum verdict.
std::string DescribeFrame(const CtlFrame& frame);
// The same as one JSON object (no newline), the link type as a word and the whole frame
// as on the wire in "bytes".
std::string FrameJson(const CtlFrame& frame);

class CFrameDecoder {
public:
    using Sink = std::function<void(const CtlFrame&)>;
    CFrameDecoder(bool bFromPc, Sink sink) : m_bFromPc(bFromPc), m_sink(std::move(sink)) {}

    // Bytes in any split; every completed frame goes to the sink, in order.
    void Feed(const uint8_t* bytes, size_t count);
    void Reset();

private:
    void Finish(bool bLengthOk);

    bool m_bFromPc;
    Sink m_sink;
    std::vector<uint8_t> m_bytes;
    int m_nSyncCount = 0;
};

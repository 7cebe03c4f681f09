/*
 * Turns frame fields into bytes and bytes back into a record with separate verdicts on checksum
 * and trailer. Both directions use SimChecksum, and decoding accepts input of any length.
 */
#include "sim/SimFrame.h"

// `count` is the index just past the last byte covered, not the number of bytes XORed: 12 covers
// bytes 4 to 11.
uint8_t SimChecksum(const uint8_t* frame, size_t count)
{
    uint8_t c = 0;
    for (size_t i = SIM_POS_CMD; i < count; ++i)
        c ^= frame[i];
    return c;
}

// The data must not exceed 255 bytes, since the length byte keeps only the low eight bits of its
// size.
std::vector<uint8_t> EncodeSimFrame(const SimFrame& frame)
{
    std::vector<uint8_t> out;
    out.reserve(frame.data.size() + SIM_FRAME_OVERHEAD);
    for (uint8_t b : {SIM_SYNC, SIM_SYNC, SIM_SYNC, frame.nTag, frame.nCmd, frame.nLink, frame.nSeq,
                      frame.nAddr, frame.nEcho, frame.nBlock, frame.nSub,
                      static_cast<uint8_t>(frame.data.size())})
        out.push_back(b);
    for (uint8_t b : frame.data)
        out.push_back(b);
    out.push_back(SimChecksum(out.data(), out.size()));
    out.push_back(SIM_TRAILER);
    return out;
}

SimFrameRecord DecodeSimFrame(const std::vector<uint8_t>& bytes, bool bFromPc)
{
    SimFrameRecord r;
    r.time = std::chrono::steady_clock::now();
    r.bFromPc = bFromPc;
    r.bytes = bytes;
    // Missing bytes read as 0, so a cut header can still be recorded.
    auto at = [&](size_t i) -> uint8_t { return i < bytes.size() ? bytes[i] : 0; };
    r.nCmd = at(SIM_POS_CMD);
    r.nLink = at(SIM_POS_LINK);
    r.nSeq = at(SIM_POS_SEQ);
    r.nAddr = at(SIM_POS_ADDR);
    r.nEcho = at(SIM_POS_ECHO);
    r.nBlock = at(SIM_POS_BLOCK);
    r.nSub = at(SIM_POS_SUB);
    r.nLen = at(SIM_POS_LEN);
    const size_t n = r.nLen;
    const size_t whole = n + SIM_FRAME_OVERHEAD;
    // Must come before the reads below, which index up to byte 13 + n.
    if (bytes.size() < whole)
        return r;  // cut short: no verdict can be good
    r.data.assign(bytes.begin() + SIM_POS_DATA, bytes.begin() + SIM_POS_DATA + n);
    r.bChecksumOk = SimChecksum(bytes.data(), SIM_POS_DATA + n) == bytes[SIM_POS_DATA + n];
    r.bTrailerOk = bytes[SIM_POS_DATA + n + 1] == SIM_TRAILER;
    return r;
}

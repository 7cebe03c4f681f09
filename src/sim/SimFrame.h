// The device's own frame codec: the simulated switcher encodes its answers and decodes the
// PC's requests here, without the PC's builders, so that one fault cannot hide in both.
// Frame: 5A 5A 5A tag, cmd, link, seq, addr, echo, block, sub, len n, n data bytes,
// XOR of bytes 4 .. 11+n, trailer AA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/SimSwitcher.h"

constexpr uint8_t SIM_SYNC = 0x5A;
constexpr uint8_t SIM_TRAILER = 0xAA;
// The device's fourth header byte. Deliberately not the 0xAE of requests: the PC stores
// this byte and must not check it.
constexpr uint8_t SIM_ANSWER_TAG = 0xEA;
constexpr size_t SIM_HEADER_SIZE = 12;    // sync, tag and the eight field bytes up to len
constexpr size_t SIM_FRAME_OVERHEAD = 14; // header, checksum and trailer
constexpr size_t SIM_MAX_DATA = 100;      // the largest data the PC's frame area can hold
constexpr size_t SIM_BLOCK_SIZE = 15;
constexpr size_t SIM_VERSION_TAG_LEN = 9;  // the version block's first bytes

// Requests and answers.
constexpr uint8_t SIM_CMD_WRITE = 0xA1;
constexpr uint8_t SIM_CMD_READ = 0xA2;
constexpr uint8_t SIM_ANS_ACK = 0x51;
constexpr uint8_t SIM_ANS_REFUSE = 0x52;
constexpr uint8_t SIM_ANS_BLOCK = 0x53;
constexpr uint8_t SIM_ANS_PLAIN = 0x54;
constexpr uint8_t SIM_BLOCK_VERSION = 1;
constexpr uint8_t SIM_BLOCK_STATE = 2;

// Byte positions in a frame.
constexpr size_t SIM_POS_TAG = 3, SIM_POS_CMD = 4, SIM_POS_LINK = 5, SIM_POS_SEQ = 6,
                 SIM_POS_ADDR = 7, SIM_POS_ECHO = 8, SIM_POS_BLOCK = 9, SIM_POS_SUB = 10,
                 SIM_POS_LEN = 11, SIM_POS_DATA = 12;

// The fields of one frame to encode; the length byte is data.size().
struct SimFrame {
    uint8_t nTag = SIM_ANSWER_TAG;
    uint8_t nCmd = 0, nLink = 0, nSeq = 0, nAddr = 0, nEcho = 0, nBlock = 0, nSub = 0;
    std::vector<uint8_t> data;
};

// XOR of bytes 4 .. 11+n of a frame whose header (at least 12 bytes) is in `frame`.
uint8_t SimChecksum(const uint8_t* frame, size_t count);
std::vector<uint8_t> EncodeSimFrame(const SimFrame& frame);
// Decodes one frame as the receiver cut it (it may be short when its length was refused).
SimFrameRecord DecodeSimFrame(const std::vector<uint8_t>& bytes, bool bFromPc);

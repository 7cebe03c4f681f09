// The link buffer: a frame laid out as on the wire (indices 0..111) and a control block
// (indices 112..137). Multi-byte control fields are little-endian.
#pragma once

#include <array>
#include <cstdint>

constexpr int LB_SIZE = 138;
using LinkBuffer = std::array<unsigned char, LB_SIZE>;

// Link types (g_nLinkType)
constexpr int LINK_NONE = 0;
constexpr int LINK_COM = 1;
constexpr int LINK_USB = 2;
constexpr int LINK_WIFI = 3;
constexpr int LINK_RS485 = 4;
constexpr int LINK_NETWORK = 5;

// Frame fields (byte indices)
constexpr int FRM_HEADER = 0;  // 5A 5A 5A AE
constexpr int FRM_CMD = 4;
constexpr int FRM_LINK = 5;
constexpr int FRM_SEQ = 6;
constexpr int FRM_ADDR = 7;
constexpr int FRM_ECHO = 8;
constexpr int FRM_BLOCK = 9;
constexpr int FRM_SUB = 10;
constexpr int FRM_LEN = 11;
constexpr int FRM_DATA = 12;

constexpr int FRM_AREA_SIZE = 112;   // indices 0..111
constexpr int FRM_MAX_DATA = 100;    // the longest data part the frame area can hold
constexpr int FRM_OVERHEAD = 14;     // header, fields, checksum and trailer around the data
constexpr unsigned char FRM_SYNC_BYTE = 0x5A;
constexpr unsigned char FRM_REQUEST_MARK = 0xAE;
constexpr unsigned char FRM_TRAILER = 0xAA;

// Request commands and response codes
constexpr unsigned char CMD_WRITE = 0xA1;
constexpr unsigned char CMD_READ = 0xA2;
constexpr unsigned char RSP_ACK = 0x51;     // Q
constexpr unsigned char RSP_REFUSE = 0x52;  // R
constexpr unsigned char RSP_BLOCK = 0x53;   // S
constexpr unsigned char RSP_OTHER = 0x54;   // T

// Blocks
constexpr unsigned char BLOCK_VERSION = 1;
constexpr unsigned char BLOCK_STATE = 2;
constexpr int STATE_BLOCK_SIZE = 15;
constexpr int REQUEST_DATA_LEN = 15;
constexpr int REQUEST_FRAME_SIZE = REQUEST_DATA_LEN + FRM_OVERHEAD;  // 29

// Control block fields
constexpr int LB_CHECKSUM = 112;
constexpr int LB_TRAILER = 113;
constexpr int LB_RX_COUNT = 114;
constexpr int LB_RX_SYNCED = 115;
constexpr int LB_RX_ERROR = 116;
constexpr int LB_RX_AWAITING = 117;
constexpr int LB_TX_SEALED = 118;
constexpr int LB_TX_STEP = 120;  // i16
constexpr int LB_TX_HANDSHAKE = 122;
constexpr int LB_RETRY = 125;
constexpr int LB_RX_IDLE = 128;  // i16
constexpr int LB_USB_OFFSET = 130;
constexpr int LB_USB_LAST = 131;
constexpr int LB_TX_SYNC = 135;

inline int16_t GetI16(const LinkBuffer& buf, int index) {
    return static_cast<int16_t>(buf[index] | (buf[index + 1] << 8));
}
inline void SetI16(LinkBuffer& buf, int index, int16_t value) {
    buf[index] = static_cast<unsigned char>(value & 0xFF);
    buf[index + 1] = static_cast<unsigned char>((static_cast<uint16_t>(value) >> 8) & 0xFF);
}

// The length of the frame a send buffer holds: FRM_LEN + 14.
inline int FrameLength(const LinkBuffer& buf) { return buf[FRM_LEN] + FRM_OVERHEAD; }

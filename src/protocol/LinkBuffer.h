// The link buffer: a frame laid out as on the wire (indices 0..111) and a control block
// (indices 112..137). Multi-byte control fields are little-endian.
#pragma once

#include <array>
#include <cstdint>

constexpr int LB_SIZE = 138;
using LinkBuffer = std::array<unsigned char, LB_SIZE>;

// Link types (a connection's m_nLinkType)
constexpr int LINK_NONE = 0;
constexpr int LINK_COM = 1;
constexpr int LINK_USB = 2;
constexpr int LINK_WIFI = 3;
constexpr int LINK_RS485 = 4;
constexpr int LINK_NETWORK = 5;

// Frame fields (byte indices)
constexpr int FRM_HEADER = 0;      // 5A 5A 5A AE
constexpr int FRM_SYNC_COUNT = 3;  // the 0x5A bytes the receiver synchronises on, indices 0..2
constexpr int FRM_MARK = 3;        // the fourth header byte: 0xAE on requests, unchecked on answers
constexpr int FRM_CMD = 4;
constexpr int FRM_LINK = 5;
constexpr int FRM_SEQ = 6;
constexpr int FRM_ADDR = 7;
constexpr int FRM_ECHO = 8;
constexpr int FRM_BLOCK = 9;
constexpr int FRM_SUB = 10;
constexpr int FRM_LEN = 11;
constexpr int FRM_DATA = 12;

constexpr int FRM_AREA_SIZE = 112;  // indices 0..111
constexpr int FRM_OVERHEAD = 14;    // header, fields, checksum and trailer around the data
// The longest data part an answer may announce: its data then reaches index 111, and the
// receiver keeps its checksum and trailer in the control block.
constexpr int FRM_MAX_DATA = FRM_AREA_SIZE - FRM_DATA;  // 100
// The longest data part a frame the PC sends may carry: its checksum and trailer stand in
// the frame area too.
constexpr int FRM_MAX_SEND_DATA = FRM_AREA_SIZE - FRM_OVERHEAD;  // 98

constexpr int FRM_SEQ_MODULUS = 101;  // the sequence byte runs 0..100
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
// The only sub-code the PC sends; a version block is taken only with it.
constexpr unsigned char SUB_DEFAULT = 1;

// The device state block
constexpr int STATE_BLOCK_SIZE = 15;
constexpr int STATE_ROUTING = 0;  // 0 = input A to output C, 1 = input B to output C
constexpr int STATE_ROLE = 1;     // non-zero = host unit, 0 = slave unit
constexpr unsigned char ROUTING_A = 0;
constexpr unsigned char ROUTING_B = 1;
constexpr int REQUEST_DATA_LEN = 15;
constexpr int REQUEST_FRAME_SIZE = REQUEST_DATA_LEN + FRM_OVERHEAD;  // 29

// The USB link carries a frame in output reports: the report id byte, then a chunk of the
// frame. The HID layer's HID_REPORT_SIZE is the same size (checked where both are seen).
constexpr int USB_CHUNK_SIZE = 64;
constexpr int USB_REPORT_SIZE = USB_CHUNK_SIZE + 1;  // 65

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

// Where the checksum and the trailer of a frame with n data bytes stand on the wire.
constexpr int ChecksumIndex(int n) { return FRM_DATA + n; }
constexpr int TrailerIndex(int n) { return FRM_DATA + n + 1; }

// The XOR of the command byte through the last of n data bytes; the header is not covered.
inline unsigned char FrameChecksum(const LinkBuffer& buf, int n) {
    unsigned char c = 0;
    for (int i = FRM_CMD; i < FRM_DATA + n; ++i) c ^= buf[i];
    return c;
}

// The header every frame the PC sends starts with: three sync bytes and the request mark.
inline void WriteRequestHeader(LinkBuffer& buf) {
    for (int i = 0; i < FRM_SYNC_COUNT; ++i) buf[FRM_HEADER + i] = FRM_SYNC_BYTE;
    buf[FRM_MARK] = FRM_REQUEST_MARK;
}

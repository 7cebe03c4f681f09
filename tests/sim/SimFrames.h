// Requests and the unit's answers written out by hand (checksums worked out on paper).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "sim/SimSwitcher.h"

using Bytes = std::vector<uint8_t>;

inline Bytes Zeros(size_t n) { return Bytes(n, 0); }

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes Answer(CSimSwitcher& sw, const Bytes& request)
{
    const SimReply reply = sw.OnBytesFromPc(request.data(), request.size());
    Bytes out;
    for (const auto& piece : reply.pieces)
        out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
    return out;
}

// Serial poll, sequence 0x25.
inline const Bytes kPoll = Cat({{0x5A, 0x5A, 0x5A, 0xAE, 0xA2, 0x01, 0x25, 0x00, 0x00, 0x02, 0x01, 0x0F},
                         Zeros(15), {0x8A, 0xAA}});
// Answer: the state block 00 01 and thirteen zeros.
inline const Bytes kPollAnswer = Cat({{0x5A, 0x5A, 0x5A, 0xEA, 0x53, 0x01, 0x25, 0x00, 0x00, 0x02, 0x01, 0x0F},
                               {0x00, 0x01}, Zeros(13), {0x7A, 0xAA}});
// Network version query, sequence 0x10.
inline const Bytes kQuery = Cat({{0x5A, 0x5A, 0x5A, 0xAE, 0xA2, 0x03, 0x10, 0x00, 0x00, 0x01, 0x01, 0x0F},
                          Zeros(15), {0xBE, 0xAA}});
inline const Bytes kQueryAnswer = Cat({{0x5A, 0x5A, 0x5A, 0xEA, 0x53, 0x03, 0x10, 0x00, 0x00, 0x01, 0x01, 0x0F},
                                {'K', 'Q', '-', 'D', 'V', '1', '.', '0', '0'}, Zeros(5), {0x01},
                                {0x74, 0xAA}});
// USB write of 01 01 and thirteen zeros, sequence 0x07.
inline const Bytes kWrite = Cat({{0x5A, 0x5A, 0x5A, 0xAE, 0xA1, 0x02, 0x07, 0x00, 0x00, 0x02, 0x01, 0x0F},
                          {0x01, 0x01}, Zeros(13), {0xA8, 0xAA}});
inline const Bytes kWriteAnswer = Cat({{0x5A, 0x5A, 0x5A, 0xEA, 0x51, 0x02, 0x07, 0x00, 0x00, 0x02, 0x01, 0x0F},
                                {0x01, 0x01}, Zeros(13), {0x58, 0xAA}});
// Serial poll, sequence 0x25, after the write: routing 1.
inline const Bytes kPollAnswerB = Cat({{0x5A, 0x5A, 0x5A, 0xEA, 0x53, 0x01, 0x25, 0x00, 0x00, 0x02, 0x01, 0x0F},
                                {0x01, 0x01}, Zeros(13), {0x7B, 0xAA}});

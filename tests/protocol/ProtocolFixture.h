// A fresh protocol state for each test: one CCommand, a message queue as its observer, a
// fixed sequence seed; and helpers that build device answers by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ConnectionEvents.h"
#include "protocol/Command.h"
#include "protocol/LinkBuffer.h"
#include "protocol/ProtocolState.h"

using Bytes = std::vector<uint8_t>;

class ProtocolTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Puts `linkType` in force and a poll (BuildSyncFrame) into its send buffer.
    LinkBuffer& OpenWithPoll(int linkType);
    // Feeds bytes to the receiver and returns its result.
    int Feed(int linkType, const Bytes& bytes);
    Bytes Frame(const LinkBuffer& buf) const;  // the n + 14 bytes of a frame in a buffer

    std::unique_ptr<CCommand> m_pCommand;
    CMessageQueue m_messages;
};

// A device answer: header, the fields, data, XOR checksum and trailer, as the device sends.
struct Answer {
    uint8_t cmd = 0x53, link = 1, seq = 0, addr = 0, echo = 0, block = 2, sub = 1;
    Bytes data = Bytes(15, 0);
    int lenOverride = -1;       // a length byte that differs from data.size()
    int checksumDelta = 0;      // XORed into the right checksum
    uint8_t trailer = 0xAA;
    Bytes Build() const;
};

Bytes Hex(const char* text);  // "5A 5A ..." to bytes

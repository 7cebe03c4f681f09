// A USB link wired to the simulated switcher as the window wires it: fresh protocol
// state, one CCommand, a message queue in the window's place, the virtual HID device
// installed as the backend, and the link timing shrunk (tests at real timing restore it).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "links/UsbPort.h"
#include "ConnectionEvents.h"
#include "protocol/Command.h"
#include "sim/SimHidBackend.h"
#include "sim/SimSwitcher.h"

using Bytes = std::vector<uint8_t>;

class UsbLinkTest : public ::testing::Test {
protected:
    static constexpr int SHRINK = 10;
    static constexpr int WAIT_MS = 10000;  // generous: the machine is shared

    void SetUp() override;
    void TearDown() override;

    // Opens the link and starts it with the version query queued, as the window does.
    int Connect();
    // The window's answer to an accepted version: adopt the desired block, queue a poll.
    // Waits for the version result and answers it when it is VERSION_OK.
    void ExpectVersionAccepted();

    // Frames the PC has sent, as the switcher decoded them.
    std::vector<SimFrameRecord> PcFrames() const;
    // The FRM_SEQ byte of the n-th written report (from 1).
    uint8_t WrittenSeq(size_t n) const;

    CSimSwitcher m_sim;
    CSimHidBackend m_device{m_sim};
    CCommand m_cmd;
    CMessageQueue m_window;
    CUsbPort m_port{m_cmd};  // last: destroyed first, while the device still exists
};

// A device answer built by hand: header, fields, data, XOR checksum and trailer.
Bytes DeviceAnswer(uint8_t cmd, uint8_t link, uint8_t seq, uint8_t echo, uint8_t block, const Bytes& data);
// An input report: id 0, the bytes, zero filler.
SimHidReport InputReport(const Bytes& bytes);

// Cuts the PC's frames out of the byte stream the device receives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Cuts frames out of a byte stream: hunts for three 0x5A in a row, then collects the
// header and as many bytes as the length byte announces. A length above SIM_MAX_DATA is
// never trusted: the header is handed back as a broken frame and the hunt starts again.
class CSimFrameReceiver {
public:
    enum class Step { More, Frame, Broken };
    Step Push(uint8_t byte);
    // The frame (or broken header) of the last Frame/Broken step.
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    void Reset();

private:
    std::vector<uint8_t> m_bytes;
    bool m_bDone = false;  // m_bytes holds the last result, not a frame in progress
};

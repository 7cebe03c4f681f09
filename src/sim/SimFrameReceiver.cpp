#include "sim/SimFrameReceiver.h"

#include "sim/SimFrame.h"

void CSimFrameReceiver::Reset()
{
    m_bytes.clear();
    m_bDone = false;
}

CSimFrameReceiver::Step CSimFrameReceiver::Push(uint8_t byte)
{
    if (m_bDone)
        Reset();
    const size_t c = m_bytes.size();
    if (c < 3) {
        // Hunting: only an unbroken run of three sync bytes starts a frame, so the zero
        // filler of a USB report and stray bytes are passed over.
        if (byte == SIM_SYNC)
            m_bytes.push_back(byte);
        else
            m_bytes.clear();
        return Step::More;
    }
    m_bytes.push_back(byte);
    if (c + 1 < SIM_HEADER_SIZE)
        return Step::More;
    const size_t n = m_bytes[SIM_POS_LEN];
    if (n > SIM_MAX_DATA) {
        m_bDone = true;
        return Step::Broken;
    }
    if (m_bytes.size() < n + SIM_FRAME_OVERHEAD)
        return Step::More;
    m_bDone = true;
    return Step::Frame;
}

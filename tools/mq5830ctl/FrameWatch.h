// The tool's frame tap: every byte the link writes or reads goes through one decoder per
// direction, and each frame they complete lands in the tool's inbox. The link runs
// unchanged; the tap only watches.
#pragma once

#include "FrameDecoder.h"
#include "links/LinkPort.h"

class CCtlEvents;

class CFrameWatch : public CFrameTap {
public:
    explicit CFrameWatch(CCtlEvents& events);

    void OnLinkBytes(LinkDirection direction, const unsigned char* bytes, int count,
                     std::chrono::steady_clock::time_point time) override;

private:
    CFrameDecoder m_fromPc;
    CFrameDecoder m_fromDevice;
};

#include "FrameWatch.h"

#include "CtlEvents.h"

CFrameWatch::CFrameWatch(CCtlEvents& events)
    : m_fromPc(true, [&events](const CtlFrame& f) { events.PushFrame(f); }),
      m_fromDevice(false, [&events](const CtlFrame& f) { events.PushFrame(f); }) {}

// A USB report's filler behind a frame, and bytes before a header, are skipped by the
// decoder's hunt for the next header.
void CFrameWatch::OnLinkBytes(LinkDirection direction, const unsigned char* bytes, int count,
                              std::chrono::steady_clock::time_point) {
    CFrameDecoder& decoder = direction == LinkDirection::ToDevice ? m_fromPc : m_fromDevice;
    decoder.Feed(bytes, static_cast<size_t>(count));
}

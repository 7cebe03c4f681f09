// The tool's one inbox: what its connection tells it (the handshake's verdict, the
// device's state, a lost link, a link's own message) and the frames the tap decodes. One
// queue, so the tool waits on one condition for whichever comes first.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "FrameDecoder.h"
#include "protocol/ConnectionObserver.h"

struct CtlEvent {
    enum class Kind { Handshake, DeviceState, SwitchDone, LinkLost, Frame, Box, Stop };
    Kind kind = Kind::Frame;
    HandshakeVerdict verdict = HandshakeVerdict::Accepted;
    // Handshake, DeviceState, SwitchDone: the connection's state as it handed it over.
    ConnectionSnapshot snapshot;
    bool bSnapshot = false;
    LinkFailure eFailure = LinkFailure::None;  // LinkLost: why
    CtlFrame frame;
    std::string strText;  // Box: caption and text; LinkLost: the reason
};

class CCtlEvents : public CConnectionObserver {
public:
    using Clock = std::chrono::steady_clock;

    void OnHandshake(HandshakeVerdict verdict, const ConnectionSnapshot& snapshot) override;
    void OnDeviceState(const ConnectionSnapshot& snapshot) override;
    void OnSwitchDone(const ConnectionSnapshot& snapshot) override;
    void OnLinkLost(int linkType, LinkFailure cause, const std::string& text) override;
    // The serial link's error boxes: the tool has no window, the text is reported.
    void OnLinkMessage(const std::string& caption, const std::string& text, LinkMessageKind kind) override;
    void PushFrame(const CtlFrame& frame);
    // From any thread (the signal watcher): ends the step that is waiting.
    void PushStop();

    // The oldest event, waiting until `deadline` at most.
    std::optional<CtlEvent> Take(Clock::time_point deadline);

private:
    void Push(CtlEvent&& event);

    std::mutex m_mutex;  // guards m_events
    std::condition_variable m_cv;
    std::deque<CtlEvent> m_events;
};

// The tool's one inbox: the messages the link workers and the receiver post (it stands
// where the panel's window stands, as g_pMainDlg) and the frames the taps decode. One
// queue, so the tool waits on one condition for whichever comes first.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "FrameDecoder.h"
#include "platform/MessageTarget.h"

struct CtlEvent {
    enum class Kind { Message, Frame, Box };
    Kind kind = Kind::Message;
    PostedMessage message;
    CtlFrame frame;
    std::string strText;  // Box: caption and text
};

class CCtlEvents : public CMessageTarget {
public:
    using Clock = std::chrono::steady_clock;

    void PostMessage(unsigned int message, intptr_t wParam, intptr_t lParam) override;
    // The serial link's error boxes: the tool has no window, the text is reported.
    void PostMessageBox(const std::string& caption, const std::string& text) override;
    void PushFrame(const CtlFrame& frame);

    // The oldest event, waiting until `deadline` at most.
    std::optional<CtlEvent> Take(Clock::time_point deadline);

private:
    void Push(CtlEvent&& event);

    std::mutex m_mutex;  // guards m_events
    std::condition_variable m_cv;
    std::deque<CtlEvent> m_events;
};

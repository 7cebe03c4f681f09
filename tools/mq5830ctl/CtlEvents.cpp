/*
 * Turns each callback of the connection, each decoded frame and a stop request into one CtlEvent
 * and queues it in order of arrival. The callbacks copy what they are given and return without
 * waiting for the consumer, which draws events with Take. A stop is queued like the rest, so
 * events pushed before it are taken first.
 */
#include "CtlEvents.h"

void CCtlEvents::Push(CtlEvent&& event) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    m_cv.notify_one();
}

namespace {
CtlEvent WithSnapshot(CtlEvent::Kind kind, const ConnectionSnapshot& snapshot) {
    CtlEvent e;
    e.kind = kind;
    e.snapshot = snapshot;
    e.bSnapshot = true;
    return e;
}
}  // namespace

void CCtlEvents::OnHandshake(HandshakeVerdict verdict, const ConnectionSnapshot& snapshot) {
    CtlEvent e = WithSnapshot(CtlEvent::Kind::Handshake, snapshot);
    e.verdict = verdict;
    Push(std::move(e));
}

void CCtlEvents::OnDeviceState(const ConnectionSnapshot& snapshot) {
    Push(WithSnapshot(CtlEvent::Kind::DeviceState, snapshot));
}

void CCtlEvents::OnSwitchDone(const ConnectionSnapshot& snapshot) {
    Push(WithSnapshot(CtlEvent::Kind::SwitchDone, snapshot));
}

void CCtlEvents::OnLinkLost(int, LinkFailure cause, const std::string& text) {
    CtlEvent e;
    e.kind = CtlEvent::Kind::LinkLost;
    e.eFailure = cause;
    e.strText = text;
    Push(std::move(e));
}

void CCtlEvents::OnLinkMessage(const std::string& caption, const std::string& text, LinkMessageKind) {
    CtlEvent e;
    e.kind = CtlEvent::Kind::Box;
    e.strText = caption.empty() ? text : caption + ": " + text;
    Push(std::move(e));
}

void CCtlEvents::PushStop() {
    CtlEvent e;
    e.kind = CtlEvent::Kind::Stop;
    Push(std::move(e));
}

void CCtlEvents::PushFrame(const CtlFrame& frame) {
    CtlEvent e;
    e.kind = CtlEvent::Kind::Frame;
    e.frame = frame;
    Push(std::move(e));
}

std::optional<CtlEvent> CCtlEvents::Take(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate covers spurious wake-ups and events pushed before the wait. It is also checked
    // once the deadline has passed, so a past deadline still yields an event that is already
    // queued; nullopt means the queue was empty.
    if (!m_cv.wait_until(lock, deadline, [this] { return !m_events.empty(); }))
        return std::nullopt;
    CtlEvent e = std::move(m_events.front());
    m_events.pop_front();
    return e;
}

/*
 * Stores what a connection's callbacks report under one mutex, so that another thread can wait for
 * it or read copies of it. Handshakes, device states and lost links are queued as messages, which
 * Take and WaitFor consume in arrival order. Switches and boxes are only recorded, so they never
 * satisfy either wait. The snapshot is a single slot that later events overwrite, so it may be
 * newer than the message just taken.
 */
#include "ConnectionEvents.h"

#include <chrono>

void CMessageQueue::Keep(const ConnectionSnapshot& snapshot) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_snapshot = snapshot;
}

void CMessageQueue::OnHandshake(HandshakeVerdict verdict, const ConnectionSnapshot& snapshot) {
    // Stored before the message is posted, so whoever takes the message finds this snapshot or a
    // later one.
    Keep(snapshot);
    PostMessage(WM_VERSION_RESULT, static_cast<intptr_t>(verdict), 0);
}

void CMessageQueue::OnDeviceState(const ConnectionSnapshot& snapshot) {
    Keep(snapshot);
    PostMessage(WM_DEVICE_STATE, 0, 0);
}

void CMessageQueue::OnSwitchDone(const ConnectionSnapshot& snapshot) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_snapshot = snapshot;
        ++m_nSwitchesDone;
    }
    m_cv.notify_all();
}

// The inner block must release the mutex before PostMessage, which locks it again; std::mutex is
// not recursive.
void CMessageQueue::OnLinkLost(int linkType, LinkFailure cause, const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strLostReason = text;
        m_eLostCause = cause;
    }
    PostMessage(WM_LINK_CLOSED, linkType, 0);
}

LinkFailure CMessageQueue::LastLostCause() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_eLostCause;
}

ConnectionSnapshot CMessageQueue::LastSnapshot() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_snapshot;
}

int CMessageQueue::SwitchesDone() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nSwitchesDone;
}

void CMessageQueue::OnLinkMessage(const std::string& caption, const std::string& text, LinkMessageKind kind) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_boxes.push_back(PostedBox{caption, text, kind == LinkMessageKind::Error ? MB_ICONERROR : MB_OK});
    }
    m_cv.notify_all();
}

std::string CMessageQueue::LastLostReason() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strLostReason;
}

std::vector<PostedBox> CMessageQueue::Boxes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_boxes;
}

void CMessageQueue::PostMessage(unsigned int message, intptr_t wParam, intptr_t lParam) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(PostedMessage{message, wParam, lParam});
    }
    m_cv.notify_all();
}

std::optional<PostedMessage> CMessageQueue::Take(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [this] { return !m_messages.empty(); }))
        return std::nullopt;
    PostedMessage message = m_messages.front();
    m_messages.pop_front();
    return message;
}

std::optional<PostedMessage> CMessageQueue::WaitFor(unsigned int message, int timeoutMs) {
    // One fixed deadline for the whole wait, so dropped messages and wakes for boxes or switches
    // don't extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        while (!m_messages.empty()) {
            PostedMessage front = m_messages.front();
            m_messages.pop_front();
            // With A, X, B queued, a wait for X drops A, returns X and leaves B.
            if (front.nMessage == message) return front;
        }
        if (m_cv.wait_until(lock, deadline) == std::cv_status::timeout && m_messages.empty())
            return std::nullopt;
    }
}

// Counts only messages still queued, not those already taken or dropped.
int CMessageQueue::Count(unsigned int message) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const auto& m : m_messages) n += m.nMessage == message ? 1 : 0;
    return n;
}

// The snapshot, the lost link's reason and cause, and the switch count survive this.
void CMessageQueue::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
    m_boxes.clear();
}

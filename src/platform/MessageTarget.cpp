/*
 * Routes messages and message boxes through one global target pointer. With no target set, a
 * message is dropped, while a box is printed to stderr. The queue target keeps messages and boxes
 * in two lists under one mutex: a post appends and wakes the waiters, Take and WaitFor remove
 * messages from the front, and Boxes hands out a copy.
 */
#include "platform/MessageTarget.h"

#include <atomic>
#include <chrono>
#include <cstdio>

CMessageTarget* g_pMainDlg = nullptr;

void PostToMainDlg(unsigned int message, intptr_t wParam, intptr_t lParam) {
    // One atomic load into a local, so the null test and the call use the same pointer even if
    // another thread swaps it in between. It does not keep the target alive: the target must
    // outlast a post already under way.
    CMessageTarget* target = std::atomic_ref<CMessageTarget*>(g_pMainDlg).load();
    if (target) target->PostMessage(message, wParam, lParam);
}

void CMessageTarget::PostMessageBox(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

// Drops the type but goes through the virtual call, so a target that overrides only PostMessageBox
// still receives typed boxes.
void CMessageTarget::PostMessageBoxEx(const std::string& caption, const std::string& text, unsigned int) {
    PostMessageBox(caption, text);
}

void PostBoxToMainDlg(const std::string& caption, const std::string& text, unsigned int nType) {
    CMessageTarget* target = std::atomic_ref<CMessageTarget*>(g_pMainDlg).load();
    if (target) {
        target->PostMessageBoxEx(caption, text, nType);
    } else {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
}

void PostBoxToMainDlg(const std::string& caption, const std::string& text) {
    CMessageTarget* target = std::atomic_ref<CMessageTarget*>(g_pMainDlg).load();
    if (target) {
        target->PostMessageBox(caption, text);
    } else {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
}

void CMessageQueue::PostMessageBox(const std::string& caption, const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_boxes.push_back(PostedBox{caption, text});
    }
    // This wakes message waiters too; they find no new message and go on waiting.
    m_cv.notify_all();
}

void CMessageQueue::PostMessageBoxEx(const std::string& caption, const std::string& text, unsigned int nType) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_boxes.push_back(PostedBox{caption, text, nType});
    }
    m_cv.notify_all();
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
    // The predicate absorbs wake-ups without a message. With a time-out of 0 only a message
    // already queued is returned.
    if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [this] { return !m_messages.empty(); }))
        return std::nullopt;
    PostedMessage message = m_messages.front();
    m_messages.pop_front();
    return message;
}

// Waiting for 7 with 3, 7, 9 queued drops 3, returns 7 and leaves 9 for the next call.
std::optional<PostedMessage> CMessageQueue::WaitFor(unsigned int message, int timeoutMs) {
    // One fixed deadline, so that unwanted messages do not prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        while (!m_messages.empty()) {
            PostedMessage front = m_messages.front();
            m_messages.pop_front();
            if (front.nMessage == message) return front;
        }
        // A message may arrive just as the time runs out; the loop then goes round again to look
        // at it.
        if (m_cv.wait_until(lock, deadline) == std::cv_status::timeout && m_messages.empty())
            return std::nullopt;
    }
}

int CMessageQueue::Count(unsigned int message) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const auto& m : m_messages) n += m.nMessage == message ? 1 : 0;
    return n;
}

void CMessageQueue::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
    m_boxes.clear();
}

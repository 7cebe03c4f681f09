// What a connection tells, recorded for the tests: each typed report becomes a numbered
// message in one thread-safe queue (numbered as the window's own messages), and each link
// message a recorded box, so a test waits for "the link closed" or "the version result"
// as one condition.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/WindowMessages.h"
#include "protocol/ConnectionObserver.h"


constexpr intptr_t VERSION_OK = static_cast<intptr_t>(HandshakeVerdict::Accepted);
constexpr intptr_t VERSION_TAG_MISSING = static_cast<intptr_t>(HandshakeVerdict::TagMissing);
constexpr intptr_t VERSION_TOO_LOW = static_cast<intptr_t>(HandshakeVerdict::VersionTooLow);
constexpr intptr_t VERSION_TOO_HIGH = static_cast<intptr_t>(HandshakeVerdict::VersionTooHigh);
constexpr intptr_t VERSION_SLAVE = static_cast<intptr_t>(HandshakeVerdict::SlaveUnit);
constexpr intptr_t VERSION_SLAVE_STATE = static_cast<intptr_t>(HandshakeVerdict::SlaveState);


struct PostedMessage {
    unsigned int nMessage = 0;
    intptr_t wParam = 0;
    intptr_t lParam = 0;
};

struct PostedBox {
    std::string strCaption;
    std::string strText;
    unsigned int nType = MB_OK;
};

class CMessageQueue : public CConnectionObserver {
public:
    void OnHandshake(HandshakeVerdict verdict, const ConnectionSnapshot& snapshot) override;
    void OnDeviceState(const ConnectionSnapshot& snapshot) override;
    void OnSwitchDone(const ConnectionSnapshot& snapshot) override;
    void OnLinkLost(int linkType, LinkFailure cause, const std::string& text) override;
    void OnLinkMessage(const std::string& caption, const std::string& text, LinkMessageKind kind) override;

    void PostMessage(unsigned int message, intptr_t wParam, intptr_t lParam);

    // The oldest message, waiting up to timeoutMs for one; nothing when none came.
    std::optional<PostedMessage> Take(int timeoutMs);
    // Waits for the first message with this number, dropping the others before it.
    std::optional<PostedMessage> WaitFor(unsigned int message, int timeoutMs);
    int Count(unsigned int message) const;
    void Clear();
    std::vector<PostedBox> Boxes() const;
    // The reason the last lost link gave, and its cause.
    std::string LastLostReason() const;
    LinkFailure LastLostCause() const;
    // The snapshot the last event handed over (a default one before any), and the number of
    // switches the device has taken so far.
    ConnectionSnapshot LastSnapshot() const;
    int SwitchesDone() const;

private:
    mutable std::mutex m_mutex;  // guards everything below
    std::condition_variable m_cv;
    std::deque<PostedMessage> m_messages;
    std::vector<PostedBox> m_boxes;
    std::string m_strLostReason;
    LinkFailure m_eLostCause = LinkFailure::None;
    ConnectionSnapshot m_snapshot;
    int m_nSwitchesDone = 0;

    void Keep(const ConnectionSnapshot& snapshot);
};

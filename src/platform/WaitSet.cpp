/*
 * Waits in poll() on a list of descriptors, in which an event takes part through its own
 * descriptor. Add enters an event in two lists, one to poll and one to mark as watched during a
 * wait; plain descriptors go only into the first. Each Wait builds its poll array afresh, so a
 * descriptor replaced by SetReadable counts from the next call.
 */
#include "platform/WaitSet.h"

#include <poll.h>

#include <cerrno>
#include <chrono>

#include "platform/Event.h"

int CWaitSet::Add(const CEvent& event) {
    m_events.push_back(&event);
    return AddReadable(event.Fd());
}

namespace {
// Keeps the set's events watched for the length of one wait.
class CWatch {
public:
    explicit CWatch(const std::vector<const CEvent*>& events) : m_events(events) {
        for (const CEvent* e : m_events) e->BeginWatch();
    }
    ~CWatch() {
        for (const CEvent* e : m_events) e->EndWatch();
    }
    CWatch(const CWatch&) = delete;
    CWatch& operator=(const CWatch&) = delete;

private:
    const std::vector<const CEvent*>& m_events;
};
}  // namespace

int CWaitSet::AddReadable(int fd) {
    m_fds.push_back(fd);
    return Size() - 1;
}

void CWaitSet::SetReadable(int index, int fd) {
    if (index >= 0 && index < Size()) m_fds[index] = fd;
}

int CWaitSet::Wait(int timeoutMs) const {
    using Clock = std::chrono::steady_clock;
    std::vector<pollfd> pfds;
    pfds.reserve(m_fds.size());
    for (int fd : m_fds) pfds.push_back(pollfd{fd, POLLIN, 0});

    // Begins the watch before the first poll and ends it on every return path through its
    // destructor.
    const CWatch watch(m_events);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    int remaining = timeoutMs;
    for (;;) {
        const int n = poll(pfds.data(), pfds.size(), remaining);
        if (n > 0) break;
        if (n == 0) return WAIT_RESULT_TIMEOUT;
        if (errno != EINTR) return WAIT_RESULT_FAILED;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return WAIT_RESULT_TIMEOUT;
            // After a signal only the rest is waited: 500 ms interrupted after 200 goes on with
            // 300. An infinite wait keeps its -1.
            remaining = static_cast<int>(left.count());
        }
    }
    // A hang-up or error wakes the member's owner like input: its own read reports it.
    for (size_t i = 0; i < pfds.size(); ++i) {
        if (pfds[i].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) return static_cast<int>(i);
    }
    return WAIT_RESULT_FAILED;
}

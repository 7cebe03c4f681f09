/*
 * Keeps a flag under the mutex and copies it into an eventfd's counter, on which waiters sleep in
 * poll. For an event mirrored only while watched, whichever of Set and BeginWatch comes second
 * raises the counter; Reset drains it. Wait polls between BeginWatch and EndWatch and reads
 * nothing, so one waiter's wake-up leaves the event set for the others.
 */
#include "platform/Event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

CEvent::CEvent(EventMirror mirror) : m_eMirror(mirror), m_nFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_nFd < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
}

CEvent::~CEvent() {
    if (m_nFd >= 0) close(m_nFd);
}

void CEvent::MirrorSet() const {
    if (m_bFdSet) return;
    const uint64_t one = 1;
    while (write(m_nFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    m_bFdSet = true;
}

void CEvent::Set() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bSet) return;
    m_bSet = true;
    if (m_eMirror == EventMirror::Always || m_nWatchers > 0) MirrorSet();
}

void CEvent::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bSet) return;
    m_bSet = false;
    // A set that was never mirrored left the counter at zero, so there is nothing to read.
    if (!m_bFdSet) return;
    uint64_t value = 0;
    while (read(m_nFd, &value, sizeof value) < 0 && errno == EINTR) {
    }
    m_bFdSet = false;
}

bool CEvent::IsSet() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bSet;
}

void CEvent::BeginWatch() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_nWatchers;
    // Catches up on a Set made while nobody watched, which changed only m_bSet; without this the
    // poll would sleep through it.
    if (m_bSet) MirrorSet();
}

void CEvent::EndWatch() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The counter may stay raised with no watcher left; m_bFdSet remembers it, so the next Reset
    // still drains it.
    --m_nWatchers;
}

int CEvent::Wait(int timeoutMs) const {
    using Clock = std::chrono::steady_clock;
    BeginWatch();
    pollfd pfd{m_nFd, POLLIN, 0};
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    int remaining = timeoutMs;
    int set = 0;
    for (;;) {
        const int n = poll(&pfd, 1, remaining);
        if (n != 0 && !(n < 0 && errno == EINTR)) {
            set = n > 0 ? 1 : 0;
            break;
        }
        if (n == 0) break;
        // A signal cut the poll short: interrupted 30 ms into a 100 ms wait, it resumes with about
        // 70. A negative timeout is passed again unchanged.
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            remaining = static_cast<int>(left.count());
        }
    }
    EndWatch();
    return set;
}

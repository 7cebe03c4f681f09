#include "platform/Event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include "platform/WaitSet.h"

CEvent::CEvent() : m_nFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_nFd < 0) throw std::runtime_error("eventfd failed");
}

CEvent::~CEvent() {
    if (m_nFd >= 0) close(m_nFd);
}

void CEvent::Set() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bSet) return;
    const uint64_t one = 1;
    while (write(m_nFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    m_bSet = true;
}

void CEvent::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bSet) return;
    uint64_t value = 0;
    while (read(m_nFd, &value, sizeof value) < 0 && errno == EINTR) {
    }
    m_bSet = false;
}

bool CEvent::IsSet() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bSet;
}

int CEvent::Wait(int timeoutMs) const {
    CWaitSet set;
    set.AddReadable(m_nFd);
    return set.Wait(timeoutMs) == 0 ? 1 : 0;
}

// A manual-reset event: once set it stays set, for every waiter, until it is reset.
// A set before anybody waits is never lost. On Linux the event is backed by an eventfd
// whose counter is non-zero exactly while the event is set, so a CWaitSet can poll it
// beside other descriptors. On Windows it is a manual-reset event object, and Fd() gives its
// handle (win32/EventWin32.cpp), which overlapped I/O may also set.
#pragma once

#include <mutex>

class CEvent {
public:
    CEvent();  // created non-signalled
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;

    // Waits until the event is set or timeoutMs ran out (-1 waits for ever). 1 when set.
    int Wait(int timeoutMs) const;

    // The descriptor that is readable while the event is set.
    int Fd() const { return m_nFd; }

private:
    mutable std::mutex m_mutex;  // guards m_bSet and keeps it in step with the counter
    bool m_bSet = false;
    int m_nFd = -1;
};

// A manual-reset event: once set it stays set, for every waiter, until it is reset.
// A set before anybody waits is never lost. On Linux the event is backed by an eventfd
// whose counter is non-zero exactly while the event is set, so a CWaitSet can poll it
// beside other descriptors. On Windows it is a manual-reset event object, and Fd() gives its
// handle (win32/EventWin32.cpp), which overlapped I/O may also set.
//
// An event that a worker sets and resets for itself on every step, and that is only ever
// waited on through a CWaitSet, can keep its descriptor in step only while a wait watches
// it (EventMirror::WhileWatched): its sets and resets then cost no system call on Linux.
// Anything that polls Fd() directly needs an event that is always mirrored (the default).
#pragma once

#include <mutex>

enum class EventMirror { Always, WhileWatched };

class CEvent {
public:
    explicit CEvent(EventMirror mirror = EventMirror::Always);  // created non-signalled
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // Waits until the event is set or timeoutMs ran out (-1 waits for ever). 1 when set.
    int Wait(int timeoutMs) const;
    // The descriptor that is readable while the event is set (and, for an event mirrored
    // only while watched, watched).
    int Fd() const { return m_nFd; }
    // A wait about to poll Fd() watches the event until it has polled: from BeginWatch on,
    // the descriptor shows the event's state, and a Set from another thread wakes the poll.
    void BeginWatch() const;
    void EndWatch() const;

private:
    void MirrorSet() const;  // m_mutex held

    mutable std::mutex m_mutex;  // guards the state below and keeps the counter in step with it
    bool m_bSet = false;
    mutable bool m_bFdSet = false;  // the counter is non-zero
    mutable int m_nWatchers = 0;
    EventMirror m_eMirror = EventMirror::Always;
    int m_nFd = -1;
};

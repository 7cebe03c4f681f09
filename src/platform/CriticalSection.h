// A recursive lock, as a Win32 critical section is: the thread that holds it may take it
// again. Usable with std::lock_guard / std::unique_lock.
#pragma once

#include <mutex>

class CCriticalSection {
public:
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    bool TryLock() { return m_mutex.try_lock(); }

    // BasicLockable, for the standard guards.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

private:
    std::recursive_mutex m_mutex;
};

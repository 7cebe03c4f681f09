// A recursive lock, as a Win32 critical section is: the thread that holds it may take it
// again. Usable with std::lock_guard / std::unique_lock.
//
// It is handed over in the order it was asked for. A link's worker holds the connection's
// lock through every step and lets it go only until its next step, which, with the device's
// answer already in, begins at once: a plain mutex would let the worker take it straight
// back, every time, and the user waiting for it (the window, the server's loop) would wait
// for as long as the link runs. In turn, the user gets it at the worker's next release.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class CCriticalSection {
public:
    void Lock() {
        std::unique_lock<std::mutex> guard(m_mutex);
        if (m_nDepth > 0 && m_owner == std::this_thread::get_id()) {
            ++m_nDepth;
            return;
        }
        const unsigned long long turn = m_nNextTurn++;
        m_cv.wait(guard, [&] { return m_nDepth == 0 && m_nServing == turn; });
        m_owner = std::this_thread::get_id();
        m_nDepth = 1;
    }
    void Unlock() {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (--m_nDepth > 0) return;
            m_owner = std::thread::id();
            ++m_nServing;
        }
        m_cv.notify_all();
    }
    // Taken when it is free and nobody waits for it, or already held by this thread.
    bool TryLock() {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_nDepth > 0 && m_owner == std::this_thread::get_id()) {
            ++m_nDepth;
            return true;
        }
        if (m_nDepth > 0 || m_nServing != m_nNextTurn) return false;
        ++m_nNextTurn;
        m_owner = std::this_thread::get_id();
        m_nDepth = 1;
        return true;
    }

    // BasicLockable, for the standard guards.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

private:
    std::mutex m_mutex;  // guards everything below
    std::condition_variable m_cv;
    std::thread::id m_owner;
    int m_nDepth = 0;                  // the holder's takes not yet released; 0: free
    unsigned long long m_nNextTurn = 0;  // the turn the next thread that asks is given
    unsigned long long m_nServing = 0;   // the turn that holds the lock, or takes it next
};

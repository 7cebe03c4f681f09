// A link's worker thread. Its life is explicit: idle, running, ended. The procedure
// returns its exit code (the links end with WORKER_EXIT_CODE); Join blocks until it ended.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

constexpr int WORKER_EXIT_CODE = 100;

class CWorkerThread {
public:
    enum class State { Idle, Running, Ended };

    CWorkerThread() = default;
    ~CWorkerThread();  // joins a thread that is still running
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // Starts the procedure on a new thread; 1 on success, 0 if the thread cannot be
    // created or one is already running. A thread that ended is joined first.
    int Start(std::function<int()> procedure);
    // Blocks until the thread has ended (returns at once when none was started).
    void Join();
    bool Joinable() const { return m_thread.joinable(); }
    State GetState() const { return m_state.load(); }
    int ExitCode() const { return m_nExitCode.load(); }
    bool IsCurrentThread() const { return m_thread.get_id() == std::this_thread::get_id(); }

private:
    std::thread m_thread;
    std::atomic<State> m_state{State::Idle};
    std::atomic<int> m_nExitCode{0};
};

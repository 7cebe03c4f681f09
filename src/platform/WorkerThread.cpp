/*
 * Runs one procedure at a time on its own thread and keeps the exit code.
 */
#include "platform/WorkerThread.h"

#include <system_error>

CWorkerThread::~CWorkerThread() { Join(); }

int CWorkerThread::Start(std::function<int()> procedure) {
    if (m_state.load() == State::Running) return 0;
    // Assigning over a joinable std::thread would terminate the program.
    Join();
    m_state = State::Running;
    try {
        m_thread = std::thread([this, proc = std::move(procedure)] {
            // Stored before Ended, so whoever sees that state finds the code.
            m_nExitCode = proc();
            m_state = State::Ended;
        });
    } catch (const std::system_error&) {
        m_state = State::Idle;
        return 0;
    }
    return 1;
}

void CWorkerThread::Join() {
    if (m_thread.joinable() && !IsCurrentThread()) m_thread.join();
}

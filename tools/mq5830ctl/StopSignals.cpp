// SIGINT and SIGTERM are blocked in every thread (the link's worker included) and one
// thread takes them with sigwait and asks the session to stop. SIGUSR1, sent to that thread
// when the monitor ends by itself, releases it only once the flag says so: a SIGUSR1 from
// anyone else is taken and ignored, and the thread goes on waiting for a stop.
#include "StopSignals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "CtlSession.h"

struct CStopSignals::Watch {
    sigset_t set;
    std::atomic<bool> bReleased{false};
    std::thread thread;
};

CStopSignals::CStopSignals(CCtlSession& session) : m_pWatch(std::make_unique<Watch>()) {
    sigset_t& set = m_pWatch->set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_pWatch->thread = std::thread([watch = m_pWatch.get(), &session] {
        while (!watch->bReleased.load()) {
            int sig = 0;
            if (sigwait(&watch->set, &sig) == 0 && sig != SIGUSR1) session.RequestStop();
        }
    });
}

CStopSignals::~CStopSignals() {
    m_pWatch->bReleased.store(true);
    pthread_kill(m_pWatch->thread.native_handle(), SIGUSR1);
    m_pWatch->thread.join();
}

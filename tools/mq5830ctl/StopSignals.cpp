// SIGINT and SIGTERM are blocked in every thread (the link's worker included) and one
// thread takes them with sigwait and asks the session to stop. SIGUSR1 releases that thread
// when the monitor ends by itself.
#include "StopSignals.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

#include "CtlSession.h"

struct CStopSignals::Watch {
    sigset_t set;
    std::thread thread;
};

CStopSignals::CStopSignals(CCtlSession& session) : m_pWatch(std::make_unique<Watch>()) {
    sigset_t& set = m_pWatch->set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_pWatch->thread = std::thread([&set, &session] {
        int sig = 0;
        if (sigwait(&set, &sig) == 0 && sig != SIGUSR1) session.RequestStop();
    });
}

CStopSignals::~CStopSignals() {
    pthread_kill(m_pWatch->thread.native_handle(), SIGUSR1);
    m_pWatch->thread.join();
}

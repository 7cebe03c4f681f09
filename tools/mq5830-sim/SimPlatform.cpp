// The simulator's stop requests on Linux: SIGINT and SIGTERM are blocked in every thread
// and the main thread takes them with sigwait, so no handler runs at all.
#include "SimPlatform.h"

#include <pthread.h>
#include <signal.h>

namespace {
sigset_t g_stopSignals;
}  // namespace

void PrepareStopRequests() {
    sigemptyset(&g_stopSignals);
    sigaddset(&g_stopSignals, SIGINT);
    sigaddset(&g_stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &g_stopSignals, nullptr);
}

const char* WaitForStopRequest() {
    int sig = 0;
    sigwait(&g_stopSignals, &sig);
    return sig == SIGINT ? "SIGINT" : "SIGTERM";
}

int SimHasPty() {
    return 1;
}

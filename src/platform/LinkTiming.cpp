#include "platform/LinkTiming.h"

#include <atomic>
#include <mutex>

namespace {
std::mutex g_timingMutex;  // guards g_timing against a test that swaps it
LinkTiming g_timing;
// Counts the swaps (changed under the mutex): a thread re-reads the record only when it
// has changed since its last read, so that the links' workers, which read it on every
// turn, do not all meet at the mutex.
std::atomic<unsigned> g_nTimingVersion{0};
}  // namespace

LinkTiming LinkTiming::Shrunk(int divisor) {
    LinkTiming t;
    if (divisor <= 1) return t;
    for (int* p : {&t.nSerialWaitHandshake, &t.nSerialWaitSynced, &t.nSerialWait,
                   &t.nSerialTurnPause, &t.nSerialTimeoutPause, &t.nSerialReadPause,
                   &t.nSerialReadPauseRs485, &t.nSerialPortTimeout, &t.nUsbWait,
                   &t.nUsbCyclePause, &t.nUsbOpenResetPause, &t.nUsbCloseResetPause, &t.nNetRecvTimeout, &t.nNetWait,
                   &t.nNetCyclePause, &t.nNetReceivePause, &t.nNetReconnectPause,
                   &t.nNetReconnectResetPause, &t.nNetCloseResetPause,
                   &t.nNetConnectTimeout, &t.nPanelReconnectInterval}) {
        *p = *p / divisor < 1 ? 1 : *p / divisor;
    }
    return t;
}

LinkTiming LinkTiming::WithoutClosePauses() {
    LinkTiming t;
    t.nUsbCloseResetPause = 0;
    t.nNetCloseResetPause = 0;
    return t;
}

LinkTiming Timing() {
    thread_local unsigned nSeen = 0;
    thread_local bool bRead = false;
    thread_local LinkTiming cached;
    if (!bRead || g_nTimingVersion.load(std::memory_order_acquire) != nSeen) {
        std::lock_guard<std::mutex> lock(g_timingMutex);
        cached = g_timing;
        nSeen = g_nTimingVersion.load(std::memory_order_relaxed);
        bRead = true;
    }
    return cached;
}

void SetLinkTiming(const LinkTiming& timing) {
    std::lock_guard<std::mutex> lock(g_timingMutex);
    g_timing = timing;
    g_nTimingVersion.fetch_add(1, std::memory_order_release);
}

#include "platform/LinkTiming.h"

#include <mutex>

namespace {
std::mutex g_timingMutex;  // guards g_timing against a test that swaps it
LinkTiming g_timing;
}  // namespace

LinkTiming LinkTiming::Shrunk(int divisor) {
    LinkTiming t;
    if (divisor <= 1) return t;
    for (int* p : {&t.nSerialWaitHandshake, &t.nSerialWaitSynced, &t.nSerialWait,
                   &t.nSerialTurnPause, &t.nSerialTimeoutPause, &t.nSerialReadPause,
                   &t.nSerialReadPauseRs485, &t.nSerialPortTimeout, &t.nUsbWait,
                   &t.nUsbCyclePause, &t.nUsbOpenResetPause, &t.nUsbCloseResetPause, &t.nNetRecvTimeout, &t.nNetWait,
                   &t.nNetCyclePause, &t.nNetReceivePause, &t.nNetReconnectPause,
                   &t.nNetReconnectResetPause, &t.nNetCloseResetPause, &t.nNetStopPause,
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
    std::lock_guard<std::mutex> lock(g_timingMutex);
    return g_timing;
}

void SetLinkTiming(const LinkTiming& timing) {
    std::lock_guard<std::mutex> lock(g_timingMutex);
    g_timing = timing;
}

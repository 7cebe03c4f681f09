// The console's control handler: Windows calls it on a thread of its own for Ctrl-C,
// Ctrl-Break and the console closing; it asks the session to stop and tells Windows the
// event is handled, so the process ends through the monitor's own close.
#include <windows.h>

#include <atomic>

#include "CtlSession.h"
#include "StopSignals.h"

namespace {

std::atomic<CCtlSession*> g_pStopSession{nullptr};

BOOL WINAPI OnConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
    if (CCtlSession* session = g_pStopSession.load()) {
        session->RequestStop();
        return TRUE;
    }
    return FALSE;
}

}  // namespace

struct CStopSignals::Watch {};

CStopSignals::CStopSignals(CCtlSession& session) {
    g_pStopSession.store(&session);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

CStopSignals::~CStopSignals() {
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    g_pStopSession.store(nullptr);
}

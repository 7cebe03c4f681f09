// The simulator's stop requests on Windows: the console's control handler (run by Windows
// on a thread of its own) sets an event the main thread waits on.
#include <windows.h>

#include <atomic>

#include "SimPlatform.h"

namespace {
HANDLE g_hStop = nullptr;
std::atomic<const char*> g_pszStopName{"Ctrl-C"};

BOOL WINAPI OnConsoleControl(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
            g_pszStopName = "Ctrl-C";
            break;
        case CTRL_BREAK_EVENT:
            g_pszStopName = "Ctrl-Break";
            break;
        case CTRL_CLOSE_EVENT:
            g_pszStopName = "console closed";
            break;
        default:
            return FALSE;
    }
    SetEvent(g_hStop);
    return TRUE;
}
}  // namespace

void PrepareStopRequests() {
    g_hStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

const char* WaitForStopRequest() {
    WaitForSingleObject(g_hStop, INFINITE);
    return g_pszStopName.load();
}

int SimHasPty() {
    return 0;
}

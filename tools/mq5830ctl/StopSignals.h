// Monitor ends cleanly when it is asked to stop: Ctrl-C or SIGTERM on Linux, Ctrl-C,
// Ctrl-Break or the console closing on Windows. The request reaches the session through
// CCtlSession::RequestStop, from a thread of the system's or of our own, never from a
// signal handler. Made before the link's worker starts (the worker inherits a blocked
// signal mask on Linux).
#pragma once

#include <memory>

class CCtlSession;

class CStopSignals {
public:
    explicit CStopSignals(CCtlSession& session);
    ~CStopSignals();
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

private:
    struct Watch;
    std::unique_ptr<Watch> m_pWatch;
};

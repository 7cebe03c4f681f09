// One run of the tool on one link, through the same connection the panel's window uses:
// the connection opens the link and runs the connection sequence; the tool waits for its
// verdict and the device's first report, and acts on what the connection tells it and the
// frame tap sees.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "CtlEvents.h"
#include "CtlOptions.h"
#include "FrameWatch.h"
#include "links/Connection.h"
#include "MonitorPrinter.h"

// The tool's own end of a step: a stop signal arrived. Whatever step is waiting ends with
// CTL_RUN_STOPPED, which is no failure: the caller exits with success.
constexpr int CTL_RUN_STOPPED = -1;

struct CtlDeviceState {
    int nRouting = 0;  // 0 = A->C, 1 = B->C
    int nRole = 1;     // non-zero = host
    std::string strVersionTag;
};

class CCtlSession {
public:
    explicit CCtlSession(const CtlOptions& options);
    ~CCtlSession();
    CCtlSession(const CCtlSession&) = delete;
    CCtlSession& operator=(const CCtlSession&) = delete;

    // Each returns an exit status (CTL_EXIT_...) and has printed any failure.
    int Open();
    int Handshake(CtlDeviceState& state);
    int Switch(int routing, const CtlDeviceState& before, bool& bChanged);
    int MonitorUntil(std::chrono::steady_clock::time_point end);
    void Close();
    // From any thread (the signal watcher): ends the step that is waiting.
    void RequestStop() { m_events.PushStop(); }

    // Monitor: print every frame as it is taken.
    void SetPrintFrames(bool bPrint) { m_bPrintFrames = bPrint; }
    std::chrono::steady_clock::time_point StartTime() const { return m_tStart; }

private:
    std::optional<CtlEvent> Next(std::chrono::steady_clock::time_point deadline);
    int Fail(int exitCode, const std::string& text, const std::string& advice = {});
    int OnVerdict(HandshakeVerdict verdict);
    int OnCommonEvent(const CtlEvent& event);
    std::chrono::steady_clock::time_point Deadline() const;
    bool IsOurs(const CtlFrame& frame) const;

    int OpenFailure();
    std::string NoAnswerAdvice() const;

    CtlOptions m_options;
    CCtlEvents m_events;
    CFrameWatch m_watch{m_events};
    CConnection m_session{&m_events};  // after m_events, which it tells
    ConnectionSnapshot m_snapshot;  // the last one the connection's news handed over
    bool m_bPrintFrames = false;
    CMonitorPrinter m_printer{m_options.bJson, m_options.bEventsOnly, m_options.nMonitorCount};
    bool m_bDeviceSpoke = false;  // a frame from the device has been taken
    std::chrono::steady_clock::time_point m_tStart;
};

// RoutingText ("A->C" or "B->C") is the device profile's (protocol/DeviceProfile.h).

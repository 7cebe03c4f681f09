#include "CtlSession.h"

#include <cstdio>

#include "CtlOutput.h"
#include "CtlTexts.h"
#include "app/AppTexts.h"
#include "links/AccessAdvice.h"
#include "protocol/DeviceText.h"
#include "platform/HidDevice.h"
#include "platform/SerialDevice.h"
#include "protocol/VersionBlock.h"

namespace {

std::string Chomp(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string Formatted(const char* pattern, int milliseconds) {
    char buf[256];
    std::snprintf(buf, sizeof buf, pattern, SecondsText(milliseconds).c_str());
    return buf;
}

// The panel's English version messages, with the texts the verdict came with.
std::string VersionMessage(const ConnectionSnapshot& snapshot, HandshakeVerdict verdict) {
    // The software tag ends with the device's own byte: shown escaped.
    return VersionMessageText(verdict, 1, snapshot.strDevVerTag, DeviceTextPrintable(snapshot.strSwVerTag));
}

}  // namespace

// The tap is set before any link is open, so that the first frames reach it too.
CCtlSession::CCtlSession(const CtlOptions& options) : m_options(options) { m_session.SetFrameTap(&m_watch); }

CCtlSession::~CCtlSession() { Close(); }

std::chrono::steady_clock::time_point CCtlSession::Deadline() const {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.nTimeoutMs);
}

int CCtlSession::Fail(int exitCode, const std::string& text, const std::string& advice) {
    // Read before Close: the reason belongs to the link that failed.
    const std::string reason = m_session.LastFailure();
    Close();
    // The serial link reports a failed configuration step in a box of its own: show it
    // before the verdict.
    while (auto e = m_events.Take(std::chrono::steady_clock::now())) {
        // A deadline of now empties the queue without waiting. Only boxes are shown; frames and
        // other events still queued are dropped, since the run is over.
        if (e->kind == CtlEvent::Kind::Box)
            std::fprintf(stderr, "mq5830ctl: %s\n", Chomp(e->strText).c_str());
    }
    if (m_options.bVerbose && !reason.empty())
        std::fprintf(stderr, "mq5830ctl: reason: %s\n", reason.c_str());
    return PrintFailure(exitCode, Chomp(text), advice, m_options.bJson);
}

int CCtlSession::OpenFailure() {
    const std::string error = m_session.LastOpenError();
    switch (m_options.link) {
    case LinkKind::Tcp:
        return Fail(CTL_EXIT_OPEN, TEXT_OPEN_WIFI,
                    "Nothing answers at " + m_options.strHost + ":" + std::to_string(m_options.nTcpPort) + ".");
    case LinkKind::Serial: {
        const std::string path = SerialPortPath(m_options.strSerialPort);
        std::string advice = "Cannot open " + path + (error.empty() ? "" : ": " + error) + ".";
        const std::string access = SerialOpenAdvice(path, m_session.LastOpenErrno(), true);
        if (!access.empty())
            advice += "\n" + access;
        return Fail(CTL_EXIT_OPEN, TEXT_OPEN_COM, advice);
    }
    case LinkKind::Usb: {
        if (error.empty() && !(m_options.strUsbPath.empty() && m_options.strUsbSerialNumber.empty())) {
            const std::string chosen = m_options.strUsbPath.empty()
                                           ? "with serial number " + m_options.strUsbSerialNumber
                                           : "at " + m_options.strUsbPath;
            return Fail(CTL_EXIT_OPEN, TEXT_OPEN_USB,
                        "No switcher " + chosen + " is plugged in (mq5830ctl list-ports shows them).");
        }
        const std::string advice = UsbOpenAdvice(HidBackend(), error, true);
        return Fail(CTL_EXIT_OPEN, TEXT_OPEN_USB, advice.empty() ? error : advice);
    }
    default:  // a kind without words of its own: the system's
        break;
    }
    return Fail(CTL_EXIT_OPEN, error);
}

int CCtlSession::Open() {
    // The target as the kind reads it: the address resolved (ResolveTcpHost), the port as given.
    const LinkKindRow& row = RowOf(m_options.link);
    std::string text, error;
    if (m_options.link == LinkKind::Tcp)
        text = (m_options.strHost.find(':') != std::string::npos ? "[" + m_options.strHost + "]" : m_options.strHost) +
               ":" + std::to_string(m_options.nTcpPort);
    else if (m_options.link == LinkKind::Serial)
        text = m_options.strSerialPort;
    LinkTarget target;
    if (!row.readTarget(text, target, error))
        return Fail(CTL_EXIT_OPEN, error);
    if (m_options.link == LinkKind::Usb) {
        // --usb=DEVICE: the switcher at that hidraw path, or with that serial number.
        target.strUsbPath = m_options.strUsbPath;
        target.strUsbSerialNumber = m_options.strUsbSerialNumber;
    }
    const int linkType = row.nLinkType;
    if (!m_session.Open(linkType, target))
        return OpenFailure();
    m_tStart = std::chrono::steady_clock::now();
    if (!m_session.Start())
        return Fail(CTL_EXIT_FAILED, "The link's worker cannot be started.");
    return CTL_EXIT_OK;
}

void CCtlSession::Close() { m_session.Close(); }

bool CCtlSession::IsOurs(const CtlFrame& frame) const {
    return frame.IsValid() && frame.nLink == static_cast<uint8_t>(m_session.LinkType());
}

std::optional<CtlEvent> CCtlSession::Next(std::chrono::steady_clock::time_point deadline) {
    auto e = m_events.Take(deadline);
    if (!e)
        return e;
    if (e->bSnapshot)
        m_snapshot = e->snapshot;
    if (e->kind == CtlEvent::Kind::Box) {
        std::fprintf(stderr, "mq5830ctl: %s\n", Chomp(e->strText).c_str());
    } else if (e->kind == CtlEvent::Kind::Frame) {
        m_bDeviceSpoke = m_bDeviceSpoke || !e->frame.bFromPc;
        if (m_bPrintFrames) {
            m_printer.OnFrame(e->frame, std::chrono::duration<double>(std::chrono::steady_clock::now() - m_tStart).count());
            // A reader that has gone (or a full disk) ends the run as a stop does: the link
            // closes at once, and the failed write is reported as the tool ends.
            if (!OutputFailure().empty())
                e->kind = CtlEvent::Kind::Stop;
        }
    }
    return e;
}

// What every phase does with what the connection tells; CTL_EXIT_OK to carry on.
int CCtlSession::OnCommonEvent(const CtlEvent& event) {
    if (event.kind == CtlEvent::Kind::Stop) {
        Close();
        return CTL_RUN_STOPPED;
    }
    if (event.kind == CtlEvent::Kind::LinkLost) {
        // A link that gave up because the device stayed silent is still a device that does
        // not answer; "lost" is for a link that broke.
        if (event.eFailure == LinkFailure::NoAnswer)
            return Fail(CTL_EXIT_NO_ANSWER, TEXT_NO_ANSWER_LINK, NoAnswerAdvice());
        return Fail(CTL_EXIT_LINK_LOST, TEXT_LINK_LOST);
    }
    if (event.kind == CtlEvent::Kind::Handshake)
        return OnVerdict(event.verdict);
    return CTL_EXIT_OK;
}

int CCtlSession::OnVerdict(HandshakeVerdict verdict) {
    switch (verdict) {
    case HandshakeVerdict::Accepted:
        return CTL_EXIT_OK;
    case HandshakeVerdict::TagMissing:
        return Fail(CTL_EXIT_TAG_MISSING, VersionMessage(m_snapshot, verdict));
    case HandshakeVerdict::VersionTooLow:
    case HandshakeVerdict::VersionTooHigh:
        return Fail(CTL_EXIT_VERSION, VersionMessage(m_snapshot, verdict));
    case HandshakeVerdict::SlaveUnit:
    case HandshakeVerdict::SlaveState:
        return Fail(CTL_EXIT_SLAVE, TEXT_SLAVE);
    }
    return CTL_EXIT_FAILED;
}

// The connection runs the sequence; the status is the device's first report after it.
int CCtlSession::Handshake(CtlDeviceState& state) {
    const auto deadline = Deadline();
    bool bVersionAccepted = false;
    for (;;) {
        auto e = Next(deadline);
        if (!e)
            return Fail(CTL_EXIT_NO_ANSWER, Formatted(TEXT_NO_ANSWER, m_options.nTimeoutMs), NoAnswerAdvice());
        if (const int rc = OnCommonEvent(*e); rc != CTL_EXIT_OK)
            return rc;
        if (e->kind == CtlEvent::Kind::Handshake)
            bVersionAccepted = true;
        // The connection's state as its last news handed it over (Next keeps it).
        if (bVersionAccepted && m_snapshot.bStateKnown) {
            state.nRouting = m_snapshot.nRouting ? ROUTING_B : ROUTING_A;
            state.nRole = m_snapshot.nRole;
            state.strVersionTag = m_snapshot.strVersionTag;  // as the device sent it
            return CTL_EXIT_OK;
        }
    }
}

int CCtlSession::Switch(int routing, const CtlDeviceState& before, bool& bChanged) {
    bChanged = false;
    if (before.nRouting == routing)
        return CTL_EXIT_OK;  // nothing to write: the device holds that routing already

    // As the switch button.
    m_session.RequestSwitch(routing);

    const auto deadline = Deadline();
    bool bWriteSeen = false;
    for (;;) {
        auto e = Next(deadline);
        if (!e)
            return Fail(CTL_EXIT_NO_ANSWER, Formatted(TEXT_NO_ACK, m_options.nTimeoutMs));
        if (const int rc = OnCommonEvent(*e); rc != CTL_EXIT_OK)
            return rc;
        if (e->kind != CtlEvent::Kind::Frame || !IsOurs(e->frame))
            continue;
        const CtlFrame& f = e->frame;
        if (f.bFromPc) {
            bWriteSeen = f.nCmd == CMD_WRITE && !f.data.empty() && f.data[STATE_ROUTING] == routing;
        } else if (bWriteSeen && f.nCmd == RSP_ACK) {
            bChanged = true;
            return CTL_EXIT_OK;
        }
    }
}

int CCtlSession::MonitorUntil(std::chrono::steady_clock::time_point end) {
    const int count = m_options.nMonitorCount;
    for (;;) {
        if (count != CTL_MONITOR_NO_COUNT && m_printer.EventCount() >= count)
            return CTL_EXIT_OK;
        auto e = Next(end);
        if (!e && count != CTL_MONITOR_NO_COUNT) {
            char text[128];
            std::snprintf(text, sizeof text, TEXT_TOO_FEW_EVENTS, m_printer.EventCount(), count,
                          SecondsText(m_options.nMonitorMs).c_str());
            return Fail(CTL_EXIT_NO_ANSWER, text);
        }
        if (!e)
            return CTL_EXIT_OK;
        if (const int rc = OnCommonEvent(*e); rc != CTL_EXIT_OK)
            return rc;
    }
}

// A device that never said a word over a network link may be one that serves someone
// else: the module (and the simulator) takes one client at a time.
std::string CCtlSession::NoAnswerAdvice() const {
    return m_options.link == LinkKind::Tcp && !m_bDeviceSpoke ? TEXT_LINK_HELD : "";
}

#include "CtlSession.h"

#include <cstdio>

#include "CtlOutput.h"
#include "CtlTexts.h"
#include "SerialTap.h"
#include "TcpTap.h"
#include "UsbTap.h"
#include "links/AccessAdvice.h"
#include "links/NetPort.h"
#include "links/SerialPort.h"
#include "links/UsbPort.h"
#include "platform/HidDevice.h"
#include "platform/LinkTiming.h"
#include "platform/SharedValue.h"
#include "protocol/Handshake.h"
#include "protocol/Messages.h"
#include "protocol/ProtocolState.h"
#include "protocol/SendData.h"

namespace {

// The serial link as the window opens it: 9600 8N1, received-character, event-character
// and clear-to-send events, a 512-byte write buffer.
constexpr int CTL_SERIAL_BAUD = 9600;
constexpr unsigned int CTL_SERIAL_EVENTS = 0x000B;
constexpr int CTL_SERIAL_SEND_BUFFER = 512;

std::string Chomp(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string Formatted(const char* pattern, int value) {
    char buf[256];
    std::snprintf(buf, sizeof buf, pattern, value);
    return buf;
}

// The panel's English version messages.
std::string VersionMessage(int code) {
    std::lock_guard<CCriticalSection> lock(g_csMainLock);
    if (code == VERSION_TAG_MISSING)
        return TEXT_TAG_MISSING_BEFORE + g_strDevVerTag + TEXT_TAG_MISSING_AFTER;
    if (code == VERSION_TOO_LOW)
        return "If device version is lower than the software version, only the device at version, " +
               g_strDevVerTag + ".00" + " to " + g_strDevVerTag + ".99" +
               ", can be connected with this software.\n";
    return "If software version is lower than the device version, only the software at version, " +
           g_strSwVerTag + ".00" + " to " + g_strSwVerTag + ".99" + ", can be connected with this device.\n";
}

}  // namespace

const char* RoutingText(int routing) { return routing ? "B->C" : "A->C"; }

CCtlSession::CCtlSession(const CtlOptions& options) : m_options(options) {
    g_pMainDlg = &m_events;
}

CCtlSession::~CCtlSession() {
    Close();
    if (g_pMainDlg == &m_events)
        g_pMainDlg = nullptr;
}

std::chrono::steady_clock::time_point CCtlSession::Deadline() const {
    return std::chrono::steady_clock::now() + std::chrono::seconds(m_options.nTimeoutS);
}

int CCtlSession::Fail(int exitCode, const std::string& text, const std::string& advice) {
    Close();
    // The serial link reports a failed configuration step in a box of its own: show it
    // before the verdict.
    while (auto e = m_events.Take(std::chrono::steady_clock::now())) {
        if (e->kind == CtlEvent::Kind::Box)
            std::fprintf(stderr, "mq5830ctl: %s\n", Chomp(e->strText).c_str());
    }
    return PrintFailure(exitCode, Chomp(text), advice, m_options.bJson);
}

int CCtlSession::Open() {
    g_bSwitchPending = 0;
    switch (m_options.link) {
    case CtlLink::Tcp: {
        m_pTcpTap = std::make_unique<CTcpTap>(m_events);
        if (!m_pTcpTap->Open(m_options.nAddress, static_cast<uint16_t>(m_options.nTcpPort),
                             Timing().nNetConnectTimeout))
            return Fail(CTL_EXIT_OPEN, TEXT_OPEN_WIFI,
                        "Nothing answers at " + m_options.strHost + ":" + std::to_string(m_options.nTcpPort) + ".");
        g_strIpAddress = "127.0.0.1";
        g_nNetPort = m_pTcpTap->ListenPort();
        g_nLinkType = LINK_WIFI;
        m_pNet = std::make_unique<CNetPort>();
        if (!m_pNet->Open()) {
            g_nLinkType = LINK_NONE;
            return Fail(CTL_EXIT_OPEN, TEXT_OPEN_WIFI);
        }
        break;
    }
    case CtlLink::Serial: {
        const std::string path = SerialDevicePath(m_options.strSerialPort);
        m_pSerialTap = std::make_unique<CSerialTap>(m_events);
        if (!m_pSerialTap->Open(path))
            return Fail(CTL_EXIT_OPEN, TEXT_OPEN_COM,
                        m_pSerialTap->LastError() + "\n" + SerialOpenAdvice(path, m_pSerialTap->LastErrno(), true));
        m_pSerialTap->Start();
        g_nLinkType = LINK_COM;
        m_pSerial = std::make_unique<CSerialPort>();
        if (!m_pSerial->Open(nullptr, m_pSerialTap->LinkPath().c_str(), CTL_SERIAL_BAUD, 'N', 8, 1,
                             CTL_SERIAL_EVENTS, CTL_SERIAL_SEND_BUFFER)) {
            g_nLinkType = LINK_NONE;
            return Fail(CTL_EXIT_OPEN, TEXT_OPEN_COM);
        }
        break;
    }
    case CtlLink::Usb: {
        m_pPreviousHid = &HidBackend();
        m_pUsbTap = std::make_unique<CUsbTap>(*m_pPreviousHid, m_events);
        SetHidBackend(m_pUsbTap.get());
        g_nLinkType = LINK_USB;
        m_pUsb = std::make_unique<CUsbPort>();
        if (!m_pUsb->Open()) {
            g_nLinkType = LINK_NONE;
            const std::string error = m_pUsb->LastOpenError();
            const std::string advice = UsbOpenAdvice(*m_pPreviousHid, error, true);
            return Fail(CTL_EXIT_OPEN, TEXT_OPEN_USB, advice.empty() ? error : advice);
        }
        break;
    }
    }
    m_bOpen = true;

    // As the window: the queue is emptied before the worker exists, then the version
    // query is queued and the worker started on it.
    m_command.ClearQueue();
    {
        std::lock_guard<CCriticalSection> lock(g_csMainLock);
        QueueVersionQuery(m_command);
    }
    m_tStart = std::chrono::steady_clock::now();
    if (m_pSerial)
        m_pSerial->Start();
    if (m_pUsb)
        m_pUsb->Start();
    if (m_pNet)
        m_pNet->Start();
    return CTL_EXIT_OK;
}

void CCtlSession::Close() {
    if (m_bOpen) {
        // The port's Close waits for its worker; only then is the queue ours again.
        if (m_pSerial)
            m_pSerial->Close();
        if (m_pUsb)
            m_pUsb->Close();
        if (m_pNet)
            m_pNet->Close();
        m_command.ClearQueue();
        g_nLinkType = LINK_NONE;
        g_byStateDesired[1] = 1;
        m_bOpen = false;
    }
    if (m_pTcpTap)
        m_pTcpTap->Stop();
    if (m_pSerialTap)
        m_pSerialTap->Stop();
    if (m_pUsbTap) {
        SetHidBackend(m_pPreviousHid);
        m_pUsbTap.reset();
    }
}

bool CCtlSession::IsOurs(const CtlFrame& frame) const {
    return frame.IsValid() && frame.nLink == static_cast<uint8_t>(g_nLinkType);
}

std::optional<CtlEvent> CCtlSession::Next(std::chrono::steady_clock::time_point deadline) {
    auto e = m_events.Take(deadline);
    if (!e)
        return e;
    if (e->kind == CtlEvent::Kind::Box) {
        std::fprintf(stderr, "mq5830ctl: %s\n", Chomp(e->strText).c_str());
    } else if (e->kind == CtlEvent::Kind::Frame && m_bPrintFrames) {
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_tStart).count();
        if (m_options.bJson)
            std::printf("{\"t\":%.3f,%s\n", t, FrameJson(e->frame).c_str() + 1);
        else
            std::printf("%8.3f %s\n", t, DescribeFrame(e->frame).c_str());
        std::fflush(stdout);
    }
    return e;
}

// What every phase does with a posted message; CTL_EXIT_OK to carry on.
int CCtlSession::OnCommonMessage(const PostedMessage& message) {
    if (message.nMessage == WM_LINK_CLOSED)
        return Fail(CTL_EXIT_LINK_LOST, TEXT_LINK_LOST);
    if (message.nMessage == WM_DEVICE_STATE) {
        unsigned char role;
        {
            std::lock_guard<CCriticalSection> lock(g_csMainLock);
            role = g_byStateDesired[1];
        }
        if (role == 0)
            return Fail(CTL_EXIT_SLAVE, TEXT_SLAVE);
    }
    return CTL_EXIT_OK;
}

int CCtlSession::OnVersionResult(int code, CtlDeviceState& state) {
    if (code == VERSION_TAG_MISSING)
        return Fail(CTL_EXIT_TAG_MISSING, VersionMessage(code));
    if (code != VERSION_OK)
        return Fail(CTL_EXIT_VERSION, VersionMessage(code));

    bool bHost;
    {
        std::lock_guard<CCriticalSection> lock(g_csMainLock);
        bHost = g_byDevVersion[14] != 0;
        state.strVersionTag = LeftTrimmed(reinterpret_cast<const char*>(g_byDevVersion), 9);
        if (bHost) {
            BeginStatePolling(m_command);
        }
    }
    if (!bHost)
        return Fail(CTL_EXIT_SLAVE, TEXT_SLAVE);
    return CTL_EXIT_OK;
}

int CCtlSession::Handshake(CtlDeviceState& state) {
    const auto deadline = Deadline();
    bool bVersionAccepted = false;
    for (;;) {
        auto e = Next(deadline);
        if (!e)
            return Fail(CTL_EXIT_NO_ANSWER, Formatted(TEXT_NO_ANSWER, m_options.nTimeoutS));
        if (e->kind == CtlEvent::Kind::Message) {
            if (e->message.nMessage == WM_VERSION_RESULT) {
                const int rc = OnVersionResult(static_cast<int>(e->message.wParam), state);
                if (rc != CTL_EXIT_OK)
                    return rc;
                bVersionAccepted = true;
                continue;
            }
            if (const int rc = OnCommonMessage(e->message); rc != CTL_EXIT_OK)
                return rc;
            continue;
        }
        // The first state report after the accepted version answers the status.
        const CtlFrame& f = e->frame;
        if (e->kind == CtlEvent::Kind::Frame && bVersionAccepted && !f.bFromPc && IsOurs(f) &&
            f.nCmd == RSP_BLOCK && f.nBlock == BLOCK_STATE && f.data.size() >= 2) {
            state.nRouting = f.data[0] ? 1 : 0;
            state.nRole = f.data[1];
            if (state.nRole == 0)
                return Fail(CTL_EXIT_SLAVE, TEXT_SLAVE);
            return CTL_EXIT_OK;
        }
    }
}

int CCtlSession::Switch(int routing, const CtlDeviceState& before, bool& bChanged) {
    bChanged = false;
    if (before.nRouting == routing)
        return CTL_EXIT_OK;  // nothing to write: the device holds that routing already

    // As the switch button: one store each, without the lock.
    StoreShared(g_byStateDesired[0], routing);
    StoreShared(g_bSwitchPending, 1);

    const auto deadline = Deadline();
    bool bWriteSeen = false;
    for (;;) {
        auto e = Next(deadline);
        if (!e)
            return Fail(CTL_EXIT_NO_ANSWER, Formatted(TEXT_NO_ACK, m_options.nTimeoutS));
        if (e->kind == CtlEvent::Kind::Message) {
            if (const int rc = OnCommonMessage(e->message); rc != CTL_EXIT_OK)
                return rc;
            continue;
        }
        if (e->kind != CtlEvent::Kind::Frame || !IsOurs(e->frame))
            continue;
        const CtlFrame& f = e->frame;
        if (f.bFromPc) {
            bWriteSeen = f.nCmd == CMD_WRITE && !f.data.empty() && f.data[0] == routing;
        } else if (bWriteSeen && f.nCmd == RSP_ACK) {
            bChanged = true;
            return CTL_EXIT_OK;
        }
    }
}

int CCtlSession::MonitorUntil(std::chrono::steady_clock::time_point end) {
    for (;;) {
        auto e = Next(end);
        if (!e)
            return CTL_EXIT_OK;
        if (e->kind == CtlEvent::Kind::Message) {
            if (const int rc = OnCommonMessage(e->message); rc != CTL_EXIT_OK)
                return rc;
        }
    }
}

#include "links/Connection.h"

#include <mutex>

#include "links/NetPort.h"
#include "links/SerialPort.h"
#include "links/UsbPort.h"
#include "platform/SharedValue.h"
#include "protocol/LinkBuffer.h"

namespace {

// Which transport serves which link type. LINK_COM and LINK_RS485 share the serial port
// and its buffers; LINK_WIFI and LINK_NETWORK the network link.
struct LinkRow {
    int nLinkType;
    CLinkPort& (*transport)(CConnection& session);
};

CLinkPort& SerialOf(CConnection& session) { return session.Serial(); }
CLinkPort& UsbOf(CConnection& session) { return session.Usb(); }
CLinkPort& NetOf(CConnection& session) { return session.Net(); }

constexpr LinkRow LINK_TABLE[] = {
    {LINK_COM, SerialOf}, {LINK_RS485, SerialOf}, {LINK_USB, UsbOf},
    {LINK_WIFI, NetOf},   {LINK_NETWORK, NetOf},
};

const LinkRow* RowOf(int linkType) {
    for (const LinkRow& row : LINK_TABLE)
        if (row.nLinkType == linkType) return &row;
    return nullptr;
}

}  // namespace

CConnection::CConnection(CConnectionObserver* observer) { m_command.SetObserver(observer); }

CConnection::~CConnection() {
    // Whoever goes does not wait for a connect to give up by itself.
    CancelOpen();
    FinishOpen();
    FinishClose();
    Close();
}

CLinkPort* CConnection::PortFor(int linkType) {
    const LinkRow* row = RowOf(linkType);
    return row ? &row->transport(*this) : nullptr;
}

// Each transport is made when it is first needed, so a connection that uses one link makes
// only that one.
CSerialPort& CConnection::Serial() {
    if (!m_pSerial) m_pSerial = std::make_unique<CSerialPort>(m_command);
    return *m_pSerial;
}

CUsbPort& CConnection::Usb() {
    if (!m_pUsb) m_pUsb = std::make_unique<CUsbPort>(m_command);
    return *m_pUsb;
}

CNetPort& CConnection::Net() {
    if (!m_pNet) m_pNet = std::make_unique<CNetPort>(m_command);
    return *m_pNet;
}

void CConnection::SetFrameTap(CFrameTap* pTap) {
    m_pTap = pTap;
    for (CLinkPort* port : {static_cast<CLinkPort*>(m_pSerial.get()), static_cast<CLinkPort*>(m_pUsb.get()),
                            static_cast<CLinkPort*>(m_pNet.get())})
        if (port) port->SetFrameTap(pTap);
}

CLinkPort* CConnection::PrepareOpen(int linkType) {
    FinishClose();
    if (m_pOpen) Close();
    m_strLastOpenError.clear();
    m_nLastOpenErrno = 0;
    CLinkPort* port = PortFor(linkType);
    if (!port) {
        m_command.m_nLinkType = LINK_NONE;
        return nullptr;
    }
    m_command.m_nLinkType = linkType;
    // A click made before the connect gives way to the device's routing.
    StoreShared(m_command.m_bSwitchPending, 0);
    m_pLast = port;
    port->SetFrameTap(m_pTap);
    port->PrepareOpen();
    return port;
}

int CConnection::CompleteOpen(CLinkPort* port, int linkType, int opened) {
    if (!opened) {
        m_strLastOpenError = port->LastOpenError();
        if (port == m_pSerial.get()) m_nLastOpenErrno = m_pSerial->LastOpenErrno();
        m_command.m_nLinkType = LINK_NONE;
        return 0;
    }
    m_pOpen = port;
    m_nLinkType = linkType;
    // No worker runs yet: the queue may be emptied without the lock.
    m_command.ClearQueue();
    return 1;
}

int CConnection::Open(int linkType, const LinkTarget& target) {
    if (m_bOpening) return 0;
    CLinkPort* port = PrepareOpen(linkType);
    if (!port) return 0;
    return CompleteOpen(port, linkType, port->OpenTarget(target));
}

void CConnection::RunInBackground(std::function<void()> step, std::function<void()> onDone) {
    auto run = [step = std::move(step), onDone = std::move(onDone)] {
        step();
        if (onDone) onDone();
        return 0;
    };
    // Without a thread of its own the step runs here: the caller waits, but it still ends.
    if (!m_background.Start(run)) run();
}

int CConnection::BeginOpen(int linkType, const LinkTarget& target, std::function<void()> onOpened) {
    if (m_bOpening || m_bClosing || m_pOpen) return 0;
    CLinkPort* port = PrepareOpen(linkType);
    if (!port) return 0;
    m_bOpening = true;
    m_pOpening = port;
    m_nOpeningType = linkType;
    m_nOpened = 0;
    RunInBackground([this, port, target] { m_nOpened = port->OpenTarget(target); }, std::move(onOpened));
    return 1;
}

void CConnection::CancelOpen() {
    if (m_bOpening && m_pOpening) m_pOpening->CancelOpen();
}

int CConnection::FinishOpen() {
    if (!m_bOpening) return 0;
    m_background.Join();  // m_nOpened is ours again
    m_bOpening = false;
    return CompleteOpen(m_pOpening, m_nOpeningType, m_nOpened);
}

void CConnection::QueueVersionQuery() { m_command.QueueVersionQuery(); }

int CConnection::Start() { return m_pOpen ? m_pOpen->Start() : 0; }

int CConnection::Connect(int linkType, const LinkTarget& target) {
    if (!Open(linkType, target)) return 0;
    {
        std::lock_guard<CCriticalSection> lock(m_command.m_csMainLock);
        QueueVersionQuery();
    }
    if (Start()) return 1;
    Close();
    return 0;
}

void CConnection::ResetAfterClose() {
    // The worker has ended: the queue is ours again.
    m_command.ClearQueue();
    m_command.m_nLinkType = LINK_NONE;
    m_nLinkType = LINK_NONE;
    StoreShared(m_command.m_byStateDesired[STATE_ROLE], 1);
    m_pOpen = nullptr;
}

int CConnection::Close() {
    if (m_bClosing) return FinishClose();
    if (!m_pOpen) return 0;
    m_pOpen->Close();
    ResetAfterClose();
    return 1;
}

int CConnection::BeginClose(std::function<void()> onClosed) {
    if (!m_pOpen || m_bClosing || m_bOpening) return 0;
    m_bClosing = true;
    CLinkPort* port = m_pOpen;
    RunInBackground([port] { port->Close(); }, std::move(onClosed));
    return 1;
}

int CConnection::FinishClose() {
    if (!m_bClosing) return 0;
    m_background.Join();
    ResetAfterClose();
    m_bClosing = false;
    return 1;
}

std::string CConnection::LastFailure() const { return m_pLast ? m_pLast->LastFailure() : std::string(); }

ConnectionSnapshot CConnection::Snapshot() const {
    ConnectionSnapshot snapshot;
    std::lock_guard<CCriticalSection> lock(m_command.m_csMainLock);
    snapshot.nLinkType = m_command.m_nLinkType;
    snapshot.bStateKnown = m_command.m_bDeviceStateKnown;
    snapshot.nRouting = LoadShared(const_cast<unsigned char&>(m_command.m_byStateDesired[STATE_ROUTING]));
    snapshot.nRole = LoadShared(const_cast<unsigned char&>(m_command.m_byStateDesired[STATE_ROLE]));
    snapshot.bSwitchPending = LoadShared(const_cast<int&>(m_command.m_bSwitchPending));
    // The tag's bytes as they came, up to the first zero: a user that shows or publishes
    // them escapes what is not printable.
    const unsigned char* tag = m_command.m_byDevVersion;
    int n = 0;
    while (n < VER_TAG_LEN && tag[n] != 0) ++n;
    snapshot.strVersionTag.assign(reinterpret_cast<const char*>(tag), static_cast<size_t>(n));
    return snapshot;
}

#include "links/Connection.h"

#include <exception>
#include <mutex>

#include "links/LinkKinds.h"
#include "platform/SharedValue.h"
#include "protocol/LinkBuffer.h"

CConnection::CConnection(CConnectionObserver* observer, LinkPortMaker portMaker)
    : m_portMaker(std::move(portMaker)), m_ports(LinkKindTable().size()) {
    m_command.SetObserver(observer);
}

CConnection::~CConnection() {
    // Whoever goes does not wait for a connect to give up by itself.
    CancelOpen();
    FinishOpen();
    FinishClose();
    Close();
}

// Each transport is made from its kind's row when it is first needed, so a connection that
// uses one link makes only that one.
CLinkPort* CConnection::PortFor(int linkType) {
    const LinkKindRow* row = LinkKindOfType(linkType);
    if (!row) return nullptr;
    std::unique_ptr<CLinkPort>& port = m_ports[static_cast<size_t>(row - LinkKindTable().data())];
    if (!port) {
        // A transport holds events (descriptors) and a thread of its own: a process out of
        // them cannot make it now, which is an open that failed, said as such; a later open
        // tries again.
        try {
            if (m_portMaker) port = m_portMaker(*row, m_command);
            if (!port) port = row->makePort(m_command);
        } catch (const std::exception& e) {
            m_strLastOpenError = std::string("cannot get the link's resources: ") + e.what();
            return nullptr;
        }
    }
    return port.get();
}

void CConnection::SetFrameTap(CFrameTap* pTap) {
    m_pTap = pTap;
    for (const auto& port : m_ports)
        if (port) port->SetFrameTap(pTap);
}

CLinkPort* CConnection::PrepareOpen(int linkType) {
    FinishClose();
    if (m_pOpen) Close();
    m_strLastOpenError.clear();
    m_nLastOpenErrno = 0;
    CLinkPort* port = PortFor(linkType);  // its failure says why in m_strLastOpenError
    if (!port) {
        m_command.m_nLinkType = LINK_NONE;
        return nullptr;
    }
    m_command.m_nLinkType = linkType;
    // A click made before the connect gives way to the device's routing.
    StoreShared(m_command.m_bSwitchPending, 0);
    port->SetFrameTap(m_pTap);
    port->PrepareOpen();
    return port;
}

int CConnection::CompleteOpen(CLinkPort* port, int linkType, int opened) {
    if (!opened) {
        m_strLastOpenError = port->LastOpenError();
        m_nLastOpenErrno = port->LastOpenErrno();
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

int CConnection::Start() {
    if (!m_pOpen) return 0;
    {
        std::lock_guard<CCriticalSection> lock(m_command.m_csMainLock);
        m_command.QueueVersionQuery();
    }
    return m_pOpen->Start();
}

int CConnection::Connect(int linkType, const LinkTarget& target) {
    if (!Open(linkType, target)) return 0;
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

void CConnection::OnDeviceRemoved(const std::string& devicePath) {
    // Only a transport that was ever made can hold the device.
    for (const auto& port : m_ports)
        if (port) port->OnDeviceRemoved(devicePath);
}

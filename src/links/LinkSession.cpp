/*
 * Opens, starts and closes one transport at a time and keeps the protocol's globals in step with
 * it. An open runs PrepareOpen, the transport's OpenTarget and CompleteOpen; a close runs the
 * transport's Close and ResetAfterClose. The two-part forms run only the transport's own call on
 * m_background and leave the rest to the caller's thread, which joins first. m_pOpen marks an open
 * link, m_bOpening and m_bClosing a half-finished change.
 */
#include "links/LinkSession.h"

#include <mutex>

#include "links/NetPort.h"
#include "links/SerialPort.h"
#include "links/UsbPort.h"
#include "platform/SharedValue.h"
#include "protocol/Command.h"
#include "protocol/Handshake.h"
#include "protocol/LinkBuffer.h"
#include "protocol/ProtocolState.h"

namespace {

// Which transport serves which link type. LINK_COM and LINK_RS485 share the serial port
// and its buffers; LINK_WIFI and LINK_NETWORK the network link.
struct LinkRow {
    int nLinkType;
    // A function, not a pointer to a transport, so the table can be constant and finding a row
    // creates nothing.
    CLinkPort& (*transport)(CLinkSession& session);
};

CLinkPort& SerialOf(CLinkSession& session) { return session.Serial(); }
CLinkPort& UsbOf(CLinkSession& session) { return session.Usb(); }
CLinkPort& NetOf(CLinkSession& session) { return session.Net(); }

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

CLinkSession::CLinkSession(CCommand& command) : m_command(command) {}

CLinkSession::~CLinkSession() {
    // The order matters: finishing an open may leave a link open, and finishing a close clears it.
    // The last call closes a link that neither has dealt with.
    FinishOpen();
    FinishClose();
    Close();
}

CLinkPort* CLinkSession::PortFor(int linkType) {
    const LinkRow* row = RowOf(linkType);
    return row ? &row->transport(*this) : nullptr;
}

// Each transport is made when it is first needed: a transport's constructor takes over its
// link's globals (the event tables), so a program that uses one link makes only that one.
CSerialPort& CLinkSession::Serial() {
    if (!m_pSerial) m_pSerial = std::make_unique<CSerialPort>();
    return *m_pSerial;
}

CUsbPort& CLinkSession::Usb() {
    if (!m_pUsb) m_pUsb = std::make_unique<CUsbPort>();
    return *m_pUsb;
}

CNetPort& CLinkSession::Net() {
    if (!m_pNet) m_pNet = std::make_unique<CNetPort>();
    return *m_pNet;
}

void CLinkSession::SetFrameTap(CFrameTap* pTap) {
    m_pTap = pTap;
    // A transport not made yet gets the tap from m_pTap in PrepareOpen.
    for (CLinkPort* port : {static_cast<CLinkPort*>(m_pSerial.get()), static_cast<CLinkPort*>(m_pUsb.get()),
                            static_cast<CLinkPort*>(m_pNet.get())})
        if (port) port->SetFrameTap(pTap);
}

CLinkPort* CLinkSession::PrepareOpen(int linkType) {
    // A close left half done must end first, or its later reset would wipe the state of the new
    // link.
    FinishClose();
    if (m_pOpen) Close();
    m_strLastOpenError.clear();
    m_nLastOpenErrno = 0;
    CLinkPort* port = PortFor(linkType);
    if (!port) {
        g_nLinkType = LINK_NONE;
        return nullptr;
    }
    g_nLinkType = linkType;
    StoreShared(g_bSwitchPending, 0);
    // Set before the open is tried and kept after a close, so LastFailure can also explain a
    // failed open or a link already closed.
    m_pLast = port;
    port->SetFrameTap(m_pTap);
    return port;
}

int CLinkSession::CompleteOpen(CLinkPort* port, int linkType, int opened) {
    if (!opened) {
        m_strLastOpenError = port->LastOpenError();
        // Compared through get(), because Serial() would create the port.
        if (port == m_pSerial.get()) m_nLastOpenErrno = m_pSerial->LastOpenErrno();
        g_nLinkType = LINK_NONE;
        return 0;
    }
    m_pOpen = port;
    m_nLinkType = linkType;
    // No worker runs yet: the queue may be emptied without the lock.
    m_command.ClearQueue();
    return 1;
}

int CLinkSession::Open(int linkType, const LinkTarget& target) {
    if (m_bOpening) return 0;
    CLinkPort* port = PrepareOpen(linkType);
    if (!port) return 0;
    return CompleteOpen(port, linkType, port->OpenTarget(target));
}

void CLinkSession::RunInBackground(std::function<void()> step, std::function<void()> onDone) {
    // onDone runs before the thread ends, so it must only hand over: calling FinishOpen or
    // FinishClose there would make the thread join itself.
    auto run = [step = std::move(step), onDone = std::move(onDone)] {
        step();
        if (onDone) onDone();
        return 0;
    };
    // Without a thread of its own the step runs here: the caller waits, but it still ends.
    if (!m_background.Start(run)) run();
}

int CLinkSession::BeginOpen(int linkType, const LinkTarget& target, std::function<void()> onOpened) {
    if (m_bOpening || m_bClosing || m_pOpen) return 0;
    CLinkPort* port = PrepareOpen(linkType);
    if (!port) return 0;
    // Set before the step starts, since onOpened may be called before this method returns and
    // FinishOpen does nothing without the flag.
    m_bOpening = true;
    m_pOpening = port;
    m_nOpeningType = linkType;
    m_nOpened = 0;
    RunInBackground([this, port, target] { m_nOpened = port->OpenTarget(target); }, std::move(onOpened));
    return 1;
}

int CLinkSession::FinishOpen() {
    if (!m_bOpening) return 0;
    m_background.Join();  // m_nOpened is ours again
    m_bOpening = false;
    return CompleteOpen(m_pOpening, m_nOpeningType, m_nOpened);
}

void CLinkSession::QueueVersionQuery() { ::QueueVersionQuery(m_command); }

int CLinkSession::Start() { return m_pOpen ? m_pOpen->Start() : 0; }

int CLinkSession::Connect(int linkType, const LinkTarget& target) {
    if (!Open(linkType, target)) return 0;
    {
        // Released before Start, so the new worker can take the lock for its first step.
        std::lock_guard<CCriticalSection> lock(g_csMainLock);
        QueueVersionQuery();
    }
    if (Start()) return 1;
    // The transport did open, so it is closed again here; LastOpenError stays empty in this case.
    Close();
    return 0;
}

void CLinkSession::ResetAfterClose() {
    // The worker has ended: the queue is ours again.
    m_command.ClearQueue();
    g_nLinkType = LINK_NONE;
    m_nLinkType = LINK_NONE;
    StoreShared(g_byStateDesired[1], 1);
    m_pOpen = nullptr;
}

int CLinkSession::Close() {
    if (m_bClosing) return FinishClose();
    if (!m_pOpen) return 0;
    m_pOpen->Close();
    ResetAfterClose();
    return 1;
}

int CLinkSession::BeginClose(std::function<void()> onClosed) {
    if (!m_pOpen || m_bClosing || m_bOpening) return 0;
    m_bClosing = true;
    // A local copy keeps the background thread away from m_pOpen, which the caller's thread
    // manages.
    CLinkPort* port = m_pOpen;
    RunInBackground([port] { port->Close(); }, std::move(onClosed));
    return 1;
}

int CLinkSession::FinishClose() {
    if (!m_bClosing) return 0;
    // The join comes first because the reset empties the queue without the lock.
    m_background.Join();
    ResetAfterClose();
    m_bClosing = false;
    return 1;
}

std::string CLinkSession::LastFailure() const { return m_pLast ? m_pLast->LastFailure() : std::string(); }

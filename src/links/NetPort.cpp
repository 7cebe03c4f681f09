#include "links/NetPort.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/LinkTiming.h"
#include "platform/MessageTarget.h"
#include "platform/Pause.h"
#include "platform/SharedValue.h"
#include "protocol/Command.h"
#include "protocol/Messages.h"
#include "protocol/ProtocolState.h"

CEvent* g_hNetEvents[NET_EVENT_COUNT] = {};
std::string g_strIpAddress = NET_DEVICE_ADDRESS;
int g_nNetPort = NET_DEVICE_PORT;
unsigned char g_byNetSendStage[LB_SIZE] = {};
unsigned char g_byNetRecvBuf[NET_READ_SIZE] = {};

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

CNetPort::CNetPort() : m_nRecvTimeout(Timing().nNetRecvTimeout) {
    g_hNetEvents[NET_EVENT_STOP] = &m_hStopEvent;
    g_hNetEvents[NET_EVENT_PREPARE] = &m_hPrepareEvent;
    g_hNetEvents[NET_EVENT_SEND] = &m_hSendEvent;
    g_hNetEvents[NET_EVENT_RECEIVE] = &m_hReceiveEvent;
    for (CEvent* event : g_hNetEvents) m_waitSet.Add(*event);
}

// A worker that still runs is stopped without Close's pauses, so that nothing outlives the
// object it works on.
CNetPort::~CNetPort() {
    if (m_pWorkerThread) {
        m_hStopEvent.Set();
        m_pWorkerThread->Join();
    }
    CloseSocket();
    if (g_hNetEvents[NET_EVENT_STOP] == &m_hStopEvent) {
        std::fill(std::begin(g_hNetEvents), std::end(g_hNetEvents), nullptr);
    }
}

int CNetPort::Open() { return Connect(); }

int CNetPort::Start() {
    if (m_pWorkerThread) return 1;  // the worker of this connection already runs
    auto worker = std::make_unique<CWorkerThread>();
    if (!worker->Start([this] { return PortWorker(this); })) return 0;
    m_pWorkerThread = std::move(worker);
    m_hPrepareEvent.Set();
    return 1;
}

// Returns only once the worker has ended: every wait of the worker also watches the stop
// event, so the join is bounded by one step's pause.
int CNetPort::Close() {
    if (m_pWorkerThread) {
        m_hStopEvent.Set();
        m_pWorkerThread->Join();
    }
    m_pWorkerThread.reset();
    StoreShared(m_bRunning, 0);
    const int pause = Timing().nNetCloseResetPause;
    for (CEvent* event : {&m_hStopEvent, &m_hPrepareEvent, &m_hSendEvent, &m_hReceiveEvent}) {
        event->Reset();
        Pause(pause);
    }
    CloseSocket();
    return 1;
}

int CNetPort::Connect() {
    CloseSocket();  // a reconnect replaces the socket: the old one is not left open
    if (!SocketStartup()) return 0;

    uint32_t address = 0;
    const SocketHandle s = SocketCreateTcp();
    const bool ok = s != INVALID_SOCKET_HANDLE && SocketParseIpv4(g_strIpAddress, &address) &&
                    g_nNetPort > 0 && g_nNetPort <= 0xFFFF &&
                    SocketConnect(s, address, static_cast<uint16_t>(g_nNetPort),
                                  Timing().nNetConnectTimeout, &m_hStopEvent) &&
                    SocketSetRecvTimeout(s, m_nRecvTimeout);
    if (!ok) {
        SocketClose(s);
        SocketCleanup();
        return 0;
    }
    m_socket = s;
    return 1;
}

int CNetPort::Reconnect() {
    const LinkTiming t = Timing();
    if (m_hStopEvent.Wait(t.nNetReconnectPause)) return 0;  // Close asked while we paused
    if (!Connect()) return 0;
    // The stop event keeps its state: a stop request is never cleared here.
    for (CEvent* event : {&m_hPrepareEvent, &m_hSendEvent, &m_hReceiveEvent}) {
        event->Reset();
        Pause(t.nNetReconnectResetPause);
    }
    return 1;
}

int CNetPort::SendFrame() {
    const int len = FrameLength(g_byNetTx);
    if (len > FRM_AREA_SIZE || m_socket == INVALID_SOCKET_HANDLE) return 0;
    std::memcpy(g_byNetSendStage, g_byNetTx.data(), static_cast<size_t>(len));

    SocketError error = SocketError::None;
    // Any failed or short send is a failure: the device cannot answer half a frame.
    if (SocketSend(m_socket, g_byNetSendStage, len, &error) != len) return 0;
    m_tSent = Clock::now();
    g_byNetRx[LB_RX_AWAITING] = 1;
    m_hReceiveEvent.Set();
    return 1;
}

// Reads until the receiver accepts an answer. The answer must be complete within the
// receive time-out of its send, so a peer that keeps sending bytes the receiver will not
// take cannot hold the worker (and g_csMainLock) for ever; a stop request ends the step at
// once. A read error, a time-out and the end of the stream are failures (0).
int CNetPort::ReceiveFrame() {
    const auto deadline = m_tSent + std::chrono::milliseconds(m_nRecvTimeout);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return 0;
        if (SocketWaitReadable(m_socket, m_hStopEvent, static_cast<int>(left.count())) !=
            SocketWait::Readable) {
            return 0;
        }
        SocketError error = SocketError::None;
        const int n = SocketRecv(m_socket, g_byNetRecvBuf, NET_READ_SIZE, &error);
        if (n <= 0) return 0;
        if (g_pCommand && g_pCommand->ReceiveData(g_nLinkType, g_byNetRecvBuf, n) == 1) {
            m_hReceiveEvent.Reset();
            return 1;
        }
    }
}

void CNetPort::ReportLinkLost() { PostToMainDlg(WM_LINK_CLOSED, g_nLinkType, 0); }

void CNetPort::FailureStep() {
    ++g_byNetTx[LB_RETRY];
    if (g_byNetTx[LB_RETRY] > NET_MAX_FAILURES) {
        m_hSendEvent.Reset();
        ReportLinkLost();
        return;
    }
    if (Reconnect()) {
        ClearLinkRx();
        m_hSendEvent.Set();  // the frame still in g_byNetTx goes out again, same sequence byte
        return;
    }
    m_hSendEvent.Reset();
    if (!StopRequested()) ReportLinkLost();  // a reconnect cut short by Close is no loss
}

void CNetPort::CloseSocket() {
    if (m_socket == INVALID_SOCKET_HANDLE) return;
    SocketClose(m_socket);
    SocketCleanup();
    m_socket = INVALID_SOCKET_HANDLE;
}

int CNetPort::PortWorker(CNetPort* port) {
    for (;;) {
        StoreShared(port->m_bRunning, 1);
        const LinkTiming t = Timing();
        const int event = port->m_waitSet.Wait(t.nNetWait);
        std::unique_lock<CCriticalSection> lock(g_csMainLock);
        int pause = t.nNetCyclePause;
        switch (event) {
            case NET_EVENT_STOP:
                StoreShared(port->m_bRunning, 0);
                return WORKER_EXIT_CODE;
            case NET_EVENT_PREPARE:
                if (g_pCommand && g_pCommand->HasSendData()) {
                    g_pCommand->LoadHead(&g_byNetTx);
                } else {
                    BuildSyncFrame();
                }
                port->m_hPrepareEvent.Reset();
                port->m_hSendEvent.Set();
                break;
            case NET_EVENT_SEND:
                if (port->SendFrame()) {
                    port->m_hSendEvent.Reset();
                } else {
                    port->FailureStep();
                }
                break;
            case NET_EVENT_RECEIVE:
                if (port->ReceiveFrame()) {
                    port->m_hPrepareEvent.Set();
                } else {
                    port->m_hReceiveEvent.Reset();
                    if (!port->StopRequested()) port->FailureStep();
                }
                pause = t.nNetReceivePause;
                break;
            default:  // time-out, or a failed wait
                break;
        }
        lock.unlock();
        Pause(pause);
    }
}

#include "links/NetPort.h"

#include <algorithm>
#include <mutex>

#include "links/NetSocketSteps.h"
#include "platform/LinkTiming.h"
#include "platform/Pause.h"
#include "platform/SharedValue.h"
#include "protocol/Command.h"

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

// The step events are the worker's own: it sets the next and resets the last on every step,
// and waits on them only through its wait set, so their descriptors follow only while it
// waits. The stop event is also polled beside the socket, and is always mirrored.
CNetPort::CNetPort(CCommand& command)
    : CLinkPort(command, LINK_WIFI),
      m_hPrepareEvent(EventMirror::WhileWatched),
      m_hSendEvent(EventMirror::WhileWatched),
      m_hReceiveEvent(EventMirror::WhileWatched),
      m_nRecvTimeout(Timing().nNetRecvTimeout) {
    m_hNetEvents[WAIT_STOP] = &m_hStopEvent;
    m_hNetEvents[WAIT_PREPARE] = &m_hPrepareEvent;
    m_hNetEvents[WAIT_SEND] = &m_hSendEvent;
    m_hNetEvents[WAIT_RECEIVE] = &m_hReceiveEvent;
    for (CEvent* event : m_hNetEvents) m_waitSet.Add(*event);
}

// A worker that still runs is stopped without Close's pauses, so that nothing outlives the
// object it works on.
CNetPort::~CNetPort() {
    StopWorker(&m_hStopEvent);
    NetCloseSocket(m_socket);
}

int CNetPort::Open() {
    ClearFailure();
    BindBuffers();
    m_strLastOpenError.clear();
    if (Connect()) return 1;
    m_strLastOpenError = m_strStepError;
    NoteFailure(LinkFailure::OpenFailed, "connect", m_strLastOpenError);
    return 0;
}

int CNetPort::OpenTarget(const LinkTarget& target) {
    m_strIpAddress = target.strIpAddress;
    if (target.nNetPort > 0) m_nNetPort = target.nNetPort;
    // A name is looked up at every open, so that a device that moved is found again; the
    // link's own reconnects keep to the address found here.
    if (!target.strHostName.empty() && !LookUpHost(target.strHostName)) return 0;
    return Open();
}

int CNetPort::LookUpHost(const std::string& name) {
    ClearFailure();
    m_strLastOpenError.clear();
    if (NetLookUpHost(name, m_hStopEvent, m_strIpAddress, m_strLastOpenError)) return 1;  // CancelOpen ends the wait
    NoteFailure(LinkFailure::OpenFailed, "resolve", m_strLastOpenError);
    return 0;
}

// The stop event doubles as the open's cancel: a connect waiting for an answer watches it.
void CNetPort::CancelOpen() { m_hStopEvent.Set(); }

void CNetPort::PrepareOpen() { m_hStopEvent.Reset(); }

int CNetPort::Start() {
    if (WorkerJoinable() && IsRunning()) return 1;  // the worker of this connection already runs
    m_bAnswerInPause = m_bAnswerReadFailed = false;  // nothing is left over from a worker stopped mid-exchange
    BindBuffers();
    if (!StartWorker([this] { return PortWorker(); })) return 0;
    m_hPrepareEvent.Set();
    return 1;
}

// Returns only once the worker has ended: every wait of the worker also watches the stop
// event, so the join is bounded by one step's pause.
int CNetPort::Close() {
    StopWorker(&m_hStopEvent);
    const int pause = Timing().nNetCloseResetPause;
    for (CEvent* event : {&m_hStopEvent, &m_hPrepareEvent, &m_hSendEvent, &m_hReceiveEvent}) {
        event->Reset();
        Pause(pause);
    }
    NetCloseSocket(m_socket);
    return 1;
}

// The stop event doubles as the connect's cancel. A reconnect replaces the socket.
int CNetPort::Connect() {
    return NetOpenSocket(
        m_socket, m_strIpAddress, m_nNetPort,
        [this](SocketHandle s, uint32_t address, uint16_t port, std::string& reason, LinkFailure& kind) -> const char* {
            if (const char* failure = NetConnectWaiting(s, address, port, m_hStopEvent, reason, kind)) return failure;
            return SocketSetRecvTimeout(s, m_nRecvTimeout) ? nullptr : "cannot set the receive time-out";
        },
        m_strStepError, m_eStepFailure);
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
    if (!NetSendFrame(m_socket, Tx(), m_byNetSendStage, m_strStepError, m_eStepFailure)) return 0;
    TapBytes(LinkDirection::ToDevice, m_byNetSendStage, FrameLength(Tx()));
    m_tSent = Clock::now();
    Rx()[LB_RX_AWAITING] = 1;
    m_hReceiveEvent.Set();
    return 1;
}

// Reads until the receiver accepts an answer. The answer must be complete within the
// receive time-out of its send, so a peer that keeps sending bytes the receiver will not
// take cannot hold the worker (and m_command.m_csMainLock) for ever; a stop request ends the step at
// once. A read error, a time-out and the end of the stream are failures (0).
int CNetPort::ReceiveFrame() {
    if (m_bAnswerReadFailed) {  // the send's pause already met the failure; m_strStepError says it
        m_bAnswerReadFailed = false;
        return 0;
    }
    const auto deadline = m_tSent + std::chrono::milliseconds(m_nRecvTimeout);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            m_eStepFailure = LinkFailure::NoAnswer;
            m_strStepError = "no answer in time";
            return 0;
        }
        const SocketWait wait = SocketWaitReadable(m_socket, m_hStopEvent, static_cast<int>(left.count()));
        if (wait != SocketWait::Readable) {
            m_eStepFailure = wait == SocketWait::TimedOut ? LinkFailure::NoAnswer : LinkFailure::Other;
            m_strStepError = wait == SocketWait::TimedOut ? "no answer in time" : wait == SocketWait::Stopped ? "stopped" : "wait failed";
            return 0;
        }
        const int piece = ReadAnswerPiece();
        if (piece < 0) return 0;
        if (piece == 1) {
            m_hReceiveEvent.Reset();
            return 1;
        }
    }
}

// One read of what the device sent, handed to the receiver; the worker holds the
// connection's lock. 1: an answer was accepted; 0: more is needed (or it was rejected);
// -1: the read failed or the device closed the connection, and m_strStepError says which.
int CNetPort::ReadAnswerPiece() {
    SocketError error = SocketError::None;
    const int n = SocketRecv(m_socket, m_byNetRecvBuf, NET_READ_SIZE, &error);
    if (n <= 0) {
        NetReceiveFailed(n, error, m_strStepError, m_eStepFailure);
        return -1;
    }
    TapBytes(LinkDirection::FromDevice, m_byNetRecvBuf, n);
    return m_command.ReceiveData(m_command.m_nLinkType, m_byNetRecvBuf, n) == 1 ? 1 : 0;
}

// The device answers within the send's pause. Its answer is read as it arrives, so the
// connection knows the device's state (a switch acknowledged, a front-panel change) as
// soon as the device has said it, not once the pause has run out. The pause keeps its
// length, and the frames their times on the wire: with the answer taken, the receive
// step has nothing left but to ask for the next frame, so the worker does that at once and
// sleeps the rest of the send's pause and the receive step's pause as one. An answer not
// complete by the end of the pause is read on by the receive step; a read that fails here
// is that step's failure, reported at its turn.
void CNetPort::PauseAfterStep(const ExchangePause& pause) {
    if (!m_bAnswerInPause) {
        CLinkPort::PauseAfterStep(pause);
        return;
    }
    m_bAnswerInPause = false;
    const auto end = Clock::now() + std::chrono::milliseconds(pause.nMs);
    const auto msLeft = [&end] {
        return static_cast<int>(std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count()));
    };
    for (;;) {
        const int left = msLeft();
        if (left <= 0) return;
        const SocketWait wait = SocketWaitReadable(m_socket, m_hStopEvent, left);
        if (wait == SocketWait::Stopped || wait == SocketWait::TimedOut) return;
        if (wait == SocketWait::Failed) {  // the receive step waits again and says why
            m_hStopEvent.Wait(msLeft());
            return;
        }
        std::unique_lock<CCriticalSection> lock(m_command.m_csMainLock);
        const int piece = ReadAnswerPiece();
        if (piece == 0) continue;
        if (piece < 0) {
            m_bAnswerReadFailed = true;
        } else {
            m_hReceiveEvent.Reset();
            m_hPrepareEvent.Set();
        }
        lock.unlock();
        m_hStopEvent.Wait(msLeft() + (piece > 0 ? Timing().nNetReceivePause : 0));
        return;
    }
}

void CNetPort::ReportLinkLost(LinkFailure cause, const char* step, const std::string& reason) {
    NoteFailure(cause, step, reason);
    TellLinkLost(m_command.m_nLinkType);
}

void CNetPort::FailureStep(const char* step, const std::string& reason) {
    const LinkFailure cause = m_eStepFailure;
    NoteFailure(cause, step, reason);
    if (CountFailure(Tx()[LB_RETRY], NET_RETRY_LIMIT)) {
        m_hSendEvent.Reset();
        ReportLinkLost(cause, step, reason);
        return;
    }
    if (Reconnect()) {
        m_command.ClearLinkRx();
        m_hSendEvent.Set();  // the frame still in Tx() goes out again, same sequence byte
        return;
    }
    m_hSendEvent.Reset();
    // A reconnect cut short by Close is no loss.
    if (!StopRequested()) ReportLinkLost(m_eStepFailure, "reconnect", m_strStepError);
}

int CNetPort::PortWorker() { return RunExchange(m_waitSet); }

int CNetPort::ReadyMember() const {
    // The events' own flags, which every Set and Reset keep together with what the wait
    // set polls: the same member, in the same priority order, as a wait that finds it set.
    for (int i = 0; i < NET_EVENT_COUNT; ++i)
        if (m_hNetEvents[i]->IsSet()) return i;
    return -1;
}

CLinkPort::ExchangeTurn CNetPort::BeginTurn() { return {false, Timing().nNetWait}; }

CLinkPort::ExchangePause CNetPort::RunStep(int member) {
    const LinkTiming t = Timing();
    switch (member) {
        case WAIT_PREPARE:
            PrepareFrame(Tx());
            m_hPrepareEvent.Reset();
            m_hSendEvent.Set();
            break;
        case WAIT_SEND:
            if (SendFrame()) {
                m_hSendEvent.Reset();
                m_bAnswerInPause = true;
            } else {
                FailureStep("send", m_strStepError);
            }
            break;
        case WAIT_RECEIVE:
            if (ReceiveFrame()) {
                m_hPrepareEvent.Set();
            } else {
                m_hReceiveEvent.Reset();
                if (!StopRequested()) FailureStep("receive", m_strStepError);
            }
            return {t.nNetReceivePause, false};
        default:  // time-out, or a failed wait
            break;
    }
    return {t.nNetCyclePause, false};
}

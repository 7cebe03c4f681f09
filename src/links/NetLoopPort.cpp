/*
 * Runs the network link's exchange as a state machine on an event loop, without a worker thread of
 * its own. Three flags (prepare, send, receive) say which step is due, and m_ePhase says what the
 * loop's next callback means. Start posts the first Turn; a step then leaves a watch or a deadline
 * behind, and OnDescriptorReady or OnDeadline carries on from there. An accepted answer leads back
 * to prepare, a failure to a reconnect that sends the same frame again, until the link is reported
 * lost. Opening and the closing pauses stay on the caller's thread.
 */
#include "links/NetLoopPort.h"

#include <mutex>

#include "links/LinkKinds.h"
#include "links/NetSocketSteps.h"
#include "platform/LinkTiming.h"
#include "platform/Pause.h"
#include "platform/SharedValue.h"
#include "protocol/Command.h"

namespace {
constexpr int NET_LOOP_RETRY_LIMIT = 2;  // as the worker's: three tries in all
constexpr int NET_LOOP_RESET_COUNT = 3;  // the step events a reconnect resets, each with its pause
}  // namespace

CNetLoopPort::CNetLoopPort(CCommand& command, CEventLoop& loop) : CLinkPort(command, LINK_WIFI), m_loop(loop) {}

CNetLoopPort::~CNetLoopPort() {
    // Leaves the loop before the socket closes and the members go, since the loop calls back into
    // this object.
    m_loop.Run([this] { m_loop.Remove(*this); });
    NetCloseSocket(m_socket);
}

int CNetLoopPort::OpenTarget(const LinkTarget& target) {
    m_strIpAddress = target.strIpAddress;
    if (target.nNetPort > 0) m_nNetPort = target.nNetPort;
    // The address found replaces m_strIpAddress, so later reconnects use that address and do not
    // look the name up again.
    if (!target.strHostName.empty() && !LookUpHost(target.strHostName)) return 0;
    return Open();
}

int CNetLoopPort::LookUpHost(const std::string& name) {
    ClearFailure();
    m_strLastOpenError.clear();
    if (NetLookUpHost(name, m_hCancel, m_strIpAddress, m_strLastOpenError)) return 1;
    NoteFailure(LinkFailure::OpenFailed, "resolve", m_strLastOpenError);
    return 0;
}

int CNetLoopPort::Open() {
    ClearFailure();
    BindBuffers();
    m_strLastOpenError.clear();
    if (Connect()) return 1;
    m_strLastOpenError = m_strStepError;
    NoteFailure(LinkFailure::OpenFailed, "connect", m_strLastOpenError);
    return 0;
}

int CNetLoopPort::Connect() {
    return NetOpenSocket(
        m_socket, m_strIpAddress, m_nNetPort,
        [this](SocketHandle s, uint32_t address, uint16_t port, std::string& reason, LinkFailure& kind) -> const char* {
            // The connect may wait here, because it runs on the opening caller's thread, and
            // m_hCancel can end it early. Non-blocking mode follows for the exchange, where the
            // loop's thread must not be held up. A null result means success; a text names the
            // step that failed.
            if (const char* failure = NetConnectWaiting(s, address, port, m_hCancel, reason, kind)) return failure;
            return SocketSetNonBlocking(s) ? nullptr : "cannot make the socket non-blocking";
        },
        m_strStepError, m_eStepFailure);
}

int CNetLoopPort::Start() {
    if (IsRunning()) return 1;
    // The first turn needs a running loop to execute it; without one the start fails and the
    // running flag stays clear.
    if (!m_loop.IsRunning()) return 0;
    BindBuffers();
    StoreShared(m_bRunning, 1);
    // The step flags belong to the loop's thread, so they are set there. Clearing the old ones
    // makes a link that was closed in the middle of an exchange begin again at prepare.
    m_loop.Post([this] {
        m_bPrepare = true;
        m_bSend = m_bReceive = m_bAnswerReadFailed = false;
        Turn();
    });
    return 1;
}

// Leaves the loop first: once Run has returned, the loop's thread no longer touches the
// link, and the close's pauses and the socket's close are the caller's, as the worker's are.
int CNetLoopPort::Close() {
    m_loop.Run([this] {
        m_loop.Remove(*this);
        m_ePhase = Phase::Off;
    });
    StoreShared(m_bRunning, 0);
    const int pause = Timing().nNetCloseResetPause;
    // The bound is inclusive, so i runs from 0 to 3: a pause of 50 ms would make this part of the
    // close take 200 ms.
    for (int i = 0; i <= NET_LOOP_RESET_COUNT; ++i) Pause(pause);  // the worker resets its four events
    NetCloseSocket(m_socket);
    return 1;
}

// Picks the due step in a fixed order: prepare, then send, then receive. With no flag set it only
// arms the idle wait. It is entered without the connection's lock and takes it for the step,
// because RunLoopStep expects it held.
void CNetLoopPort::Turn() {
    const Step step = m_bPrepare ? Step::Prepare : m_bSend ? Step::Send : m_bReceive ? Step::Receive : Step::None;
    if (step == Step::None) {
        m_ePhase = Phase::TurnWait;
        m_loop.SetDeadline(*this, Clock::now() + std::chrono::milliseconds(Timing().nNetWait));
        return;
    }
    std::lock_guard<CCriticalSection> lock(m_command.m_csMainLock);
    RunLoopStep(step);
}

void CNetLoopPort::PauseThenTurn(int ms) { PauseUntil(Clock::now() + std::chrono::milliseconds(ms)); }

// With the watch off, bytes that arrive during the pause can wait in the socket until a later
// phase watches it again.
void CNetLoopPort::PauseUntil(Clock::time_point end) {
    m_loop.Watch(*this, m_socket, LoopWatch::None);
    m_ePhase = Phase::Pause;
    m_loop.SetDeadline(*this, end);
}

void CNetLoopPort::RunLoopStep(Step step) {
    const LinkTiming t = Timing();
    switch (step) {
        case Step::Prepare:
            // The frame is only made ready here; it leaves on the next turn, one cycle pause
            // later.
            PrepareFrame(Tx());
            m_bPrepare = false;
            m_bSend = true;
            PauseThenTurn(t.nNetCyclePause);
            return;
        case Step::Send:
            // m_bSend is still set when the send fails; FailureStep clears it on giving up,
            // ConnectEnded after a reconnect attempt.
            if (!SendFrame()) {
                FailureStep("send", t.nNetCyclePause);
                return;
            }
            m_bSend = false;
            // The send's pause, in which the answer is read as it comes (NetPort.cpp says why).
            m_ePhase = Phase::AnswerPause;
            // The end is kept because an answer that comes early must still wait out the rest of
            // this pause.
            m_tPauseEnd = Clock::now() + std::chrono::milliseconds(t.nNetCyclePause);
            m_loop.Watch(*this, m_socket, LoopWatch::Readable);
            m_loop.SetDeadline(*this, m_tPauseEnd);
            return;
        case Step::Receive:
            BeginReceive();
            return;
        case Step::None:
            break;
    }
    PauseThenTurn(t.nNetCyclePause);  // the wait's time-out
}

int CNetLoopPort::SendFrame() {
    // A frame the socket cannot take whole at once is a failure, as a short send is: the
    // loop's thread never blocks on one device.
    if (!NetSendFrame(m_socket, Tx(), m_bySendStage, m_strStepError, m_eStepFailure)) return 0;
    TapBytes(LinkDirection::ToDevice, m_bySendStage, FrameLength(Tx()));
    m_tSent = Clock::now();
    Rx()[LB_RX_AWAITING] = 1;
    m_bReceive = true;
    return 1;
}

// As the worker's: 1 accepted, 0 more is needed (or nothing was there yet), -1 failed.
int CNetLoopPort::ReadAnswerPiece() {
    SocketError error = SocketError::None;
    const int n = SocketRecv(m_socket, m_byRecvBuf, static_cast<int>(sizeof m_byRecvBuf), &error);
    if (n < 0 && error == SocketError::TimedOut) return 0;  // non-blocking: nothing to read yet
    // Zero bytes counts as a failure too, so only the time-out result above means that reading may
    // go on later.
    if (n <= 0) {  // a failure, never the receive time-out: Broken
        NetReceiveFailed(n, error, m_strStepError, m_eStepFailure);
        return -1;
    }
    TapBytes(LinkDirection::FromDevice, m_byRecvBuf, n);
    // A result other than 1 counts as an incomplete answer, so bytes the protocol does not accept
    // lead to more reading until the deadline, not to an immediate failure.
    return m_command.ReceiveData(m_command.m_nLinkType, m_byRecvBuf, n) == 1 ? 1 : 0;
}

void CNetLoopPort::ReadInAnswerPause() {
    std::unique_lock<CCriticalSection> lock(m_command.m_csMainLock);
    const int piece = ReadAnswerPiece();
    if (piece == 0) return;  // the watch stays, until the pause ends
    if (piece < 0) {
        // m_bReceive is still set, so the turn after the pause picks the receive step, and
        // BeginReceive finds this flag. The cause and text wait in m_eStepFailure and
        // m_strStepError; no other step runs in between to overwrite them.
        m_bAnswerReadFailed = true;  // the receive step reports it at its turn
        lock.unlock();
        PauseUntil(m_tPauseEnd);
        return;
    }
    // The answer is complete, so the receive step is skipped and the next turn prepares a new
    // frame.
    m_bReceive = false;
    m_bPrepare = true;
    lock.unlock();
    // The rest of the send's pause and the receive step's pause, as one.
    PauseUntil(m_tPauseEnd + std::chrono::milliseconds(Timing().nNetReceivePause));
}

void CNetLoopPort::BeginReceive() {
    if (m_bAnswerReadFailed) {
        m_bAnswerReadFailed = false;
        ReceiveFailed();
        return;
    }
    // Counted from the send, not from this step: with a time-out of 500 ms and 100 ms already
    // spent pausing, 400 ms remain. If the pause has used it all up, the step fails at once
    // without another read.
    const auto deadline = m_tSent + std::chrono::milliseconds(Timing().nNetRecvTimeout);
    if (deadline <= Clock::now()) {
        m_eStepFailure = LinkFailure::NoAnswer;
        m_strStepError = "no answer in time";
        ReceiveFailed();
        return;
    }
    m_ePhase = Phase::Receive;
    m_loop.Watch(*this, m_socket, LoopWatch::Readable);
    m_loop.SetDeadline(*this, deadline);
}

void CNetLoopPort::ReadInReceive() {
    std::lock_guard<CCriticalSection> lock(m_command.m_csMainLock);
    const int piece = ReadAnswerPiece();
    // A partial answer does not extend the deadline: the whole answer has to arrive within the
    // time counted from the send.
    if (piece == 0) return;
    m_loop.ClearDeadline(*this);
    if (piece < 0) {
        ReceiveFailed();
        return;
    }
    m_bReceive = false;
    m_bPrepare = true;
    PauseThenTurn(Timing().nNetReceivePause);
}

// Needs the connection's lock held, and the cause and text already in m_eStepFailure and
// m_strStepError, from which FailureStep reports.
void CNetLoopPort::ReceiveFailed() {
    m_bReceive = false;
    FailureStep("receive", Timing().nNetReceivePause);
}

void CNetLoopPort::ReportLinkLost(LinkFailure cause, const char* step, const std::string& reason) {
    NoteFailure(cause, step, reason);
    TellLinkLost(m_command.m_nLinkType);
}

void CNetLoopPort::FailureStep(const char* step, int stepPauseMs) {
    const LinkFailure cause = m_eStepFailure;
    NoteFailure(cause, step, m_strStepError);
    // The count sits in the frame's own buffer, so tries add up across reconnects of the same
    // frame; the third failure gives up. No step flag is then left set, and the link stays running
    // but idle, turn after turn, until it is closed.
    if (CountFailure(Tx()[LB_RETRY], NET_LOOP_RETRY_LIMIT)) {
        m_bSend = false;
        ReportLinkLost(cause, step, m_strStepError);
        PauseThenTurn(stepPauseMs);
        return;
    }
    // The reconnect ends several callbacks later, so the failed step's pause is kept here for the
    // turn that follows it.
    m_nStepPause = stepPauseMs;
    // A broken socket can stay readable and would wake the loop during the pause for nothing.
    m_loop.Watch(*this, m_socket, LoopWatch::None);
    m_ePhase = Phase::ReconnectPause;
    m_loop.SetDeadline(*this, Clock::now() + std::chrono::milliseconds(Timing().nNetReconnectPause));
}

// The reconnect's connect, as the worker's Connect but without blocking: the loop watches
// the socket until the connect has ended, or the connect's time-out.
void CNetLoopPort::BeginConnect() {
    // The watch comes off before NetOpenSocket puts a new handle into m_socket, so the loop does
    // not go on watching one that is no longer this link's.
    m_loop.Watch(*this, -1, LoopWatch::None);
    int started = 0;
    const int made = NetOpenSocket(
        m_socket, m_strIpAddress, m_nNetPort,
        [&started](SocketHandle s, uint32_t address, uint16_t port, std::string& reason, LinkFailure& kind) -> const char* {
            // The result has three meanings: 0 is a failure, a positive value is a connection made
            // at once, and a negative one is a connect still under way, which the Connecting phase
            // waits for.
            if ((started = SocketConnectBegin(s, address, port)) != 0) return nullptr;
            reason = SocketLastErrorText();
            kind = LinkFailure::Broken;
            return "nothing answers";
        },
        m_strStepError, m_eStepFailure);
    if (!made) {
        ConnectEnded(0);
        return;
    }
    if (started > 0) {
        ConnectEnded(1);
        return;
    }
    m_ePhase = Phase::Connecting;
    m_loop.Watch(*this, m_socket, LoopWatch::Writable);
    m_loop.SetDeadline(*this, Clock::now() + std::chrono::milliseconds(Timing().nNetConnectTimeout));
}

// Finishes a reconnect either way. Success leads to the reset pause, after which the frame is sent
// again; failure reports the link lost at once, however few tries were counted. Callers must not
// hold the connection's lock, which the failure path takes itself.
void CNetLoopPort::ConnectEnded(int connected) {
    m_loop.ClearDeadline(*this);
    if (connected) {
        m_loop.Watch(*this, m_socket, LoopWatch::None);
        m_bPrepare = m_bSend = m_bReceive = false;
        m_ePhase = Phase::ReconnectResets;
        // The reset pauses are waited out as one deadline: at 50 ms each, 150 ms.
        m_loop.SetDeadline(*this, Clock::now() + std::chrono::milliseconds(NET_LOOP_RESET_COUNT *
                                                                           Timing().nNetReconnectResetPause));
        return;
    }
    // A handle still valid here belongs to a connect that ended in failure; the time-out path has
    // closed its socket and set its own text beforehand. The system's error text is read before
    // the close, which could change it.
    if (m_socket != INVALID_SOCKET_HANDLE) {
        m_strStepError = NetEndpointFailure("nothing answers", m_strIpAddress, m_nNetPort, SocketLastErrorText());
        m_loop.Watch(*this, -1, LoopWatch::None);
        NetCloseSocket(m_socket);
    }
    std::lock_guard<CCriticalSection> lock(m_command.m_csMainLock);
    m_bSend = false;
    ReportLinkLost(m_eStepFailure, "reconnect", m_strStepError);
    PauseThenTurn(m_nStepPause);
}

void CNetLoopPort::OnDescriptorReady() {
    switch (m_ePhase) {
        case Phase::AnswerPause:
            ReadInAnswerPause();
            break;
        case Phase::Receive:
            ReadInReceive();
            break;
        case Phase::Connecting:
            // Set ahead of the result, since ConnectEnded reads the cause only when the connect
            // has failed.
            m_eStepFailure = LinkFailure::Broken;
            ConnectEnded(SocketConnectEnd(m_socket));
            break;
        default:
            // No other phase expects data, so the watch is dropped; otherwise the same readiness
            // could be reported again and again.
            m_loop.Watch(*this, m_socket, LoopWatch::None);
            break;
    }
}

// Carries on from the phase whose time is up. Turn, BeginConnect and ConnectEnded are entered
// without the connection's lock, because the lock is taken further down where it is needed; the
// phases that call a step or ReceiveFailed directly take it here.
void CNetLoopPort::OnDeadline() {
    switch (m_ePhase) {
        case Phase::Pause:
            Turn();
            break;
        case Phase::AnswerPause:  // the answer is not complete yet: the receive step reads on
            m_loop.Watch(*this, m_socket, LoopWatch::None);
            Turn();
            break;
        case Phase::Receive: {
            m_loop.Watch(*this, m_socket, LoopWatch::None);
            std::lock_guard<CCriticalSection> lock(m_command.m_csMainLock);
            m_eStepFailure = LinkFailure::NoAnswer;
            m_strStepError = "no answer in time";
            ReceiveFailed();
            break;
        }
        case Phase::TurnWait: {
            std::lock_guard<CCriticalSection> lock(m_command.m_csMainLock);
            // Step::None adds a cycle pause, so an idle link looks at its flags again after
            // nNetWait plus nNetCyclePause.
            RunLoopStep(Step::None);
            break;
        }
        case Phase::ReconnectPause:
            BeginConnect();
            break;
        case Phase::Connecting:
            m_eStepFailure = LinkFailure::NoAnswer;
            m_strStepError = NetEndpointFailure("nothing answers", m_strIpAddress, m_nNetPort,
                                                "no answer within the connect time-out");
            m_loop.Watch(*this, -1, LoopWatch::None);
            NetCloseSocket(m_socket);
            ConnectEnded(0);
            break;
        case Phase::ReconnectResets: {
            std::lock_guard<CCriticalSection> lock(m_command.m_csMainLock);
            m_command.ClearLinkRx();
            m_bSend = true;  // the frame still in Tx() goes out again, same sequence byte
            PauseThenTurn(m_nStepPause);
            break;
        }
        case Phase::Off:
            break;
    }
}

// A null loop gives an empty maker, and a maker returns null for kinds other than Tcp, so callers
// have to check both. The maker keeps a bare pointer: the loop must outlive it and the ports it
// makes, whose destructors still use the loop.
LinkPortMaker NetLinksOnLoop(CEventLoop* loop) {
    if (!loop) return {};
    return [loop](const LinkKindRow& row, CCommand& command) -> std::unique_ptr<CLinkPort> {
        if (row.eKind != LinkKind::Tcp) return nullptr;
        return std::make_unique<CNetLoopPort>(command, *loop);
    };
}

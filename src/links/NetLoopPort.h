// The network link run on an event loop (platform/EventLoop.h) in place of a worker
// thread of its own: the server drives every network switcher from one thread this way.
// The exchange is the worker's (NetPort.h), step for step: the same prepare, send and
// receive steps in the same turns, the answer read during the send's pause, the same
// pauses, receive time-out, retry rule (three tries in all) and reconnect, and the same
// observer events. Each wait of the worker is here a state the link returns to the loop
// in: a pause is a deadline, a wait for the answer a watch of the socket with the
// answer's deadline, a reconnect's connect a watch for the socket to become writable.
// The connection's lock is taken for each step and each read, never across a wait.
//
// It holds two descriptors: its socket, and the event that cancels an open (the open's
// connect still blocks, on the connection's own open thread, as the worker's does).
#pragma once

#include <chrono>
#include <string>

#include "links/Connection.h"
#include "links/LinkPort.h"
#include "platform/Event.h"
#include "platform/EventLoop.h"
#include "platform/Socket.h"
#include "protocol/DeviceProfile.h"
#include "protocol/LinkBuffer.h"

class CNetLoopPort : public CLinkPort, private CLoopClient {
public:
    CNetLoopPort(CCommand& command, CEventLoop& loop);
    ~CNetLoopPort() override;

    // As CNetPort's: the user's thread, without the connection's lock.
    int OpenTarget(const LinkTarget& target) override;
    void CancelOpen() override { m_hCancel.Set(); }
    void PrepareOpen() override { m_hCancel.Reset(); }
    int Start() override;  // joins the loop on the queued version query
    int Close() override;  // leaves the loop (waits until it has), pauses, closes the socket
    std::string LastOpenError() const override { return m_strLastOpenError; }

private:
    using Clock = std::chrono::steady_clock;
    // Where the link waits between steps.
    enum class Phase {
        Off,          // not on the loop
        Pause,        // a step's pause; then the next turn
        AnswerPause,  // the send's pause, reading the answer as it comes
        Receive,      // the receive step, waiting for (the rest of) the answer
        TurnWait,     // no step is due: the worker's wait, until its time-out
        ReconnectPause,
        Connecting,
        ReconnectResets,
    };
    enum class Step { None, Prepare, Send, Receive };

    // The worker's exchange loop is never run: the loop's wake-ups drive the steps.
    ExchangeTurn BeginTurn() override { return {true, 0}; }
    ExchangePause RunStep(int) override { return {}; }

    // CLoopClient, on the loop's thread.
    void OnDescriptorReady() override;
    void OnDeadline() override;
    // The worker's turn: the first step due, in its order, else the wait.
    void Turn();
    void RunLoopStep(Step step);  // with the lock
    void PauseThenTurn(int ms);
    void PauseUntil(Clock::time_point end);
    void BeginReceive();
    void ReadInAnswerPause();
    void ReadInReceive();
    void ReceiveFailed();  // with the lock
    // The failure of a send or a receive (with the lock): counts it, and ends the link
    // or reconnects, after which the step's pause `stepPauseMs` follows.
    void FailureStep(const char* step, int stepPauseMs);
    void BeginConnect();
    void ConnectEnded(int connected);
    void ReportLinkLost(LinkFailure cause, const char* step, const std::string& reason);

    // Open's blocking connect, as the worker's link opens.
    int Open();
    int Connect();
    int LookUpHost(const std::string& name);
    int SendFrame();
    int ReadAnswerPiece();

    CEventLoop& m_loop;
    CEvent m_hCancel;  // cancels the open's connect
    SocketHandle m_socket = INVALID_SOCKET_HANDLE;
    Phase m_ePhase = Phase::Off;
    // The worker's step events, as flags: only the loop's thread touches them once started.
    bool m_bPrepare = false;
    bool m_bSend = false;
    bool m_bReceive = false;
    bool m_bAnswerReadFailed = false;
    int m_nStepPause = 0;            // the pause that ends the step a reconnect belongs to
    Clock::time_point m_tSent;       // the last send: the answer's deadline counts from it
    Clock::time_point m_tPauseEnd;   // the send's pause's end
    std::string m_strLastOpenError;
    std::string m_strStepError;
    LinkFailure m_eStepFailure = LinkFailure::None;
    std::string m_strIpAddress = DEVICE_NET_ADDRESS;
    int m_nNetPort = DEVICE_NET_PORT;
    unsigned char m_bySendStage[LB_SIZE] = {};
    unsigned char m_byRecvBuf[512] = {};
};

// A connection's maker (Connection.h) that runs its network link on `loop`; with no loop,
// the connection keeps the link's worker.
LinkPortMaker NetLinksOnLoop(CEventLoop* loop);

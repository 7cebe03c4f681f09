// The network link: a TCP client to the switcher's WIFI module. One worker exchanges one
// frame at a time in strict turns (prepare, send, receive until an answer is accepted);
// when a send or a receive fails it reconnects and sends the same frame again, and the
// third failure in a row ends the link (the connection's observer hears it is lost).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "links/LinkPort.h"
#include "platform/Event.h"
#include "platform/Socket.h"
#include "platform/WaitSet.h"
#include "protocol/DeviceProfile.h"
#include "protocol/LinkBuffer.h"

constexpr int NET_READ_SIZE = 512;   // bytes asked for per read
constexpr int NET_RETRY_LIMIT = 2;   // LB_RETRY above this ends the link: three tries in all
constexpr int NET_EVENT_COUNT = 4;

class CNetPort : public CLinkPort {
public:
    explicit CNetPort(CCommand& command);
    ~CNetPort() override;

    // The user's thread, without the connection's lock. Results: 1 success, 0 failure.
    int Open();  // connects to the address and port set last
    // Sets the address (and the port when the target names one), then opens.
    int OpenTarget(const LinkTarget& target) override;
    void CancelOpen() override;
    void PrepareOpen() override;
    const std::string& IpAddress() const { return m_strIpAddress; }
    int NetPort() const { return m_nNetPort; }
    int Start() override;  // starts the worker on the queued version query
    int Close() override;  // stops and joins the worker, then closes the socket
    // Why the last open could not connect; empty when it did.
    std::string LastOpenError() const override { return m_strLastOpenError; }

private:
    friend class CLinkTestPeer;

    // Wait-set members in priority order (stop first), as in m_hNetEvents.
    enum WaitMember { WAIT_STOP = EXCHANGE_WAIT_STOP, WAIT_PREPARE = 1, WAIT_SEND = 2, WAIT_RECEIVE = 3 };

    int PortWorker();
    ExchangeTurn BeginTurn() override;
    ExchangePause RunStep(int member) override;
    // Each step sets the next step's event, so a turn almost always finds its member set.
    int ReadyMember() const override;
    // After a send the device's answer is read as it arrives, during the send's pause.
    void PauseAfterStep(const ExchangePause& pause) override;
    int Connect();
    // Looks the host name up into m_strIpAddress; 0 with the reason as the open's error.
    int LookUpHost(const std::string& name);
    int Reconnect();
    int SendFrame();
    int ReceiveFrame();
    int ReadAnswerPiece();
    void ReportLinkLost(LinkFailure cause, const char* step, const std::string& reason);
    void FailureStep(const char* step, const std::string& reason);
    bool StopRequested() const { return m_hStopEvent.IsSet(); }

    SocketHandle m_socket = INVALID_SOCKET_HANDLE;  // holds one socket-layer start-up while valid
    CEvent m_hStopEvent;
    CEvent m_hPrepareEvent;
    CEvent m_hSendEvent;
    CEvent m_hReceiveEvent;
    int m_nRecvTimeout;  // milliseconds
    CEvent* m_hNetEvents[NET_EVENT_COUNT] = {};
    CWaitSet m_waitSet;  // the four events in the order of m_hNetEvents
    std::chrono::steady_clock::time_point m_tSent;  // the last send: the answer's deadline counts from it
    bool m_bAnswerInPause = false;    // the pause under way follows a send: it reads the answer
    bool m_bAnswerReadFailed = false;  // a read in that pause failed; the receive step reports it
    std::string m_strLastOpenError;
    std::string m_strStepError;  // why the last send or receive step failed (the worker's)
    LinkFailure m_eStepFailure = LinkFailure::None;  // and its cause
    std::string m_strIpAddress = DEVICE_NET_ADDRESS;  // dotted text, set just before Open
    int m_nNetPort = DEVICE_NET_PORT;                 // the device's port unless a target names one
    unsigned char m_byNetSendStage[LB_SIZE] = {};
    unsigned char m_byNetRecvBuf[NET_READ_SIZE] = {};
};

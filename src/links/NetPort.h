// The network link: a TCP client to the switcher's WIFI module. One worker exchanges one
// frame at a time in strict turns (prepare, send, receive until an answer is accepted);
// when a send or a receive fails it reconnects and sends the same frame again, and the
// third failure in a row closes the link (WM_LINK_CLOSED to the main window).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/Event.h"
#include "platform/Socket.h"
#include "platform/WaitSet.h"
#include "platform/WorkerThread.h"
#include "protocol/LinkBuffer.h"

constexpr int NET_DEVICE_PORT = 8899;
constexpr const char* NET_DEVICE_ADDRESS = "10.10.100.254";  // until the operator types another
constexpr int NET_READ_SIZE = 512;       // bytes asked for per read
constexpr int NET_MAX_FAILURES = 2;      // LB_RETRY above this ends the link: three tries in all
constexpr int NET_EVENT_COUNT = 4;

// The worker's wait set, in priority order (stop first).
constexpr int NET_EVENT_STOP = 0;
constexpr int NET_EVENT_PREPARE = 1;
constexpr int NET_EVENT_SEND = 2;
constexpr int NET_EVENT_RECEIVE = 3;

class CNetPort {
public:
    CNetPort();
    virtual ~CNetPort();
    CNetPort(const CNetPort&) = delete;
    CNetPort& operator=(const CNetPort&) = delete;

    // Main window's thread, without g_csMainLock. Results: 1 success, 0 failure.
    int Open();   // connects to g_strIpAddress:g_nNetPort
    int Start();  // starts the worker on the queued version query
    int Close();  // stops and joins the worker, then closes the socket

    // The worker and its steps (worker thread, g_csMainLock held while a step runs).
    static int PortWorker(CNetPort* port);
    int Connect();
    int Reconnect();
    int SendFrame();
    int ReceiveFrame();
    void ReportLinkLost();

    SocketHandle m_socket = INVALID_SOCKET_HANDLE;  // holds one socket-layer start-up while valid
    std::unique_ptr<CWorkerThread> m_pWorkerThread;
    CEvent m_hStopEvent;
    CEvent m_hPrepareEvent;
    CEvent m_hSendEvent;
    CEvent m_hReceiveEvent;
    int m_bRunning = 1;  // written by the worker, read by others: LoadShared/StoreShared
    int m_nRecvTimeout;  // milliseconds

private:
    void FailureStep();
    void CloseSocket();
    bool StopRequested() const { return m_hStopEvent.IsSet(); }

    CWaitSet m_waitSet;  // the four events in the order of g_hNetEvents
    std::chrono::steady_clock::time_point m_tSent;  // the last send: the answer's deadline counts from it
};

// The wait set of the instance constructed last, in priority order; null after it ended.
extern CEvent* g_hNetEvents[NET_EVENT_COUNT];
extern std::string g_strIpAddress;  // dotted text; the window sets it just before Open
extern int g_nNetPort;              // NET_DEVICE_PORT; nothing in the product changes it
extern unsigned char g_byNetSendStage[LB_SIZE];
extern unsigned char g_byNetRecvBuf[NET_READ_SIZE];

// One switcher's connection: its protocol object (queue, link buffers, state copies,
// version block, switch flag, link type and lock), its transports, and the connection
// sequence around them (the link type, an empty queue, the version query first; the
// version accepted, the first state poll, then polling; on close the worker joined, the
// queue emptied, the state reset). Nothing of it is process-wide: a program holds as many
// connections as it drives switchers. The panel's window, the command-line tool, the
// server and the tests all connect through it.
//
// What the connection learns reaches its observer (ConnectionObserver.h) on the worker's
// thread; the observer hands it over to its user's thread, which answers by calling the
// connection (Close after a refusal or a lost link).
//
// Link types and transports meet in one table (Connection.cpp); a new link type is a new
// row there and a new CLinkPort.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "links/LinkPort.h"
#include "platform/WorkerThread.h"
#include "protocol/Command.h"

class CSerialPort;
class CUsbPort;
class CNetPort;

// What a user may read of the connection at any time, without waiting for its worker
// longer than one step.
struct ConnectionSnapshot {
    int nLinkType = LINK_NONE;
    int bStateKnown = 0;      // the device has reported its state on this connection
    int nRouting = ROUTING_A;  // the routing the panel shows (the device's once known)
    int nRole = 1;            // non-zero: a host unit
    int bSwitchPending = 0;
    std::string strVersionTag;  // the version block's tag as the device sent it (raw bytes)
};

class CConnection {
public:
    explicit CConnection(CConnectionObserver* observer = nullptr);
    ~CConnection();  // stops an open under way, waits for a close, closes an open link
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    // Set while no link is open or opening.
    void SetObserver(CConnectionObserver* observer) { m_command.SetObserver(observer); }

    // The caller's thread, no worker running. Sets the link type, opens the transport for
    // `target` and empties the queue: 1. When the transport cannot be opened the link
    // type returns to none: 0 (LastOpenError says why).
    int Open(int linkType, const LinkTarget& target);
    // Queues the version query, step 1 of the connection sequence. Once a worker may run,
    // the caller holds the connection's lock.
    void QueueVersionQuery();
    // Starts the open transport's worker on the queued query.
    int Start();
    // Open, QueueVersionQuery under the lock, Start: the whole connect.
    int Connect(int linkType, const LinkTarget& target);
    // Open in two halves, so that the caller's thread stays free while the transport opens
    // (a connect to an absent address takes seconds, the USB link pauses as it opens):
    // BeginOpen opens the transport on a thread of its own and then calls `onOpened` on that
    // thread; the caller then calls FinishOpen on its own thread, which completes the open
    // and returns Open's result. BeginOpen returns 0 when a link is open or one is opening
    // or closing.
    int BeginOpen(int linkType, const LinkTarget& target, std::function<void()> onOpened);
    int FinishOpen();
    // Asks an open under way to give up at once (FinishOpen then returns 0).
    void CancelOpen();
    bool IsOpening() const { return m_bOpening; }

    // Closes the open link and waits for it: the worker joined, the transport closed, the
    // queue emptied, the link type none, the role byte of the desired block back to host.
    // 1 when a link was closed.
    int Close();
    // The same in two halves, so that the caller's thread stays free while the transport
    // closes (its pauses can take seconds): BeginClose stops and closes the transport on a
    // thread of its own and then calls `onClosed` on that thread; the caller then calls
    // FinishClose on its own thread. 0 when no link is open or a close is under way.
    int BeginClose(std::function<void()> onClosed);
    // Waits for the transport's close and resets the state; 1 when a close was finished
    // here, 0 when none was under way.
    int FinishClose();
    bool IsClosing() const { return m_bClosing; }

    // The operator's switch: the open link writes it once the device's state is known; a
    // switch asked for before that gives way to the device's routing. 0 for a routing
    // other than ROUTING_A / ROUTING_B.
    int RequestSwitch(int routing) { return m_command.RequestSwitch(routing); }
    ConnectionSnapshot Snapshot() const;

    // The link type opened last (LINK_NONE after a close).
    int LinkType() const { return m_nLinkType; }
    // The link type of the open or opening link, as the protocol sees it.
    int ProtocolLinkType() const { return m_command.m_nLinkType; }
    // The transport of a link type, made on first use; null for a type none serves.
    CLinkPort* PortFor(int linkType);
    CSerialPort& Serial();
    CUsbPort& Usb();
    CNetPort& Net();
    CCommand& Command() { return m_command; }
    const CCommand& Command() const { return m_command; }

    // Why the last Open of a type failed: the system's text (empty when there was nothing
    // to open), and for a serial port its errno.
    std::string LastOpenError() const { return m_strLastOpenError; }
    int LastOpenErrno() const { return m_nLastOpenErrno; }
    // The step and reason of the open link's last failure ("receive: connection broken").
    std::string LastFailure() const;

    // Every write and read of every link, from the next Start on; null for none.
    void SetFrameTap(CFrameTap* pTap);

private:
    void ResetAfterClose();
    // Open's steps before and after the transport's own open, on the caller's thread.
    CLinkPort* PrepareOpen(int linkType);
    int CompleteOpen(CLinkPort* port, int linkType, int opened);
    // Runs `step` on m_background, then `onDone` there.
    void RunInBackground(std::function<void()> step, std::function<void()> onDone);

    CCommand m_command;  // first: the transports use it
    std::unique_ptr<CSerialPort> m_pSerial;
    std::unique_ptr<CUsbPort> m_pUsb;
    std::unique_ptr<CNetPort> m_pNet;
    CLinkPort* m_pOpen = nullptr;  // the transport of the open link
    CLinkPort* m_pLast = nullptr;  // the transport opened last, for its failure
    int m_nLinkType = 0;
    bool m_bClosing = false;
    bool m_bOpening = false;
    int m_nOpeningType = 0;
    CLinkPort* m_pOpening = nullptr;
    int m_nOpened = 0;           // the transport's open result, written by m_background
    CWorkerThread m_background;  // runs the transport's open or close for BeginOpen / BeginClose
    CFrameTap* m_pTap = nullptr;
    std::string m_strLastOpenError;
    int m_nLastOpenErrno = 0;
};

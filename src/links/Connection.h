// One switcher's connection: its protocol object (queue, link buffers, state copies,
// version block, switch flag, link type and lock), its transports, and the connection
// sequence around them (the link type, an empty queue, the version query first; the
// version accepted, the first state poll, then polling; on close the worker joined, the
// queue emptied, the state reset). Nothing of it is process-wide: a program holds as many
// connections as it drives switchers. The panel's window, the command-line tool, the
// server and the tests all connect through it.
//
// Its state is its own: a user gives commands (connect, switch, close) and is handed
// what it needs to know. What the connection learns reaches its observer
// (ConnectionObserver.h) on the worker's thread, each event with a snapshot of the state
// the worker took under the lock it already held; the observer hands it over to its
// user's thread, which keeps the last one it was handed and answers by calling the
// connection (Close after a refusal or a lost link). No call of a user's waits for a
// worker's step, pause or reconnect, except the close, which joins the worker.
//
// Link kinds and transports meet in one table (LinkKinds.h): the connection makes a
// kind's port from its row; a new kind is a new row there and its CLinkPort.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "links/LinkPort.h"
#include "platform/WorkerThread.h"
#include "protocol/Command.h"

struct LinkKindRow;

// Makes the transport of a kind in place of its row's own port class, or returns null for
// the row's: the server runs its network links on one event loop this way (NetLoopPort.h).
using LinkPortMaker = std::function<std::unique_ptr<CLinkPort>(const LinkKindRow& row, CCommand& command)>;

class CConnection {
public:
    explicit CConnection(CConnectionObserver* observer = nullptr, LinkPortMaker portMaker = {});
    ~CConnection();  // stops an open under way, waits for a close, closes an open link
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    // Set while no link is open or opening.
    void SetObserver(CConnectionObserver* observer) { m_command.SetObserver(observer); }

    // The caller's thread, no worker running. Sets the link type, opens the transport for
    // `target` and empties the queue: 1. When the transport cannot be opened the link
    // type returns to none: 0 (LastOpenError says why).
    int Open(int linkType, const LinkTarget& target);
    // Starts the open link on the connection sequence: queues the version query (under the
    // connection's lock, as every frame the user queues) and starts the transport's worker.
    int Start();
    // Open, then Start: the whole connect.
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
    // other than ROUTING_A / ROUTING_B. Never waits for the worker.
    int RequestSwitch(int routing) { return m_command.RequestSwitch(routing); }

    // The link type of the open or opening link (LINK_NONE when there is none, and once a
    // close has been finished).
    int LinkType() const { return m_bOpening ? m_nOpeningType : m_nLinkType; }
    // The system says a device went away (its device path): a link on it must find it again.
    void OnDeviceRemoved(const std::string& devicePath);

    // Why the last Open of a type failed: the system's text (empty when there was nothing
    // to open), and for a serial port its errno.
    std::string LastOpenError() const { return m_strLastOpenError; }
    int LastOpenErrno() const { return m_nLastOpenErrno; }
    // The link's last failure: its cause, and its step and reason ("receive: connection
    // broken"). Read under a lock of its own that no worker holds across a wait, so it
    // never waits for a worker's step.
    LinkFailure LastFailureCause() const { return m_command.LastFailureCause(); }
    std::string LastFailure() const { return m_command.LastFailureText(); }

    // Every write and read of every link, from the next Start on; null for none.
    void SetFrameTap(CFrameTap* pTap);

private:
    friend class CConnectionTestPeer;

    // The transport of a link type, made from its kind's row on first use; null for a
    // type no kind serves.
    CLinkPort* PortFor(int linkType);
    void ResetAfterClose();
    // Open's steps before and after the transport's own open, on the caller's thread.
    CLinkPort* PrepareOpen(int linkType);
    int CompleteOpen(CLinkPort* port, int linkType, int opened);
    // Runs `step` on m_background, then `onDone` there.
    void RunInBackground(std::function<void()> step, std::function<void()> onDone);

    CCommand m_command;  // first: the transports use it
    LinkPortMaker m_portMaker;
    std::vector<std::unique_ptr<CLinkPort>> m_ports;  // by row of the kinds' table
    CLinkPort* m_pOpen = nullptr;  // the transport of the open link
    int m_nLinkType = 0;           // the link type of the open link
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

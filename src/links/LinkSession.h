// One link to the switcher at a time, opened, started and closed the same way by the
// panel's window, the command-line tool and the tests: the connection sequence around
// the transport (the link type, an empty queue, the version query first; on close the
// worker joined, the queue emptied, the state reset), the last open error for the access
// advice, the frame tap, and a close that may run off the caller's thread.
//
// Link types and transports meet in one table (LinkSession.cpp); a new link type is a new
// row there and a new CLinkPort.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "links/LinkPort.h"
#include "platform/WorkerThread.h"

class CCommand;
class CSerialPort;
class CUsbPort;
class CNetPort;

class CLinkSession {
public:
    explicit CLinkSession(CCommand& command);
    ~CLinkSession();  // waits for a close under way, closes an open link
    CLinkSession(const CLinkSession&) = delete;
    CLinkSession& operator=(const CLinkSession&) = delete;

    // The caller's thread, no worker running. Sets g_nLinkType, opens the transport for
    // `target` and empties the queue: 1. When the transport cannot be opened the link
    // type returns to none: 0 (LastOpenError says why).
    int Open(int linkType, const LinkTarget& target);
    // Queues the version query, step 1 of the connection sequence. Once a worker may run,
    // the caller holds g_csMainLock.
    void QueueVersionQuery();
    // Starts the open transport's worker on the queued query.
    int Start();
    // Open, QueueVersionQuery under g_csMainLock, Start: the whole connect.
    int Connect(int linkType, const LinkTarget& target);
    // Open in two halves, so that the caller's thread stays free while the transport opens
    // (a connect to an absent address takes seconds, the USB link pauses as it opens):
    // BeginOpen opens the transport on a thread of its own and then calls `onOpened` on that
    // thread; the caller then calls FinishOpen on its own thread, which completes the open
    // and returns Open's result. BeginOpen returns 0 when a link is open or one is opening
    // or closing.
    int BeginOpen(int linkType, const LinkTarget& target, std::function<void()> onOpened);
    int FinishOpen();
    bool IsOpening() const { return m_bOpening; }

    // Closes the open link and waits for it: the worker joined, the transport closed, the
    // queue emptied, g_nLinkType none, the role byte of the desired block back to host.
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

    // The link type opened last (LINK_NONE after a close).
    int LinkType() const { return m_nLinkType; }
    // The transport of a link type, made on first use; null for a type none serves.
    CLinkPort* PortFor(int linkType);
    CSerialPort& Serial();
    CUsbPort& Usb();
    CNetPort& Net();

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

    CCommand& m_command;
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

// What the three links share: the worker's life (start, stop, join, the running flag),
// the one exchange loop every worker runs (wait, lock, step, pause), the prepare step, the
// count of failures in a row, the link-lost report, the frame tap and the reason of the
// last failure. What differs between the links is what each turn waits for and how long,
// what each step does (write, read, re-send, reopen, reconnect) and its pacing: a link
// gives those as its turn and its steps, in the order of its worker cycle.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/WorkerThread.h"
#include "protocol/ConnectionObserver.h"
#include "protocol/LinkBuffer.h"

class CCommand;
class CEvent;
class CWaitSet;

// Member 0 of every link's wait set: the stop event, first in priority.
constexpr int EXCHANGE_WAIT_STOP = 0;

enum class LinkDirection { ToDevice, FromDevice };

// Sees every byte a link writes to or reads from the device, as it crosses the link: the
// serial bytes, a USB report's data after its id, the network stream. Called on the
// link's worker with the connection's lock held: it must return at once and call nothing
// back.
class CFrameTap {
public:
    virtual ~CFrameTap() = default;
    virtual void OnLinkBytes(LinkDirection direction, const unsigned char* bytes, int count,
                             std::chrono::steady_clock::time_point time) = 0;
};

// What the operator chose to connect to; each link takes the part it needs.
struct LinkTarget {
    std::string strSerialPath;  // the port's device path ("/dev/ttyUSB0")
    std::string strIpAddress;   // dotted IPv4 text
    int nNetPort = 0;           // 0: the device's port
    // A name to look up (IPv4) when the link opens, in place of strIpAddress; empty: none.
    std::string strHostName;
    // Which USB switcher to open when several are plugged in; both empty: the first one
    // found (the only one). A path is the system's device path ("/dev/hidraw2"); a serial
    // number is the one the device reports. With both, the device must match both.
    std::string strUsbPath;
    std::string strUsbSerialNumber;
};

class CLinkPort {
public:
    virtual ~CLinkPort();
    CLinkPort(const CLinkPort&) = delete;
    CLinkPort& operator=(const CLinkPort&) = delete;

    // The connection's view of a link (the user's thread, without the connection's lock).
    virtual int OpenTarget(const LinkTarget& target) = 0;
    virtual int Start() = 0;
    virtual int Close() = 0;
    // Why the last open could not open the device: the system's error text; empty when
    // it opened, or when there was nothing to open.
    virtual std::string LastOpenError() const = 0;
    // Asks an open under way on another thread to give up at once (a connect that waits
    // for an answer). It stays given up until the next open is prepared (PrepareOpen).
    virtual void CancelOpen() {}
    virtual void PrepareOpen() {}
    // The operating system's error number of the last failed open, where the link keeps
    // one (the serial port's, for the access advice); 0 otherwise.
    virtual int LastOpenErrno() const { return 0; }
    // The system says the device at `path` went away: a link on it must find it again.
    virtual void OnDeviceRemoved(const std::string& path) { (void)path; }

    int IsRunning() const;
    // Set while no worker runs; null for none.
    void SetFrameTap(CFrameTap* pTap) { m_pTap = pTap; }
    // The step and the system's reason of the last failure of the link ("send: Broken
    // pipe"); empty before any. Kept across Close so that a caller can say why.
    std::string LastFailure() const;

protected:
    // `linkType`: the link type the port runs while its connection names none (a port
    // driven on its own, by a test).
    CLinkPort(CCommand& command, int linkType) : m_command(command), m_nLinkType(linkType) { BindBuffers(); }

    // Takes the connection's link type and the protocol's buffer pair for it: every open
    // and start does, so that one port class serves any link type its row names.
    void BindBuffers();
    LinkBuffer& Rx() { return *m_pRx; }
    LinkBuffer& Tx() { return *m_pTx; }

    // Starts `worker` on the link's thread with the running flag set; 0 when the thread
    // cannot be created or one runs already.
    int StartWorker(std::function<int()> worker);

    // One turn of the exchange as the link sees it before it waits.
    struct ExchangeTurn {
        bool bEnd = false;  // the worker ends without waiting (the link gave up)
        int nWaitMs = 0;    // how long this turn waits for a member of the wait set
    };
    // How a step ends: the pause before the next turn, and whether the pause holds the
    // connection's lock (the USB link paces its cycle under it) or not.
    struct ExchangePause {
        int nMs = 0;
        bool bUnderLock = false;
    };
    // The exchange loop: each turn waits on `waits` (member 0, the stop event, first) for
    // the link's wait, takes the connection's lock, ends on the stop member, else runs the
    // link's step for the member signalled (or WAIT_RESULT_TIMEOUT / WAIT_RESULT_FAILED)
    // and pauses as the step says. Returns the worker's exit code.
    int RunExchange(CWaitSet& waits);
    virtual ExchangeTurn BeginTurn() = 0;           // without the lock
    virtual ExchangePause RunStep(int member) = 0;  // with the lock
    virtual void AfterWait(int member) { (void)member; }  // without the lock, for the trace
    // The pause that ends a step, after the lock is released (or under it, when the step
    // paces its cycle under the lock). A link that takes the device's answer while it
    // pauses does so here; the pause's length stays the step's.
    virtual void PauseAfterStep(const ExchangePause& pause);
    // The member the wait would return at once, when the link can tell without asking the
    // system (the first one set, in priority order); -1 when none is set or it cannot tell,
    // and the turn waits on the wait set. A link whose steps set the next step's event
    // itself thereby saves a system call on every turn.
    virtual int ReadyMember() const { return -1; }

    // A failure of the frame under way: counts it in `counter` (saturating) and tells
    // whether the count has passed `limit`, so that the link gives up.
    static bool CountFailure(unsigned char& counter, int limit);
    // Sets `stop` (when the worker runs) and blocks until the worker has ended.
    void StopWorker(CEvent* pStop);
    bool WorkerJoinable() const { return m_worker.Joinable(); }
    // The shared prepare step: the queue's head when a frame waits, else the sync frame.
    // The worker holds the connection's lock.
    void PrepareFrame(LinkBuffer& tx);
    // Tells the connection's observer that the link of `linkType` is lost, with the failure
    // noted last (its cause and its text).
    void TellLinkLost(int linkType);
    // A message of the link's own for the operator, handed over without waiting.
    void TellMessage(const std::string& caption, const std::string& text, LinkMessageKind kind);
    void TapBytes(LinkDirection direction, const unsigned char* bytes, int count) const {
        if (m_pTap && count > 0)
            m_pTap->OnLinkBytes(direction, bytes, count, std::chrono::steady_clock::now());
    }
    // Keeps the cause and the reason (and prints them under trace) as the connection's
    // last failure.
    void NoteFailure(LinkFailure cause, const char* step, const std::string& reason);
    void ClearFailure();

    CCommand& m_command;  // the connection's protocol object: buffers, queue, receiver, lock
    int m_nLinkType;      // the link type the port runs (BindBuffers)
    CWorkerThread m_worker;
    int m_bRunning = 0;  // 1 from Start until the worker ends: LoadShared/StoreShared

private:
    friend class CLinkTestPeer;

    CFrameTap* m_pTap = nullptr;
    LinkBuffer* m_pRx = nullptr;  // the pair of m_nLinkType (BindBuffers)
    LinkBuffer* m_pTx = nullptr;
};

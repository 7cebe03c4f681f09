// The protocol object of one connection: its state (CProtocolState), the outgoing queue
// with its operations, the receiver that assembles, validates and acts on the device's
// answers, the version check and the connection sequence around it. Every operation runs
// under m_csMainLock, except ClearQueue, which the user calls only while no worker runs.
// What it learns it tells its observer (ConnectionObserver.h).
#pragma once

#include <mutex>
#include <string>

#include "protocol/ConnectionObserver.h"
#include "protocol/LinkBuffer.h"
#include "protocol/ProtocolState.h"
#include "protocol/SendDataQueue.h"

class CCommand : public CProtocolState {
public:
    CCommand() = default;
    virtual ~CCommand() = default;

    // Set while no worker runs; null for none (what happens is then told nobody).
    void SetObserver(CConnectionObserver* pObserver) { m_pObserver = pObserver; }
    CConnectionObserver* Observer() const { return m_pObserver; }

    // Queue
    void AddSendData(CSendData* data);
    int HasSendData() const;
    int LoadHead(LinkBuffer* dest) const;
    void RemoveHead();
    void DropHead(int linkType);
    void ClearQueue();
    int QueueSize() const { return m_queue.GetSize(); }

    // The two queued reads, for the open link type: the version query and a state read.
    CSendData* MakeQueryFrame(int cmd, int sub);
    CSendData* MakeStateFrame(int cmd, int block, int sub);

    // The connection sequence: the version query first, then, once the device's version
    // is accepted and the unit is a host, the state polling. Once a worker runs, the
    // caller holds m_csMainLock.
    void QueueHandshakeFrame(CSendData* frame, int step);
    void QueueVersionQuery();     // step 1: reads the version block
    void BeginStatePolling();     // step 2: the first state poll

    // Buffers
    void ResetLinkBuffers(int linkType, bool alsoSend);

    // Receiver
    int ReceiveData(int linkType, const unsigned char* bytes, int count);
    int CheckFrame(LinkBuffer& rx);
    int OnStateBlock(LinkBuffer& rx);
    int OnVersionBlock(LinkBuffer& rx);

    // The state a user may see, as one copy. The caller holds m_csMainLock, or no worker
    // runs; the observer's calls carry one taken so.
    ConnectionSnapshot Snapshot() const;

    // The link's last failure: its cause and its text ("receive: no answer in time").
    // Written by the link (its worker, or the open on the user's thread) and read by anyone
    // under a lock of its own that guards nothing else, so reading it never waits for a
    // worker's step. Kept across a close, so that a caller can say why.
    void NoteFailure(LinkFailure cause, const std::string& text);
    void ClearFailure();
    LinkFailure LastFailureCause() const;
    std::string LastFailureText() const;

private:
    void Tell(HandshakeVerdict verdict);
    void TellDeviceState();
    void TellSwitchDone();
    // The device holds `routing`: if that is what the operator wants, the switch is done.
    void SettleIfShown(unsigned char routing);

    CSendDataQueue m_queue;
    CConnectionObserver* m_pObserver = nullptr;
    // Guards the two below; innermost, taken for a copy only.
    mutable std::mutex m_failureMutex;
    LinkFailure m_eFailure = LinkFailure::None;
    std::string m_strFailure;
};

// The first n characters of text (ending early at a zero byte), white space trimmed.
std::string LeftTrimmed(const char* text, int n);

/*
 * Carries the part of a link's worker that does not depend on the transport. A derived port binds
 * its buffers and hands StartWorker a function; RunExchange then calls back the port's own turns
 * and steps until a stop or a turn that ends the worker. Failures are kept in the connection's
 * command object, from which the lost-link report and LastFailure read them. The running flag is
 * shared between threads and goes through LoadShared and StoreShared.
 */
#include "links/LinkPort.h"

#include <cstdio>

#include "platform/Event.h"
#include "platform/Pause.h"
#include "platform/WaitSet.h"
#include "platform/SharedValue.h"
#include "platform/Trace.h"
#include "protocol/Command.h"

CLinkPort::~CLinkPort() = default;

void CLinkPort::BindBuffers() {
    // A connection type without a receive buffer is not taken over: the port keeps its own type,
    // and the pair is looked up for that.
    if (m_command.RxBufferFor(m_command.m_nLinkType)) m_nLinkType = m_command.m_nLinkType;
    m_pRx = m_command.RxBufferFor(m_nLinkType);
    m_pTx = m_command.TxBufferFor(m_nLinkType);
}

int CLinkPort::IsRunning() const { return LoadShared(const_cast<int&>(m_bRunning)); }

int CLinkPort::StartWorker(std::function<int()> worker) {
    // Set before the thread starts; set afterwards, it could overwrite the 0 of a worker that has
    // already ended.
    StoreShared(m_bRunning, 1);
    const int started = m_worker.Start([this, worker = std::move(worker)] {
        const int code = worker();
        StoreShared(m_bRunning, 0);
        return code;
    });
    if (!started) StoreShared(m_bRunning, 0);
    return started;
}

void CLinkPort::StopWorker(CEvent* pStop) {
    // The worker sees the stop at its next wait; joining blocks until it has ended, even
    // when it has not begun its first cycle yet.
    if (m_worker.Joinable()) {
        if (pStop) pStop->Set();
        m_worker.Join();
    }
    StoreShared(m_bRunning, 0);
}

int CLinkPort::RunExchange(CWaitSet& waits) {
    for (;;) {
        const ExchangeTurn turn = BeginTurn();
        if (turn.bEnd) return WORKER_EXIT_CODE;
        int member = ReadyMember();
        if (member < 0) member = waits.Wait(turn.nWaitMs);
        AfterWait(member);
        std::unique_lock<CCriticalSection> lock(m_command.m_csMainLock);
        if (member == EXCHANGE_WAIT_STOP) return WORKER_EXIT_CODE;
        const ExchangePause pause = RunStep(member);
        // The lock object lives for one pass of the loop, so even a pause under the lock releases
        // it before the next wait.
        if (!pause.bUnderLock) lock.unlock();
        PauseAfterStep(pause);
    }
}

void CLinkPort::PauseAfterStep(const ExchangePause& pause) { Pause(pause.nMs); }

bool CLinkPort::CountFailure(unsigned char& counter, int limit) {
    // Stops at 255, since a wrap to 0 would look like a fresh start. With a limit of 2, the first
    // two failures return false and the third returns true.
    if (counter < 0xFF) ++counter;
    return counter > limit;
}

void CLinkPort::PrepareFrame(LinkBuffer& tx) {
    if (m_command.HasSendData()) {
        m_command.LoadHead(&tx);
    } else {
        m_command.BuildSyncFrame();
    }
}

void CLinkPort::TellLinkLost(int linkType) {
    if (CConnectionObserver* observer = m_command.Observer())
        observer->OnLinkLost(linkType, m_command.LastFailureCause(), m_command.LastFailureText());
}

void CLinkPort::TellMessage(const std::string& caption, const std::string& text, LinkMessageKind kind) {
    if (CConnectionObserver* observer = m_command.Observer())
        observer->OnLinkMessage(caption, text, kind);
    else
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

void CLinkPort::NoteFailure(LinkFailure cause, const char* step, const std::string& reason) {
    const std::string line = std::string(step) + (reason.empty() ? "" : ": " + reason);
    m_command.NoteFailure(cause, line);
    if (TraceEnabled()) Trace((line + "\n").c_str());
}

void CLinkPort::ClearFailure() { m_command.ClearFailure(); }

std::string CLinkPort::LastFailure() const { return m_command.LastFailureText(); }

#include "protocol/Command.h"

#include <algorithm>

#include "platform/SharedValue.h"
#include "protocol/SendData.h"

void CCommand::AddSendData(CSendData* data) { m_queue.Add(data); }

int CCommand::HasSendData() const { return m_queue.GetSize() > 0 ? 1 : 0; }

// Returns 0 and leaves dest untouched when there is nothing to load.
int CCommand::LoadHead(LinkBuffer* dest) const {
    if (m_queue.GetSize() == 0 || !dest) return 0;
    const CSendData* head = m_queue.GetAt(0);
    if (!head) return 0;
    *dest = head->m_byFrame;
    return 1;
}

void CCommand::RemoveHead() {
    if (m_queue.GetSize() > 0) m_queue.RemoveAt(0);
}

void CCommand::DropHead(int linkType) {
    ResetLinkBuffers(linkType, true);
    RemoveHead();
}

void CCommand::ClearQueue() {
    m_queue.RemoveAll();
    ResetLinkBuffers(m_nLinkType, true);
    // A new connection (or none): the device's state is unknown until it is read again.
    m_bDeviceStateKnown = 0;
}

void CCommand::ResetLinkBuffers(int linkType, bool alsoSend) {
    LinkBuffer* rx = RxBufferFor(linkType);
    LinkBuffer* tx = TxBufferFor(linkType);
    if (!rx || !tx) return;
    rx->fill(0);
    // Filling starts at index 4, so the four header bytes in the send buffer survive the reset.
    if (alsoSend) std::fill(tx->begin() + FRM_CMD, tx->end(), 0);
}

CSendData* CCommand::MakeQueryFrame(int cmd, int sub) { return MakeStateFrame(cmd, BLOCK_VERSION, sub); }

CSendData* CCommand::MakeStateFrame(int cmd, int block, int sub) {
    auto* data = new CSendData;
    LinkBuffer& f = data->m_byFrame;
    const int linkType = m_nLinkType;
    f[FRM_LINK] = static_cast<unsigned char>(linkType);
    // Only RS485 frames carry a device address here.
    if (linkType == LINK_RS485) f[FRM_ADDR] = static_cast<unsigned char>(m_nDevAddress & 0xFF);
    f[FRM_CMD] = static_cast<unsigned char>(cmd);
    f[FRM_ECHO] = 0;
    f[FRM_BLOCK] = static_cast<unsigned char>(block);
    f[FRM_SUB] = static_cast<unsigned char>(sub);
    if (cmd == CMD_READ) f[FRM_LEN] = REQUEST_DATA_LEN;  // data bytes are already 0
    // Sealing comes after the fields are filled, as the checksum covers them.
    SealFrame(f);
    return data;
}

void CCommand::QueueHandshakeFrame(CSendData* frame, int step) {
    // Marking an already sealed frame is harmless: a read's 15 data bytes put checksum and trailer
    // at 27 and 28, while these marks stand at 120 to 122.
    SetI16(frame->m_byFrame, LB_TX_STEP, static_cast<int16_t>(step));
    frame->m_byFrame[LB_TX_HANDSHAKE] = 1;
    AddSendData(frame);
}

void CCommand::QueueVersionQuery() { QueueHandshakeFrame(MakeQueryFrame(CMD_READ, SUB_DEFAULT), 1); }

void CCommand::BeginStatePolling() {
    // The device copy takes the desired block, so that nothing differs when the first
    // report has been taken; until then the worker only polls.
    CopyStateBlock(true);
    QueueHandshakeFrame(MakeStateFrame(CMD_READ, BLOCK_STATE, SUB_DEFAULT), 2);
}

void CCommand::Tell(HandshakeVerdict verdict) {
    if (m_pObserver) m_pObserver->OnHandshake(verdict, Snapshot());
}

void CCommand::TellDeviceState() {
    if (m_pObserver) m_pObserver->OnDeviceState(Snapshot());
}

void CCommand::TellSwitchDone() {
    if (m_pObserver) m_pObserver->OnSwitchDone(Snapshot());
}

ConnectionSnapshot CCommand::Snapshot() const {
    ConnectionSnapshot snapshot;
    snapshot.nLinkType = m_nLinkType;
    snapshot.bStateKnown = m_bDeviceStateKnown;
    // The count before the routing: a count that includes a click comes with its routing.
    snapshot.nSwitchCount = LoadShared(const_cast<unsigned int&>(m_nSwitchCount));
    // The routing and role bytes and the flag are shared with the user's switch.
    snapshot.nRouting = LoadShared(const_cast<unsigned char&>(m_byStateDesired[STATE_ROUTING]));
    snapshot.nRole = LoadShared(const_cast<unsigned char&>(m_byStateDesired[STATE_ROLE]));
    snapshot.bSwitchPending = LoadShared(const_cast<int&>(m_bSwitchPending));
    // The tag's bytes as they came, up to the first zero: a user that shows or publishes
    // them escapes what is not printable.
    int n = 0;
    while (n < VER_TAG_LEN && m_byDevVersion[n] != 0) ++n;
    snapshot.strVersionTag.assign(reinterpret_cast<const char*>(m_byDevVersion), static_cast<size_t>(n));
    snapshot.strDevVerTag = m_strDevVerTag;
    snapshot.strSwVerTag = m_strSwVerTag;
    std::lock_guard<std::mutex> lock(m_failureMutex);
    snapshot.eFailure = m_eFailure;
    snapshot.strFailure = m_strFailure;
    return snapshot;
}

void CCommand::NoteFailure(LinkFailure cause, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_failureMutex);
    m_eFailure = cause;
    m_strFailure = text;
}

void CCommand::ClearFailure() {
    std::lock_guard<std::mutex> lock(m_failureMutex);
    m_eFailure = LinkFailure::None;
    m_strFailure.clear();
}

LinkFailure CCommand::LastFailureCause() const {
    std::lock_guard<std::mutex> lock(m_failureMutex);
    return m_eFailure;
}

std::string CCommand::LastFailureText() const {
    std::lock_guard<std::mutex> lock(m_failureMutex);
    return m_strFailure;
}

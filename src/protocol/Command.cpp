#include "protocol/Command.h"

#include <algorithm>

#include "protocol/ProtocolState.h"

CCommand* g_pCommand = nullptr;

CCommand::CCommand() { g_pCommand = this; }

CCommand::~CCommand() {
    if (g_pCommand == this) g_pCommand = nullptr;
}

void CCommand::AddSendData(CSendData* data) { m_queue.Add(data); }

int CCommand::HasSendData() const { return m_queue.GetSize() > 0 ? 1 : 0; }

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
    ResetLinkBuffers(g_nLinkType, true);
    // A new connection (or none): the device's state is unknown until it is read again.
    g_bDeviceStateKnown = 0;
}

void CCommand::ResetLinkBuffers(int linkType, bool alsoSend) {
    LinkBuffer* rx = RxBufferFor(linkType);
    LinkBuffer* tx = TxBufferFor(linkType);
    if (!rx || !tx) return;
    rx->fill(0);
    if (alsoSend) std::fill(tx->begin() + FRM_CMD, tx->end(), 0);
}

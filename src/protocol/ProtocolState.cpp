#include "protocol/ProtocolState.h"

#include <cstring>

#include "platform/HidDevice.h"
#include "platform/SharedValue.h"

// The USB output report is the HID layer's report.
static_assert(USB_REPORT_SIZE == HID_REPORT_SIZE);

CProtocolState::CProtocolState() { ResetProtocolState(); }

int CProtocolState::NextSequence() {
    std::lock_guard<std::mutex> lock(m_seqMutex);
    return static_cast<int>(m_seqEngine() % FRM_SEQ_MODULUS);
}

void CProtocolState::CopyStateBlockLocked(bool toDevice) {
    if (toDevice) {
        m_byStateDevice[STATE_ROUTING] = LoadShared(m_byStateDesired[STATE_ROUTING]);
        std::memcpy(m_byStateDevice + STATE_ROUTING + 1, m_byStateDesired + STATE_ROUTING + 1,
                    STATE_BLOCK_SIZE - 1);
    } else {
        StoreShared(m_byStateDesired[STATE_ROUTING], m_byStateDevice[STATE_ROUTING]);
        // The role byte is read by the user without m_csMainLock.
        StoreShared(m_byStateDesired[STATE_ROLE], m_byStateDevice[STATE_ROLE]);
        std::memcpy(m_byStateDesired + STATE_ROLE + 1, m_byStateDevice + STATE_ROLE + 1,
                    STATE_BLOCK_SIZE - STATE_ROLE - 1);
    }
}

LinkBuffer* CProtocolState::RxBufferFor(int linkType) {
    return const_cast<LinkBuffer*>(static_cast<const CProtocolState*>(this)->RxBufferFor(linkType));
}

const LinkBuffer* CProtocolState::RxBufferFor(int linkType) const {
    switch (linkType) {
        case LINK_COM:
        case LINK_RS485:
            return &m_byComRx;
        case LINK_USB:
            return &m_byUsbRx;
        case LINK_WIFI:
        case LINK_NETWORK:
            return &m_byNetRx;
        default:
            return nullptr;
    }
}

LinkBuffer* CProtocolState::TxBufferFor(int linkType) {
    return const_cast<LinkBuffer*>(static_cast<const CProtocolState*>(this)->TxBufferFor(linkType));
}

const LinkBuffer* CProtocolState::TxBufferFor(int linkType) const {
    switch (linkType) {
        case LINK_COM:
        case LINK_RS485:
            return &m_byComTx;
        case LINK_USB:
            return &m_byUsbTx;
        case LINK_WIFI:
        case LINK_NETWORK:
            return &m_byNetTx;
        default:
            return nullptr;
    }
}

void CProtocolState::SeedFrameSequence(unsigned int seed) {
    std::lock_guard<std::mutex> lock(m_seqMutex);
    m_seqEngine.seed(seed);
}

int CProtocolState::SealFrame(LinkBuffer& buf) {
    buf[FRM_SEQ] = static_cast<unsigned char>(NextSequence());
    // What the PC sends fits the frame area, checksum and trailer included.
    const int n = buf[FRM_LEN] <= FRM_MAX_SEND_DATA ? buf[FRM_LEN] : FRM_MAX_SEND_DATA;
    buf[ChecksumIndex(n)] = FrameChecksum(buf, n);
    buf[TrailerIndex(n)] = FRM_TRAILER;
    buf[LB_TX_SEALED] = 1;
    return 1;
}

int CProtocolState::BuildSyncFrame() {
    const int linkType = m_nLinkType;
    LinkBuffer* tx = TxBufferFor(linkType);
    if (!tx) return 1;
    LinkBuffer& buf = *tx;
    buf[FRM_LINK] = static_cast<unsigned char>(linkType);
    buf[FRM_ADDR] = linkType == LINK_RS485 ? static_cast<unsigned char>(m_nDevAddress & 0xFF) : 0;
    buf[LB_TX_SYNC] = 1;
    buf[FRM_CMD] = CMD_WRITE;
    buf[FRM_ECHO] = 0;
    buf[FRM_BLOCK] = BLOCK_STATE;
    buf[FRM_LEN] = REQUEST_DATA_LEN;

    bool changed = false;
    if (m_bDeviceStateKnown) {
        for (int i = 0; i < STATE_BLOCK_SIZE; ++i) {
            // The routing byte is the operator's switch, stored by the user without
            // m_csMainLock: read once, it is what this write carries and what the device
            // copy takes, so an acknowledgement can be matched against it.
            const unsigned char d = i == STATE_ROUTING ? LoadShared(m_byStateDesired[STATE_ROUTING])
                                                       : m_byStateDesired[i];
            if (d != m_byStateDevice[i]) {
                m_byStateDevice[i] = d;
                changed = true;
            }
            buf[FRM_DATA + i] = d;
        }
    }
    if (changed) {
        buf[FRM_SUB] = SUB_DEFAULT;
    } else {
        buf[FRM_CMD] = CMD_READ;
        buf[FRM_BLOCK] = BLOCK_STATE;
        buf[FRM_SUB] = SUB_DEFAULT;
        buf[FRM_LEN] = REQUEST_DATA_LEN;
        std::memset(&buf[FRM_DATA], 0, REQUEST_DATA_LEN);
    }
    return SealFrame(buf);
}

void CProtocolState::ClearLinkRx() {
    if (LinkBuffer* rx = RxBufferFor(m_nLinkType)) rx->fill(0);
}

void CProtocolState::ResetProtocolState() {
    m_nLinkType = LINK_NONE;
    m_byDevVersion[VER_ROLE] = 1;
    StoreShared(m_byStateDesired[STATE_ROUTING], ROUTING_A);
    StoreShared(m_byStateDesired[STATE_ROLE], 1);
    for (LinkBuffer* tx : {&m_byComTx, &m_byUsbTx, &m_byNetTx}) {
        tx->fill(0);
        WriteRequestHeader(*tx);
    }
    for (LinkBuffer* rx : {&m_byComRx, &m_byUsbRx, &m_byNetRx}) rx->fill(0);
    m_nDevAddress = 1;
    m_bDeviceStateKnown = 0;
}

void CProtocolState::CopyStateBlock(bool toDevice) {
    std::lock_guard<std::mutex> lock(m_csSwitchLock);
    CopyStateBlockLocked(toDevice);
}

int CProtocolState::RequestSwitch(int routing) {
    if (routing != ROUTING_A && routing != ROUTING_B) return 0;
    std::lock_guard<std::mutex> lock(m_csSwitchLock);
    StoreShared(m_byStateDesired[STATE_ROUTING], routing);
    StoreShared(m_bSwitchPending, 1);
    StoreShared(m_nSwitchCount, m_nSwitchCount + 1);  // after the routing: see Snapshot
    return 1;
}

int CProtocolState::SettleSwitch(int routing) {
    std::lock_guard<std::mutex> lock(m_csSwitchLock);
    // A click since the receiver's compare has changed the routing: it stays pending.
    if (LoadShared(m_byStateDesired[STATE_ROUTING]) != routing) return 0;
    StoreShared(m_bSwitchPending, 0);
    return 1;
}

int CProtocolState::AdoptDeviceState(int desiredRouting) {
    std::lock_guard<std::mutex> lock(m_csSwitchLock);
    // A request since the receiver's compare (even one for the routing already desired)
    // has set the flag: the operator's choice stands over the report.
    if (LoadShared(m_bSwitchPending) != 0 ||
        LoadShared(m_byStateDesired[STATE_ROUTING]) != desiredRouting)
        return 0;
    CopyStateBlockLocked(false);
    return 1;
}

void CProtocolState::AdoptFirstReport() {
    std::lock_guard<std::mutex> lock(m_csSwitchLock);
    // Only a routing other than the desired one is taken over, as any report's would be:
    // the other bytes of the desired block stand, and are written if they differ.
    if (LoadShared(m_byStateDesired[STATE_ROUTING]) != m_byStateDevice[STATE_ROUTING])
        CopyStateBlockLocked(false);
    StoreShared(m_bSwitchPending, 0);
    m_bDeviceStateKnown = 1;
}

// CCommand's receiver: assembles the device's answer in the link's receive buffer,
// checks that it answers the request in the send buffer, validates and dispatches it.
#include <cstring>

#include "platform/SharedValue.h"
#include "protocol/Command.h"

namespace {
// Where the assembly of a frame stands. The step is not stored: it follows from the link
// buffer's own fields (LB_RX_SYNCED, LB_RX_COUNT and the length byte), which the workers
// and the buffer resets see and clear.
enum RxStep {
    RX_HUNT,       // not synchronised: only 0x5A bytes count
    RX_OVERSIZED,  // the length byte announces more data than the frame area holds
    RX_HEADER,     // the fields up to the length byte, stored by position
    RX_DATA,       // the n data bytes, stored by position
    RX_CHECKSUM,   // the next byte is the checksum
    RX_TRAILER,    // the next byte is the trailer
    RX_COMPLETE,   // the frame is whole; further bytes are ignored until the buffer is cleared
};

RxStep StepOf(const LinkBuffer& rx) {
    if (rx[LB_RX_SYNCED] != 1) return RX_HUNT;
    const int c = rx[LB_RX_COUNT];
    const int n = rx[FRM_LEN];  // 0 until it has arrived
    // Never trust a length byte: once it is in, a length the frame area cannot hold ends
    // the frame before any data byte is stored.
    if (c > FRM_LEN && n > FRM_MAX_DATA) return RX_OVERSIZED;
    if (c < FRM_DATA) return RX_HEADER;
    if (c < FRM_DATA + n) return RX_DATA;
    if (c == ChecksumIndex(n)) return RX_CHECKSUM;
    if (c == TrailerIndex(n)) return RX_TRAILER;
    return RX_COMPLETE;
}

void CountByte(LinkBuffer& rx) {
    rx[LB_RX_COUNT] = static_cast<unsigned char>(rx[LB_RX_COUNT] + 1);
}

// The three sync bytes need not be adjacent; anything else while hunting is skipped.
void HuntSync(LinkBuffer& rx, unsigned char b) {
    if (b != FRM_SYNC_BYTE) return;
    rx[rx[LB_RX_COUNT]] = b;
    CountByte(rx);
    if (rx[LB_RX_COUNT] == FRM_SYNC_COUNT) rx[LB_RX_SYNCED] = 1;
}

void StoreByPosition(LinkBuffer& rx, unsigned char b) {
    rx[rx[LB_RX_COUNT]] = b;
    CountByte(rx);
}

void RunSwitchCompareHook(const CProtocolState& state) {
    if (state.m_switchCompareHook) state.m_switchCompareHook();
}
}  // namespace

void CCommand::SettleIfShown(unsigned char routing) {
    if (LoadShared(m_byStateDesired[STATE_ROUTING]) != routing) return;
    const int bWasPending = LoadShared(m_bSwitchPending);
    RunSwitchCompareHook(*this);
    // Keeps the flag if a click came in since the compare.
    if (SettleSwitch(routing) && bWasPending) TellSwitchDone();
}

int CCommand::ReceiveData(int linkType, const unsigned char* bytes, int count) {
    if (count <= 0 || !bytes) return 0;
    LinkBuffer* rxp = RxBufferFor(linkType);
    LinkBuffer* txp = TxBufferFor(linkType);
    if (!rxp || !txp) return 0;
    LinkBuffer& rx = *rxp;

    bool complete = false;
    for (int i = 0; i < count && !complete; ++i) {
        const unsigned char b = bytes[i];
        switch (StepOf(rx)) {
            case RX_HUNT:
                HuntSync(rx, b);
                break;
            case RX_OVERSIZED:
                rx[LB_RX_ERROR] = 1;
                return 0;
            case RX_HEADER:
            case RX_DATA:
                StoreByPosition(rx, b);
                if (StepOf(rx) == RX_OVERSIZED) {
                    rx[LB_RX_ERROR] = 1;
                    return 0;
                }
                break;
            case RX_CHECKSUM:
                rx[LB_CHECKSUM] = b;
                CountByte(rx);
                break;
            case RX_TRAILER:
                rx[LB_TRAILER] = b;
                CountByte(rx);
                complete = true;  // the bytes after the trailer in this input are discarded
                break;
            case RX_COMPLETE:
                break;  // the buffer already holds a complete frame
        }
    }
    if (!complete) return 0;

    const LinkBuffer& tx = *txp;
    if (rx[FRM_ECHO] != tx[FRM_ECHO] || (linkType == LINK_USB && rx[FRM_SEQ] != tx[FRM_SEQ])) {
        rx[LB_RX_ERROR] = 1;
        return 0;
    }
    if (!CheckFrame(rx)) return 0;

    const LinkBuffer* current = TxBufferFor(m_nLinkType);
    if (current && (*current)[LB_TX_SYNC] == 0) RemoveHead();
    ResetLinkBuffers(linkType, true);
    return 1;
}

int CCommand::CheckFrame(LinkBuffer& rx) {
    if (rx[FRM_LINK] != m_nLinkType) return 0;
    if (rx[LB_TRAILER] != FRM_TRAILER) {
        rx[LB_RX_ERROR] = 1;
        return 0;
    }
    if (FrameChecksum(rx, rx[FRM_LEN]) != rx[LB_CHECKSUM]) {
        rx[LB_RX_ERROR] = 1;
        return 0;
    }
    switch (rx[FRM_CMD]) {
        case RSP_ACK:
            // The device copy's routing is what the last write carried. A click made after
            // that write was built is not acknowledged yet and stays pending, so that the
            // next cycle writes it.
            SettleIfShown(m_byStateDevice[STATE_ROUTING]);
            return 1;
        case RSP_REFUSE:
            rx[LB_RX_ERROR] = 1;
            return 0;
        case RSP_BLOCK:
            if (rx[FRM_BLOCK] == BLOCK_VERSION) {
                OnVersionBlock(rx);
                return 1;
            }
            if (rx[FRM_BLOCK] == BLOCK_STATE) {
                OnStateBlock(rx);
                return 1;
            }
            return 0;
        case RSP_OTHER:
            return 1;
        default:
            return 0;
    }
}

int CCommand::OnStateBlock(LinkBuffer& rx) {
    const int n = rx[FRM_LEN] < STATE_BLOCK_SIZE ? rx[FRM_LEN] : STATE_BLOCK_SIZE;
    std::memcpy(m_byStateDevice, &rx[FRM_DATA], n);

    const unsigned char reported = m_byStateDevice[STATE_ROUTING];
    if (!m_bDeviceStateKnown && m_byStateDevice[STATE_ROLE] != 0) {
        // The first report of this connection: the routing the device holds is what the
        // panel shows, whatever was clicked before it was known.
        AdoptFirstReport();
        TellDeviceState();
        return 1;
    }
    m_bDeviceStateKnown = 1;

    if (m_byStateDevice[STATE_ROLE] != 0) {
        const unsigned char desired = LoadShared(m_byStateDesired[STATE_ROUTING]);
        if (reported != desired) {
            // The device changed its routing on its own, unless the operator's switch is
            // still on its way to it.
            if (LoadShared(m_bSwitchPending) == 0) {
                RunSwitchCompareHook(*this);
                if (AdoptDeviceState(desired)) TellDeviceState();
            }
        } else {
            // The device already shows what the operator wants: nothing is left to write.
            SettleIfShown(reported);
        }
    } else if (m_byStateDesired[STATE_ROLE] != 0) {
        CopyStateBlock(false);
        Tell(HandshakeVerdict::SlaveState);
    }
    return 1;
}

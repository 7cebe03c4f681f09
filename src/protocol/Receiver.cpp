// CCommand's receiver: assembles the device's answer in the link's receive buffer,
// checks that it answers the request in the send buffer, validates and dispatches it.
#include <cstring>

#include "platform/MessageTarget.h"
#include "platform/SharedValue.h"
#include "protocol/Command.h"
#include "protocol/Messages.h"
#include "protocol/ProtocolState.h"

namespace {
// A frame whose length byte announces more than the frame area holds is rejected with
// the error mark as soon as the length byte is in; the buffer then counts as complete.
bool IsOversized(const LinkBuffer& rx) {
    return rx[LB_RX_COUNT] > FRM_LEN && rx[FRM_LEN] > FRM_MAX_DATA;
}
}  // namespace

int CCommand::ReceiveData(int linkType, const unsigned char* bytes, int count) {
    if (count <= 0 || !bytes) return 0;
    LinkBuffer* rxp = RxBufferFor(linkType);
    LinkBuffer* txp = TxBufferFor(linkType);
    if (!rxp || !txp) return 0;
    LinkBuffer& rx = *rxp;

    bool complete = false;
    for (int i = 0; i < count && !complete; ++i) {
        const unsigned char b = bytes[i];
        if (rx[LB_RX_SYNCED] == 1) {
            if (IsOversized(rx)) {
                rx[LB_RX_ERROR] = 1;
                return 0;
            }
            const int c = rx[LB_RX_COUNT];
            const int n = rx[FRM_LEN];  // 0 until it has arrived
            if (c < 12 || c < n + 12) {
                rx[c] = b;
                rx[LB_RX_COUNT] = static_cast<unsigned char>(c + 1);
                if (IsOversized(rx)) {
                    rx[LB_RX_ERROR] = 1;
                    return 0;
                }
            } else if (c == n + 12) {
                rx[LB_CHECKSUM] = b;
                rx[LB_RX_COUNT] = static_cast<unsigned char>(c + 1);
            } else if (c == n + 13) {
                rx[LB_TRAILER] = b;
                rx[LB_RX_COUNT] = static_cast<unsigned char>(c + 1);
                complete = true;  // the bytes after the trailer in this input are discarded
            }
            // else: the buffer already holds a complete frame; the byte is ignored
        } else if (b == FRM_SYNC_BYTE) {
            const int c = rx[LB_RX_COUNT];
            rx[c] = b;
            rx[LB_RX_COUNT] = static_cast<unsigned char>(c + 1);
            if (c + 1 == 3) rx[LB_RX_SYNCED] = 1;
        }
    }
    if (!complete) return 0;

    const LinkBuffer& tx = *txp;
    if (rx[FRM_ECHO] != tx[FRM_ECHO] || (linkType == LINK_USB && rx[FRM_SEQ] != tx[FRM_SEQ])) {
        rx[LB_RX_ERROR] = 1;
        return 0;
    }
    if (!CheckFrame(rx)) return 0;

    const LinkBuffer* current = TxBufferFor(g_nLinkType);
    if (current && (*current)[LB_TX_SYNC] == 0) RemoveHead();
    ResetLinkBuffers(linkType, true);
    return 1;
}

int CCommand::CheckFrame(LinkBuffer& rx) {
    if (rx[FRM_LINK] != g_nLinkType) return 0;
    if (rx[LB_TRAILER] != FRM_TRAILER) {
        rx[LB_RX_ERROR] = 1;
        return 0;
    }
    const int n = rx[FRM_LEN];
    unsigned char c = 0;
    for (int i = FRM_CMD; i <= FRM_LEN + n; ++i) c ^= rx[i];
    if (c != rx[LB_CHECKSUM]) {
        rx[LB_RX_ERROR] = 1;
        return 0;
    }
    switch (rx[FRM_CMD]) {
        case RSP_ACK:
            StoreShared(g_bSwitchPending, 0);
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
    std::memcpy(g_byStateDevice, &rx[FRM_DATA], n);
    g_bDeviceStateKnown = 1;

    const unsigned char desiredRouting = LoadShared(g_byStateDesired[0]);
    if (g_byStateDevice[1] != 0) {
        if (g_byStateDevice[0] != desiredRouting) {
            if (LoadShared(g_bSwitchPending) == 0) {
                CopyStateBlock(false);
                PostToMainDlg(WM_DEVICE_STATE, 0, 0);
            }
        } else {
            // The device already shows what the operator wants: nothing is left to write.
            StoreShared(g_bSwitchPending, 0);
        }
    } else if (g_byStateDesired[1] != 0) {
        CopyStateBlock(false);
        PostToMainDlg(WM_DEVICE_STATE, 0, 0);
    }
    return 1;
}

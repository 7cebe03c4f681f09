#include "protocol/ProtocolState.h"

#include <cstring>
#include <mutex>
#include <random>

#include "platform/SharedValue.h"

CCriticalSection g_csMainLock;

LinkBuffer g_byComRx{}, g_byComTx{};
LinkBuffer g_byUsbRx{}, g_byUsbTx{};
LinkBuffer g_byNetRx{}, g_byNetTx{};
unsigned char g_byUsbReport[65] = {};

unsigned char g_byStateDesired[STATE_BLOCK_SIZE] = {};
unsigned char g_byStateDevice[STATE_BLOCK_SIZE] = {};

int g_nLinkType = LINK_NONE;
int g_nDevAddress = 1;
int g_bSwitchPending = 0;
int g_bDeviceStateKnown = 0;

unsigned char g_byDevVersion[15] = {};
std::string g_strDevVerTag = "KQ-DV1";
std::string g_strSwVerPrefix = "KQ-SV";
std::string g_strSwVerTag = "KQ-SV1";

namespace {
std::mutex g_seqMutex;  // guards g_seqEngine: the window and a worker both seal frames
std::minstd_rand g_seqEngine{std::random_device{}()};

int NextSequence() {
    std::lock_guard<std::mutex> lock(g_seqMutex);
    return static_cast<int>(g_seqEngine() % 101);
}
}  // namespace

LinkBuffer* RxBufferFor(int linkType) {
    switch (linkType) {
        case LINK_COM:
        case LINK_RS485:
            return &g_byComRx;
        case LINK_USB:
            return &g_byUsbRx;
        case LINK_WIFI:
        case LINK_NETWORK:
            return &g_byNetRx;
        default:
            return nullptr;
    }
}

LinkBuffer* TxBufferFor(int linkType) {
    switch (linkType) {
        case LINK_COM:
        case LINK_RS485:
            return &g_byComTx;
        case LINK_USB:
            return &g_byUsbTx;
        case LINK_WIFI:
        case LINK_NETWORK:
            return &g_byNetTx;
        default:
            return nullptr;
    }
}

void SeedFrameSequence(unsigned int seed) {
    std::lock_guard<std::mutex> lock(g_seqMutex);
    g_seqEngine.seed(seed);
}

int SealFrame(LinkBuffer& buf) {
    buf[FRM_SEQ] = static_cast<unsigned char>(NextSequence());
    const int n = buf[FRM_LEN] <= 98 ? buf[FRM_LEN] : 98;  // what the PC sends fits the area
    unsigned char c = 0;
    for (int i = FRM_CMD; i <= FRM_LEN + n; ++i) c ^= buf[i];
    buf[FRM_DATA + n] = c;
    buf[FRM_DATA + n + 1] = FRM_TRAILER;
    buf[LB_TX_SEALED] = 1;
    return 1;
}

int BuildSyncFrame() {
    const int linkType = g_nLinkType;
    LinkBuffer* tx = TxBufferFor(linkType);
    if (!tx) return 1;
    LinkBuffer& buf = *tx;
    buf[FRM_LINK] = static_cast<unsigned char>(linkType);
    buf[FRM_ADDR] = linkType == LINK_RS485 ? static_cast<unsigned char>(g_nDevAddress & 0xFF) : 0;
    buf[LB_TX_SYNC] = 1;
    buf[FRM_CMD] = CMD_WRITE;
    buf[FRM_ECHO] = 0;
    buf[FRM_BLOCK] = BLOCK_STATE;
    buf[FRM_LEN] = REQUEST_DATA_LEN;

    bool changed = false;
    if (g_bDeviceStateKnown) {
        for (int i = 0; i < STATE_BLOCK_SIZE; ++i) {
            // Byte 0 is the operator's switch, stored by the window without the lock.
            const unsigned char d = i == 0 ? LoadShared(g_byStateDesired[0]) : g_byStateDesired[i];
            if (d != g_byStateDevice[i]) {
                g_byStateDevice[i] = d;
                changed = true;
            }
            buf[FRM_DATA + i] = d;
        }
    }
    if (changed) {
        buf[FRM_SUB] = 1;
    } else {
        buf[FRM_CMD] = CMD_READ;
        buf[FRM_BLOCK] = BLOCK_STATE;
        buf[FRM_SUB] = 1;
        buf[FRM_LEN] = REQUEST_DATA_LEN;
        std::memset(&buf[FRM_DATA], 0, REQUEST_DATA_LEN);
    }
    return SealFrame(buf);
}

void ClearLinkRx() {
    if (LinkBuffer* rx = RxBufferFor(g_nLinkType)) rx->fill(0);
}

void ResetProtocolState() {
    g_nLinkType = LINK_NONE;
    g_byDevVersion[14] = 1;
    StoreShared(g_byStateDesired[0], 0);
    g_byStateDesired[1] = 1;
    for (LinkBuffer* tx : {&g_byComTx, &g_byUsbTx, &g_byNetTx}) {
        tx->fill(0);
        (*tx)[0] = (*tx)[1] = (*tx)[2] = FRM_SYNC_BYTE;
        (*tx)[3] = FRM_REQUEST_MARK;
    }
    for (LinkBuffer* rx : {&g_byComRx, &g_byUsbRx, &g_byNetRx}) rx->fill(0);
    g_nDevAddress = 1;
    g_bDeviceStateKnown = 0;
}

void CopyStateBlock(bool toDevice) {
    if (toDevice) {
        g_byStateDevice[0] = LoadShared(g_byStateDesired[0]);
        std::memcpy(g_byStateDevice + 1, g_byStateDesired + 1, STATE_BLOCK_SIZE - 1);
        g_bDeviceStateKnown = 1;
    } else {
        StoreShared(g_byStateDesired[0], g_byStateDevice[0]);
        std::memcpy(g_byStateDesired + 1, g_byStateDevice + 1, STATE_BLOCK_SIZE - 1);
    }
}

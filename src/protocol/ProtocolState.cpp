#include "protocol/ProtocolState.h"

#include <cstring>
#include <mutex>
#include <random>

#include "platform/HidDevice.h"
#include "platform/SharedValue.h"

// The USB output report is the HID layer's report.
static_assert(USB_REPORT_SIZE == HID_REPORT_SIZE);

CCriticalSection g_csMainLock;

LinkBuffer g_byComRx{}, g_byComTx{};
LinkBuffer g_byUsbRx{}, g_byUsbTx{};
LinkBuffer g_byNetRx{}, g_byNetTx{};
unsigned char g_byUsbReport[USB_REPORT_SIZE] = {};

unsigned char g_byStateDesired[STATE_BLOCK_SIZE] = {};
unsigned char g_byStateDevice[STATE_BLOCK_SIZE] = {};

int g_nLinkType = LINK_NONE;
int g_nDevAddress = 1;
int g_bSwitchPending = 0;
int g_bDeviceStateKnown = 0;

unsigned char g_byDevVersion[VER_BLOCK_SIZE] = {};
std::string g_strDevVerTag = "KQ-DV1";
std::string g_strSwVerPrefix = "KQ-SV";
std::string g_strSwVerTag = "KQ-SV1";

void (*g_pSwitchCompareHook)() = nullptr;

namespace {
std::mutex g_seqMutex;  // guards g_seqEngine: the window and a worker both seal frames
std::minstd_rand g_seqEngine{std::random_device{}()};

int NextSequence() {
    std::lock_guard<std::mutex> lock(g_seqMutex);
    return static_cast<int>(g_seqEngine() % FRM_SEQ_MODULUS);
}

// Guards the pair that the operator's switch and the receiver both change: byte
// STATE_ROUTING of g_byStateDesired and g_bSwitchPending (readers take them with
// LoadShared, without it). The innermost lock: the worker takes it inside g_csMainLock, the
// window alone; nothing that takes another lock or posts runs while it is held.
std::mutex g_csSwitchLock;

// CopyStateBlock with g_csSwitchLock held.
void CopyStateBlockLocked(bool toDevice) {
    if (toDevice) {
        g_byStateDevice[STATE_ROUTING] = LoadShared(g_byStateDesired[STATE_ROUTING]);
        std::memcpy(g_byStateDevice + STATE_ROUTING + 1, g_byStateDesired + STATE_ROUTING + 1,
                    STATE_BLOCK_SIZE - 1);
        g_bDeviceStateKnown = 1;
    } else {
        StoreShared(g_byStateDesired[STATE_ROUTING], g_byStateDevice[STATE_ROUTING]);
        // The role byte is read by the window without g_csMainLock.
        StoreShared(g_byStateDesired[STATE_ROLE], g_byStateDevice[STATE_ROLE]);
        std::memcpy(g_byStateDesired + STATE_ROLE + 1, g_byStateDevice + STATE_ROLE + 1,
                    STATE_BLOCK_SIZE - STATE_ROLE - 1);
    }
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
    // What the PC sends fits the frame area, checksum and trailer included.
    const int n = buf[FRM_LEN] <= FRM_MAX_SEND_DATA ? buf[FRM_LEN] : FRM_MAX_SEND_DATA;
    buf[ChecksumIndex(n)] = FrameChecksum(buf, n);
    buf[TrailerIndex(n)] = FRM_TRAILER;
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
            // The routing byte is the operator's switch, stored by the window without
            // g_csMainLock: read once, it is what this write carries and what the device
            // copy takes, so an acknowledgement can be matched against it.
            const unsigned char d = i == STATE_ROUTING ? LoadShared(g_byStateDesired[STATE_ROUTING])
                                                       : g_byStateDesired[i];
            if (d != g_byStateDevice[i]) {
                g_byStateDevice[i] = d;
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

void ClearLinkRx() {
    if (LinkBuffer* rx = RxBufferFor(g_nLinkType)) rx->fill(0);
}

void ResetProtocolState() {
    g_nLinkType = LINK_NONE;
    g_byDevVersion[VER_ROLE] = 1;
    StoreShared(g_byStateDesired[STATE_ROUTING], ROUTING_A);
    StoreShared(g_byStateDesired[STATE_ROLE], 1);
    for (LinkBuffer* tx : {&g_byComTx, &g_byUsbTx, &g_byNetTx}) {
        tx->fill(0);
        WriteRequestHeader(*tx);
    }
    for (LinkBuffer* rx : {&g_byComRx, &g_byUsbRx, &g_byNetRx}) rx->fill(0);
    g_nDevAddress = 1;
    g_bDeviceStateKnown = 0;
}

void CopyStateBlock(bool toDevice) {
    std::lock_guard<std::mutex> lock(g_csSwitchLock);
    CopyStateBlockLocked(toDevice);
}

int RequestSwitch(int routing) {
    if (routing != ROUTING_A && routing != ROUTING_B) return 0;
    std::lock_guard<std::mutex> lock(g_csSwitchLock);
    StoreShared(g_byStateDesired[STATE_ROUTING], routing);
    StoreShared(g_bSwitchPending, 1);
    return 1;
}

int SettleSwitch(int routing) {
    std::lock_guard<std::mutex> lock(g_csSwitchLock);
    // A click since the receiver's compare has changed the routing: it stays pending.
    if (LoadShared(g_byStateDesired[STATE_ROUTING]) != routing) return 0;
    StoreShared(g_bSwitchPending, 0);
    return 1;
}

int AdoptDeviceState(int desiredRouting) {
    std::lock_guard<std::mutex> lock(g_csSwitchLock);
    // A request since the receiver's compare (even one for the routing already desired)
    // has set the flag: the operator's choice stands over the report.
    if (LoadShared(g_bSwitchPending) != 0 ||
        LoadShared(g_byStateDesired[STATE_ROUTING]) != desiredRouting)
        return 0;
    CopyStateBlockLocked(false);
    return 1;
}

// One switcher's protocol state: the six link buffers, the USB output report, the two
// copies of the device state block, the link type and address, the switch-pending flag,
// the version block and texts, and the lock that guards them. Plus the routines a worker
// calls to build and seal the frame it sends next, and the buffer resets.
//
// Each connection owns one; nothing of it is process-wide, so connections to several
// switchers run side by side.
#pragma once

#include <functional>
#include <mutex>
#include <random>
#include <string>

#include "platform/CriticalSection.h"
#include "protocol/DeviceProfile.h"
#include "protocol/LinkBuffer.h"
#include "protocol/VersionBlock.h"

class CProtocolState {
public:
    CProtocolState();  // the state ResetProtocolState gives
    CProtocolState(const CProtocolState&) = delete;
    CProtocolState& operator=(const CProtocolState&) = delete;

    // The lock the connection's user and its worker share. The worker takes it after each
    // wait and holds it through the step that follows (buffers, queue, receiver, state
    // copies); the user takes it around queueing frames. Always taken before a port's own
    // lock.
    mutable CCriticalSection m_csMainLock;

    LinkBuffer m_byComRx{}, m_byComTx{};  // LINK_COM, LINK_RS485
    LinkBuffer m_byUsbRx{}, m_byUsbTx{};  // LINK_USB
    LinkBuffer m_byNetRx{}, m_byNetTx{};  // LINK_WIFI, LINK_NETWORK
    unsigned char m_byUsbReport[USB_REPORT_SIZE] = {};

    // Their routing and role bytes are read without the lock (LoadShared) and written with
    // StoreShared; the other bytes belong to the holder of m_csMainLock.
    unsigned char m_byStateDesired[STATE_BLOCK_SIZE] = {};
    unsigned char m_byStateDevice[STATE_BLOCK_SIZE] = {};

    int m_nLinkType = LINK_NONE;
    int m_nDevAddress = 1;
    // 1 from the operator's switch until the device shows or acknowledges it. It and byte
    // STATE_ROUTING of m_byStateDesired are shared with the user without m_csMainLock:
    // read them with LoadShared, and change them through RequestSwitch and the receiver's
    // SettleSwitch / AdoptDeviceState below, never with separate stores.
    int m_bSwitchPending = 0;
    // The switches asked for so far (RequestSwitch), counted with the routing byte under
    // the switch lock: a user that keeps a snapshot tells by it whether the snapshot was
    // taken before or after its own last click. Read with LoadShared.
    unsigned int m_nSwitchCount = 0;
    // 1 once the device has reported its state on the open connection. Until then
    // BuildSyncFrame only polls and the first report is taken as it is, so that neither
    // connecting nor a click made before the device's state is known ever writes over the
    // device's routing.
    int m_bDeviceStateKnown = 0;

    unsigned char m_byDevVersion[VER_BLOCK_SIZE] = {};
    std::string m_strDevVerTag = DEVICE_EXPECTED_TAG;
    std::string m_strSwVerPrefix = DEVICE_SOFTWARE_TAG_PREFIX;
    std::string m_strSwVerTag = DEVICE_SOFTWARE_TAG;  // then the prefix and the device's major digit

    // The receive / send buffer of a link type (1..5); null for any other type.
    LinkBuffer* RxBufferFor(int linkType);
    const LinkBuffer* RxBufferFor(int linkType) const;
    LinkBuffer* TxBufferFor(int linkType);
    const LinkBuffer* TxBufferFor(int linkType) const;

    // The frame sequence byte comes from a seedable generator, so tests are deterministic.
    void SeedFrameSequence(unsigned int seed);

    int SealFrame(LinkBuffer& buf);
    int BuildSyncFrame();
    void ClearLinkRx();
    void ResetProtocolState();
    void CopyStateBlock(bool toDevice);

    // The operator's switch and the device's reports meet here. The user asks for a
    // routing with RequestSwitch; the receiver, having compared a report or an
    // acknowledgement with the desired routing, carries out what it decided only if that
    // routing is still the one it compared and no request came in meanwhile. All three
    // hold the switch lock across their check and their stores, so a click landing
    // between the receiver's compare and its store is never lost.

    // Sets byte STATE_ROUTING of m_byStateDesired to `routing` (ROUTING_A or ROUTING_B)
    // and m_bSwitchPending to 1; the open link's worker writes the block at its next cycle
    // once the device's state is known. 0 for any other routing, which changes nothing.
    int RequestSwitch(int routing);
    // The device holds `routing`: clears m_bSwitchPending if the desired routing is still
    // `routing`. 1 when it cleared the flag.
    int SettleSwitch(int routing);
    // A host reported a routing other than `desiredRouting`, the desired routing the
    // receiver read: copies the device block into the desired one, unless a switch is
    // pending or the desired routing has changed since. 1 when it copied.
    int AdoptDeviceState(int desiredRouting);
    // A host's first report on this connection: a routing other than the desired one is
    // taken over whatever was clicked before (the device's routing wins), and no switch
    // stays pending.
    void AdoptFirstReport();

    // Test seam: when set, the receiver calls it after it has compared a report or an
    // acknowledgement with the desired routing and before SettleSwitch / AdoptDeviceState,
    // so that a test can put an operator's click in that gap. Empty in the product; set
    // only while no worker runs.
    std::function<void()> m_switchCompareHook;

private:
    // CopyStateBlock with m_csSwitchLock held.
    void CopyStateBlockLocked(bool toDevice);
    int NextSequence();

    std::mutex m_seqMutex;  // guards m_seqEngine: the user and the worker both seal frames
    std::minstd_rand m_seqEngine{std::random_device{}()};
    // Guards the pair that the operator's switch and the receiver both change: byte
    // STATE_ROUTING of m_byStateDesired and m_bSwitchPending (readers take them with
    // LoadShared, without it). The innermost lock: the worker takes it inside
    // m_csMainLock, the user alone; nothing that takes another lock or calls an observer
    // runs while it is held.
    std::mutex m_csSwitchLock;
};

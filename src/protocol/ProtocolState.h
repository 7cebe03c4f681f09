// The protocol's global state: the six link buffers, the USB output report, the two
// copies of the device state block, the link type and address, the switch-pending flag,
// the version block and texts, and the shared lock. Plus the routines every worker calls
// to build and seal the frame it sends next, and the buffer resets.
#pragma once

#include <string>

#include "platform/CriticalSection.h"
#include "protocol/LinkBuffer.h"
#include "protocol/VersionBlock.h"

// The lock the window and the workers share. A worker takes it after each wait and holds
// it through the step that follows (buffers, queue, receiver, state copies); it is always
// taken before a port's own lock.
extern CCriticalSection g_csMainLock;

extern LinkBuffer g_byComRx, g_byComTx;  // LINK_COM, LINK_RS485
extern LinkBuffer g_byUsbRx, g_byUsbTx;  // LINK_USB
extern LinkBuffer g_byNetRx, g_byNetTx;  // LINK_WIFI, LINK_NETWORK
extern unsigned char g_byUsbReport[USB_REPORT_SIZE];

// Its routing and role bytes are read without the lock (LoadShared) and written with
// StoreShared; the other bytes belong to the holder of g_csMainLock.
extern unsigned char g_byStateDesired[STATE_BLOCK_SIZE];
extern unsigned char g_byStateDevice[STATE_BLOCK_SIZE];

extern int g_nLinkType;
extern int g_nDevAddress;
// 1 from the operator's switch until the device shows or acknowledges it. It and byte
// STATE_ROUTING of g_byStateDesired are shared with the window without g_csMainLock: read
// them with LoadShared, and change them through RequestSwitch and the receiver's
// SettleSwitch / AdoptDeviceState below, never with separate stores.
extern int g_bSwitchPending;
// 1 once the device's state is known for the open connection (the window's copy after an
// accepted version, or the first state report). Until then BuildSyncFrame only polls, so
// that connecting never writes the start-up block over the device's routing.
extern int g_bDeviceStateKnown;

extern unsigned char g_byDevVersion[VER_BLOCK_SIZE];
extern std::string g_strDevVerTag;    // "KQ-DV1"
extern std::string g_strSwVerPrefix;  // "KQ-SV"
extern std::string g_strSwVerTag;     // "KQ-SV1", then the prefix and the device's major digit

// The receive / send buffer of a link type (1..5); null for any other type.
LinkBuffer* RxBufferFor(int linkType);
LinkBuffer* TxBufferFor(int linkType);

// The frame sequence byte comes from a seedable generator, so tests are deterministic.
void SeedFrameSequence(unsigned int seed);

int SealFrame(LinkBuffer& buf);
int BuildSyncFrame();
void ClearLinkRx();
void ResetProtocolState();
void CopyStateBlock(bool toDevice);

// The operator's switch and the device's reports meet here. The window's click and the
// command-line tool ask for a routing with RequestSwitch; the receiver, having compared a
// report or an acknowledgement with the desired routing, carries out what it decided only
// if that routing is still the one it compared and no request came in meanwhile. All three
// hold the switch lock (ProtocolState.cpp) across their check and their stores, so a click
// landing between the receiver's compare and its store is never lost.

// Sets byte STATE_ROUTING of g_byStateDesired to `routing` (ROUTING_A or ROUTING_B) and
// g_bSwitchPending to 1; the open link's worker writes the block at its next cycle.
// 0 for any other routing, which changes nothing.
int RequestSwitch(int routing);
// The device holds `routing`: clears g_bSwitchPending if the desired routing is still
// `routing`. 1 when it cleared the flag.
int SettleSwitch(int routing);
// A host reported a routing other than `desiredRouting`, the desired routing the receiver
// read: copies the device block into the desired one, unless a switch is pending or the
// desired routing has changed since. 1 when it copied.
int AdoptDeviceState(int desiredRouting);

// Test seam: when set, the receiver calls it after it has compared a report or an
// acknowledgement with the desired routing and before SettleSwitch / AdoptDeviceState, so
// that a test can put an operator's click in that gap. Null in the product; set only while
// no worker runs.
extern void (*g_pSwitchCompareHook)();

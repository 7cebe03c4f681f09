// The protocol's global state: the six link buffers, the USB output report, the two
// copies of the device state block, the link type and address, the switch-pending flag,
// the version block and texts, and the shared lock. Plus the routines every worker calls
// to build and seal the frame it sends next, and the buffer resets.
#pragma once

#include <string>

#include "platform/CriticalSection.h"
#include "protocol/LinkBuffer.h"

// The lock the window and the workers share. A worker takes it after each wait and holds
// it through the step that follows (buffers, queue, receiver, state copies); it is always
// taken before a port's own lock.
extern CCriticalSection g_csMainLock;

extern LinkBuffer g_byComRx, g_byComTx;  // LINK_COM, LINK_RS485
extern LinkBuffer g_byUsbRx, g_byUsbTx;  // LINK_USB
extern LinkBuffer g_byNetRx, g_byNetTx;  // LINK_WIFI, LINK_NETWORK
extern unsigned char g_byUsbReport[65];

extern unsigned char g_byStateDesired[STATE_BLOCK_SIZE];
extern unsigned char g_byStateDevice[STATE_BLOCK_SIZE];

extern int g_nLinkType;
extern int g_nDevAddress;
extern int g_bSwitchPending;  // shared with the window without the lock: LoadShared/StoreShared
// 1 once the device's state is known for the open connection (the window's copy after an
// accepted version, or the first state report). Until then BuildSyncFrame only polls, so
// that connecting never writes the start-up block over the device's routing.
extern int g_bDeviceStateKnown;

extern unsigned char g_byDevVersion[15];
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

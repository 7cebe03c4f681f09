// The loopback-only mode's check, shared by every system's socket seam (see
// SocketSetLoopbackOnly in Socket.h).
#pragma once

#include <cstdint>

// 1 when the loopback-only mode lets a connect to `address` (IPv4, network byte order)
// and `port` go. Otherwise the attempt is reported to the handler and 0 comes back; with
// no handler the line goes to stderr and the process aborts.
int SocketConnectAllowed(uint32_t address, uint16_t port);

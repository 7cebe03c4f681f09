// The socket steps both network links take, the worker's (NetPort.h) and the event loop's
// (NetLoopPort.h): the host name's lookup, the making of the socket up to its connect, a
// frame's send, the socket's close, and the words of each failure. Written once, so that
// the two links open, send and fail alike and say the same when they fail.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Socket.h"
#include "protocol/ConnectionObserver.h"
#include "protocol/LinkBuffer.h"

class CEvent;

// Looks `name` up (IPv4), starting the socket layer for the lookup; `cancel` ends the wait.
// 1 with `ipAddress` set to the address in dotted text; 0 with `error` saying why (the
// lookup was cancelled, or the name does not resolve) and `ipAddress` as it was.
int NetLookUpHost(const std::string& name, const CEvent& cancel, std::string& ipAddress, std::string& error);

// Connects the socket NetOpenSocket made, in the link's own way: null when it connected
// (or its connect is under way), else the failure's words ("nothing answers"), with the
// system's `reason` and the failure's `kind` where the step knows them.
using NetConnectStep = std::function<const char*(SocketHandle s, uint32_t address, uint16_t port,
                                                 std::string& reason, LinkFailure& kind)>;

// Replaces `socket` with a new TCP socket to ipAddress:port: closes the old one (a
// reconnect leaves nothing open), starts the socket layer, makes the socket, checks the
// address and the port, then runs `connect` on it. 1 with `socket` set, holding one
// start-up of the socket layer; 0 with `socket` invalid, nothing held, `error` saying why
// ("no such port at 127.0.0.1:0") and `kind` the failure's (Other unless `connect` says).
int NetOpenSocket(SocketHandle& socket, const std::string& ipAddress, int port, const NetConnectStep& connect,
                  std::string& error, LinkFailure& kind);

// The open's connect, for NetOpenSocket: blocks until the device answers, the connect
// time-out runs out or `cancel` is set. A device that lets it time out is silent
// (NoAnswer); one that refuses it is gone (Broken).
const char* NetConnectWaiting(SocketHandle s, uint32_t address, uint16_t port, const CEvent& cancel,
                              std::string& reason, LinkFailure& kind);

// Sends the frame in `tx` whole, from a copy in `stage` (LB_SIZE bytes). Any failed or
// short send is a failure (Broken): the device cannot answer half a frame. 1 when sent;
// 0 with `error` saying why.
int NetSendFrame(SocketHandle socket, const LinkBuffer& tx, unsigned char* stage, std::string& error,
                 LinkFailure& kind);

// A receive that read nothing (`n`, its result, 0 or less): the device closed the
// connection, or the receive failed. A receive time-out is NoAnswer, all else Broken.
void NetReceiveFailed(int n, SocketError error, std::string& text, LinkFailure& kind);

// Closes `socket` when it is open and releases its start-up of the socket layer.
void NetCloseSocket(SocketHandle& socket);

// "<what> at <address>:<port>", and ": <reason>" after it when there is one.
std::string NetEndpointFailure(const char* what, const std::string& ipAddress, int port, const std::string& reason);

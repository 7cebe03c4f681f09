// The TCP client seam of the network link: start-up and release of the socket layer, one
// stream socket, the dotted-quad address, a connect with a bounded time-out, the receive
// time-out, send, receive, a wait for input that also sees a stop request, and close.
// The link keeps no platform code of its own: a Windows build puts Winsock behind the
// same calls (WSAStartup with its version check, closesocket, WSAGetLastError).
#pragma once

#include <cstdint>
#include <string>

class CEvent;

using SocketHandle = int;
constexpr SocketHandle INVALID_SOCKET_HANDLE = -1;

// What a failed send or receive means to the link.
enum class SocketError {
    None,
    Broken,    // the connection no longer carries data: aborted, reset, broken pipe
    TimedOut,  // the receive time-out ran out
    Other,
};

// Start-up and release of the socket layer, one release per successful start-up. The
// start-up grants exactly the version the link was written for, or fails.
int SocketStartup();
void SocketCleanup();

// A TCP socket over IPv4; INVALID_SOCKET_HANDLE when none can be made.
SocketHandle SocketCreateTcp();

// Dotted text "a.b.c.d" into an address in network byte order; no name lookup. 0 for any
// other text, and for the two addresses that name no single host (0.0.0.0, 255.255.255.255).
int SocketParseIpv4(const std::string& text, uint32_t* pAddress);

// Connects to address:port, giving up after timeoutMs or when pStop (may be null) is set.
// The socket stays blocking afterwards. 1 on success. In loopback-only mode an address
// outside 127.0.0.0/8 is refused before anything is sent: 0 at once. On a failure
// *pError (when given) is TimedOut where nothing answered within timeoutMs, else Other.
int SocketConnect(SocketHandle s, uint32_t address, uint16_t port, int timeoutMs,
                  const CEvent* pStop, SocketError* pError = nullptr);

// Loopback-only mode, for the test programs and the benchmark rig: they must never reach
// a real switcher (the panel's default address is a real device's), so SocketConnect
// refuses every address outside 127.0.0.0/8 and reports the attempt to pOnRefused with a
// line that names the address. Without a handler the line goes to stderr and the process
// aborts, so a stray connect can never pass unnoticed. The panel and the tools never set it.
using SocketRefusedHandler = void (*)(const char* pszWhy);
void SocketSetLoopbackOnly(int bOn, SocketRefusedHandler pOnRefused);
int SocketLoopbackOnly();

// A connect that does not wait, for a caller that waits on the socket itself (an event
// loop): 1 connected at once, -1 under way (the socket becomes writable when it has
// ended: SocketConnectEnd says how), 0 failed. The socket stays non-blocking. The
// loopback-only mode refuses as SocketConnect does.
int SocketConnectBegin(SocketHandle s, uint32_t address, uint16_t port);
int SocketConnectEnd(SocketHandle s);
// Sends and receives return at once from now on (a receive with nothing to read fails
// with SocketError::TimedOut).
int SocketSetNonBlocking(SocketHandle s);

// The time-out of each blocking receive; its expiry shows as SocketError::TimedOut.
int SocketSetRecvTimeout(SocketHandle s, int milliseconds);

// One send call (never raises SIGPIPE): the count sent, or -1 with *pError set.
int SocketSend(SocketHandle s, const unsigned char* data, int length, SocketError* pError);
// One receive call: the count read, 0 when the peer closed the connection, or -1 with
// *pError set.
int SocketRecv(SocketHandle s, unsigned char* buffer, int length, SocketError* pError);

enum class SocketWait { Readable, Stopped, TimedOut, Failed };
// Waits until the socket has input (or has broken, which the next receive reports), the
// stop event is set, or timeoutMs ran out. The stop request wins over input.
SocketWait SocketWaitReadable(SocketHandle s, const CEvent& stop, int timeoutMs);

// The system's reason for the last failed connect, send or receive of this thread
// ("Connection refused", "Connection reset by peer").
std::string SocketLastErrorText();

// Shuts the connection down both ways and releases the socket.
void SocketClose(SocketHandle s);

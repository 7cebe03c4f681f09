// The network link's socket seam on Winsock 2: WSAStartup asking for version 2.0 and
// refusing any other grant, a non-blocking connect watched through WSAEventSelect beside
// the stop event, SO_RCVTIMEO in milliseconds, and WSAGetLastError's codes mapped to what
// they mean to the link (10053 and 10054 a broken connection, 10060 the receive time-out).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Event.h"
#include "platform/SocketLoopbackGuard.h"
#include "platform/Socket.h"
#include "platform/win32/Win32Handle.h"

namespace {
using Clock = std::chrono::steady_clock;

// MAKEWORD puts the major version in the low byte, so 2.0 is 0x0002, the form wVersion is compared
// in.
constexpr WORD WINSOCK_VERSION_WANTED = MAKEWORD(2, 0);

// Each thread keeps its own text, so a failure on one thread does not overwrite what another is
// about to report.
thread_local std::string t_strLastError;

void KeepError(int error) {
    t_strLastError = Win32ErrorText(static_cast<unsigned long>(error));
}

// Sorts Winsock codes by what the caller can do next: the connection is gone, nothing came in
// time, or something else failed.
SocketError MapError(int error) {
    switch (error) {
        case WSAECONNABORTED:
        case WSAECONNRESET:
        case WSAENETRESET:
        case WSAESHUTDOWN:
        case WSAENOTCONN:
            return SocketError::Broken;
        case WSAETIMEDOUT:  // SO_RCVTIMEO ran out
        case WSAEWOULDBLOCK:
            return SocketError::TimedOut;
        default:
            return SocketError::Other;
    }
}

// SOCKETs are kernel handles, so they fit the seam's int as every handle does.
SOCKET Native(SocketHandle s) {
    // The seam's invalid value is translated by name, so the two sentinels need not share a bit
    // pattern.
    return s == INVALID_SOCKET_HANDLE ? INVALID_SOCKET : static_cast<SOCKET>(s);
}

// Rounds up so that a wait does not end early: 0.4 ms left gives 1, while a deadline already
// passed gives 0.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Takes the socket out of event selection and back to blocking mode.
void EndEventSelect(SOCKET s) {
    // The selection has to go first: while one is active, Winsock refuses to set the socket back
    // to blocking.
    WSAEventSelect(s, nullptr, 0);
    u_long blocking = 0;
    ioctlsocket(s, FIONBIO, &blocking);
}

// Waits for one of `events` on the socket or the stop event, stop first. 1 when the socket
// event came, 0 on a time-out, -1 on a stop request, -2 when the wait failed. The socket is
// blocking again afterwards; `networkEvents` holds what happened.
int WaitSocketEvent(SOCKET s, long events, const CEvent* pStop, int timeoutMs,
                    WSANETWORKEVENTS& networkEvents) {
    networkEvents = WSANETWORKEVENTS{};
    WSAEVENT ready = WSACreateEvent();
    if (ready == WSA_INVALID_EVENT) return -2;
    // Stays -2 unless a later step succeeds, which covers both a refused event selection and a
    // failed wait.
    int result = -2;
    if (WSAEventSelect(s, ready, events) == 0) {
        HANDLE handles[2];
        DWORD count = 0;
        // WaitForMultipleObjects reports the lowest signalled index, so putting the stop event at
        // 0 lets it win when both are set. The socket event is then index 1, or index 0 without a
        // stop event; count - 1 fits both.
        if (pStop) handles[count++] = HandleFromInt(pStop->Fd());
        handles[count++] = ready;
        const DWORD r = WaitForMultipleObjects(
            count, handles, FALSE, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
        if (r == WAIT_TIMEOUT) {
            result = 0;
        } else if (pStop && r == WAIT_OBJECT_0) {
            result = -1;
        } else if (r == WAIT_OBJECT_0 + count - 1) {
            result = WSAEnumNetworkEvents(s, ready, &networkEvents) == 0 ? 1 : -2;
        }
    }
    // Reached whether or not the selection worked, and before the event is closed, so later
    // receives block again under their time-out.
    EndEventSelect(s);
    WSACloseEvent(ready);
    return result;
}

}  // namespace

// Returns 1 only with the wanted version granted; each such success is to be matched by one
// SocketCleanup.
int SocketStartup() {
    WSADATA data{};
    if (WSAStartup(WINSOCK_VERSION_WANTED, &data) != 0) return 0;
    if (data.wVersion != WINSOCK_VERSION_WANTED) {
        // WSAStartup itself succeeded here, so its reference must be given back before refusing.
        WSACleanup();
        return 0;
    }
    return 1;
}

void SocketCleanup() {
    WSACleanup();
}

SocketHandle SocketCreateTcp() {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        KeepError(WSAGetLastError());
        return INVALID_SOCKET_HANDLE;
    }
    // Keeps child processes from inheriting the socket, since an inherited copy would hold it open
    // after SocketClose.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return static_cast<SocketHandle>(s);
}

int SocketParseIpv4(const std::string& text, uint32_t* pAddress) {
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) return 0;
    if (address.s_addr == htonl(INADDR_ANY) || address.s_addr == htonl(INADDR_BROADCAST)) return 0;
    *pAddress = address.s_addr;
    return 1;
}

// Returns 1 when connected, otherwise 0. The address comes in network order but the port in host
// order. The socket stays the caller's to close, also after a failure.
int SocketConnect(SocketHandle handle, uint32_t address, uint16_t port, int timeoutMs,
                  const CEvent* pStop, SocketError* pError) {
    // Only a time-out changes this preset, so a stop request reads as Other and the return value
    // alone tells success.
    if (pError) *pError = SocketError::Other;
    if (!SocketConnectAllowed(address, port)) return 0;
    const SOCKET s = Native(handle);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;

    WSAEVENT ready = WSACreateEvent();
    if (ready == WSA_INVALID_EVENT) {
        KeepError(WSAGetLastError());
        return 0;
    }
    // WSAEventSelect makes the socket non-blocking, so the connect returns at once.
    int result = 0;
    if (WSAEventSelect(s, ready, FD_CONNECT) != 0) {
        KeepError(WSAGetLastError());
    } else if (connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
        result = 1;
    } else if (const int error = WSAGetLastError(); error != WSAEWOULDBLOCK) {
        KeepError(error);
    } else {
        HANDLE handles[2];
        DWORD count = 0;
        if (pStop) handles[count++] = HandleFromInt(pStop->Fd());
        handles[count++] = ready;
        const DWORD r = WaitForMultipleObjects(
            count, handles, FALSE, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
        WSANETWORKEVENTS events{};
        if (r == WAIT_TIMEOUT) {
            t_strLastError = "no answer within the connect time-out";
            if (pError) *pError = SocketError::TimedOut;
        } else if (pStop && r == WAIT_OBJECT_0) {
            t_strLastError = "stopped";
        } else if (r == WAIT_OBJECT_0 + count - 1 && WSAEnumNetworkEvents(s, ready, &events) == 0 &&
                   (events.lNetworkEvents & FD_CONNECT)) {
            // FD_CONNECT is signalled for a refused connect as well as a completed one; only its
            // error code tells them apart.
            const int error = events.iErrorCode[FD_CONNECT_BIT];
            result = error == 0 ? 1 : 0;
            if (error) KeepError(error);
        } else {
            KeepError(static_cast<int>(GetLastError()));
        }
    }
    EndEventSelect(s);
    WSACloseEvent(ready);
    return result;
}

int SocketSetRecvTimeout(SocketHandle s, int milliseconds) {
    // Windows takes this option as a DWORD of milliseconds, not a timeval; 0 means no time-out.
    const DWORD ms = static_cast<DWORD>(milliseconds);
    return setsockopt(Native(s), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms),
                      sizeof ms) == 0
               ? 1
               : 0;
}

// Returns the count send accepted, or -1. Unlike in SocketConnect, pError must not be null.
int SocketSend(SocketHandle s, const unsigned char* data, int length, SocketError* pError) {
    const int n = send(Native(s), reinterpret_cast<const char*>(data), length, 0);
    if (n == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        *pError = MapError(error);
        KeepError(error);
        return -1;
    }
    *pError = SocketError::None;
    return n;
}

// A return of 0 with SocketError::None, for a non-zero length, means the peer closed its side in
// order; it is not a time-out.
int SocketRecv(SocketHandle s, unsigned char* buffer, int length, SocketError* pError) {
    const int n = recv(Native(s), reinterpret_cast<char*>(buffer), length, 0);
    if (n == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        *pError = MapError(error);
        KeepError(error);
        return -1;
    }
    *pError = SocketError::None;
    return n;
}

// Checks the stop event, then polls for input already there, and only then waits for either. A
// negative time-out waits without limit.
SocketWait SocketWaitReadable(SocketHandle handle, const CEvent& stop, int timeoutMs) {
    if (stop.IsSet()) return SocketWait::Stopped;
    const SOCKET s = Native(handle);
    // Input (or an end or error the receive reports) that is there already.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval now{0, 0};
    // The zero timeval makes this a poll, and Winsock ignores the first argument.
    const int n = select(0, &readable, nullptr, nullptr, &now);
    if (n == SOCKET_ERROR) return SocketWait::Failed;
    if (n > 0) return SocketWait::Readable;

    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    WSANETWORKEVENTS events{};
    // FD_CLOSE is watched too, so a closing peer ends the wait as Readable and the next receive
    // reports the end.
    const int r = WaitSocketEvent(s, FD_READ | FD_CLOSE, &stop,
                                  timeoutMs < 0 ? -1 : MillisecondsLeft(deadline), events);
    if (r == -1) return SocketWait::Stopped;
    if (r == 0) return SocketWait::TimedOut;
    if (r < 0) return SocketWait::Failed;
    return SocketWait::Readable;
}

// Does nothing for the invalid handle, so a socket that was never created can be passed.
void SocketClose(SocketHandle s) {
    if (s == INVALID_SOCKET_HANDLE) return;
    shutdown(Native(s), SD_BOTH);
    closesocket(Native(s));
}

// The text is not cleared by later successes, so it is meaningful only right after a failure on
// the same thread.
std::string SocketLastErrorText() {
    return t_strLastError;
}

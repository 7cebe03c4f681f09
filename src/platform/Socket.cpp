/*
 * Implements the TCP client calls on POSIX sockets. A connect runs either in one call, which waits
 * with poll() beside an optional stop event, or in two halves for a caller with its own event
 * loop; both pass the loopback check before touching the network. Waits measure against a fixed
 * steady-clock deadline, so signals cannot lengthen them. Failures come back as a plain result, in
 * places with a SocketError, while the readable reason goes into a per-thread string that
 * SocketLastErrorText returns.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/Event.h"
#include "platform/SocketLoopbackGuard.h"

namespace {
using Clock = std::chrono::steady_clock;

// The system's reason for the last failed call on this thread (errno, or the connect's
// own error), kept for the link's failure text.
thread_local std::string t_strLastError;

void KeepError(int error) { t_strLastError = std::strerror(error); }

SocketError MapError(int error) {
    switch (error) {
        case ECONNABORTED:
        case ECONNRESET:
        case EPIPE:
        case ETIMEDOUT:  // the connection itself timed out (retransmissions): it is gone
            return SocketError::Broken;
        case EAGAIN:  // SO_RCVTIMEO ran out
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return SocketError::TimedOut;
        default:
            return SocketError::Other;
    }
}

// Rounds up, so 0.4 ms left still waits 1 ms instead of ending early. A passed deadline gives 0,
// since a negative value would make poll() wait without limit.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// poll() that resumes after a signal with the time that is left.
int PollUntil(pollfd* fds, nfds_t count, Clock::time_point deadline) {
    for (;;) {
        const int n = poll(fds, count, MillisecondsLeft(deadline));
        // Only an interrupted poll() goes round again; a result, a time-out or another error is
        // returned with errno intact.
        if (n >= 0 || errno != EINTR) return n;
    }
}
}  // namespace

// POSIX sockets need no start-up: the version check of the socket layer has nothing to do.
int SocketStartup() { return 1; }
void SocketCleanup() {}

SocketHandle SocketCreateTcp() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return s >= 0 ? s : INVALID_SOCKET_HANDLE;
}

int SocketParseIpv4(const std::string& text, uint32_t* pAddress) {
    in_addr address{};
    // inet_pton returns 1 only for a complete dotted quad; *pAddress is left untouched on each
    // refusal.
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) return 0;
    // 0.0.0.0 would quietly reach this machine; 255.255.255.255 is the broadcast address.
    if (address.s_addr == htonl(INADDR_ANY) || address.s_addr == htonl(INADDR_BROADCAST)) return 0;
    *pAddress = address.s_addr;
    return 1;
}

int SocketConnect(SocketHandle s, uint32_t address, uint16_t port, int timeoutMs,
                  const CEvent* pStop, SocketError* pError) {
    // Set up front so that the early returns below report Other; only the time-out branch changes
    // it.
    if (pError) *pError = SocketError::Other;
    if (!SocketConnectAllowed(address, port)) return 0;
    const int flags = fcntl(s, F_GETFL);
    // A blocking connect could not be bounded or stopped, so the socket is non-blocking until the
    // flags are put back at the end.
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) return 0;

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;

    int result = 0;
    if (connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
        result = 1;
    } else if (errno == EINPROGRESS) {
        // poll() skips a descriptor of -1, so without a stop event only the socket is watched.
        pollfd fds[2] = {{s, POLLOUT, 0}, {pStop ? pStop->Fd() : -1, POLLIN, 0}};
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        const int ready = PollUntil(fds, 2, deadline);
        // A set stop event wins even when the connect has finished in the same moment; that case
        // falls through to "stopped".
        if (ready > 0 && !(fds[1].revents & POLLIN) && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            int error = 0;
            socklen_t len = sizeof error;
            // Writable means only that the attempt has ended; SO_ERROR tells whether it succeeded.
            result = getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
            // error is still 0 when getsockopt itself failed, and then errno holds the reason.
            if (!result) KeepError(error ? error : errno);
        } else if (ready == 0) {
            t_strLastError = "no answer within the connect time-out";
            if (pError) *pError = SocketError::TimedOut;
        } else if (ready > 0) {
            t_strLastError = "stopped";
        } else {
            KeepError(errno);
        }
    } else {
        KeepError(errno);
    }
    // The original flags return after failure as well as success. If that fails, even an
    // established connection is reported as 0, because the caller expects its former blocking
    // mode.
    if (fcntl(s, F_SETFL, flags) < 0) return 0;
    return result;
}

int SocketSetNonBlocking(SocketHandle s) {
    const int flags = fcntl(s, F_GETFL);
    return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0 ? 1 : 0;
}

int SocketConnectBegin(SocketHandle s, uint32_t address, uint16_t port) {
    if (!SocketConnectAllowed(address, port)) return 0;
    if (!SocketSetNonBlocking(s)) {
        KeepError(errno);
        return 0;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    if (connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return 1;
    if (errno == EINPROGRESS) return -1;
    KeepError(errno);
    return 0;
}

// Call it once the socket has become writable: during the attempt SO_ERROR is still 0, which would
// read as success. Reading SO_ERROR also clears it, so a second call does not see the same
// failure.
int SocketConnectEnd(SocketHandle s) {
    int error = 0;
    socklen_t len = sizeof error;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0) return 1;
    KeepError(error ? error : errno);
    return 0;
}

int SocketSetRecvTimeout(SocketHandle s, int milliseconds) {
    timeval tv{};
    // 1500 ms becomes 1 s and 500000 µs. A value of 0 switches the time-out off, and receives then
    // block indefinitely.
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    return setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 ? 1 : 0;
}

int SocketSend(SocketHandle s, const unsigned char* data, int length, SocketError* pError) {
    ssize_t n;
    do {
        // May accept fewer bytes than length; the caller has to send the rest.
        n = send(s, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        *pError = MapError(errno);
        KeepError(errno);
        return -1;
    }
    *pError = SocketError::None;
    return static_cast<int>(n);
}

int SocketRecv(SocketHandle s, unsigned char* buffer, int length, SocketError* pError) {
    ssize_t n;
    do {
        // A receive restarted after a signal gets the full receive time-out again.
        n = recv(s, buffer, static_cast<size_t>(length), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        *pError = MapError(errno);
        KeepError(errno);
        return -1;
    }
    *pError = SocketError::None;
    return static_cast<int>(n);
}

SocketWait SocketWaitReadable(SocketHandle s, const CEvent& stop, int timeoutMs) {
    pollfd fds[2] = {{stop.Fd(), POLLIN, 0}, {s, POLLIN, 0}};
    // A negative timeoutMs puts the deadline in the past, so the call looks once and returns; it
    // does not mean an endless wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const int n = PollUntil(fds, 2, deadline);
    if (n < 0) return SocketWait::Failed;
    if (n == 0) return SocketWait::TimedOut;
    if (fds[0].revents & POLLIN) return SocketWait::Stopped;
    // POLLNVAL means the descriptor is not open, so no later receive could report anything useful.
    if (fds[1].revents & POLLNVAL) return SocketWait::Failed;
    return SocketWait::Readable;  // input, or an error or hang-up that the receive reports
}

void SocketClose(SocketHandle s) {
    if (s == INVALID_SOCKET_HANDLE) return;
    // Shutting down first wakes a thread blocked in a receive on this socket, which close() alone
    // does not do on Linux.
    shutdown(s, SHUT_RDWR);
    close(s);
}

// Successful calls do not clear the text, so it is meaningful only right after a failure on the
// same thread.
std::string SocketLastErrorText() { return t_strLastError; }

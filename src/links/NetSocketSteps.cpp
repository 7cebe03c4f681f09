/*
 * Socket steps that a link strings together: look up a name, open, send one frame, name a failure,
 * close. They keep no state of their own; the caller passes in its socket, buffers and error text
 * by reference. A failed step returns 0 or a failure text and leaves a reason, most also a
 * LinkFailure kind, for the caller's retry and reporting. A socket held by a caller also holds one
 * SocketStartup, which NetCloseSocket gives back.
 */
#include "links/NetSocketSteps.h"

#include <cstring>

#include "platform/Event.h"
#include "platform/HostLookup.h"
#include "platform/LinkTiming.h"

namespace {
// A failed send or receive: its kind, and the system's reason ("connection broken: Broken pipe").
std::string SocketFailureText(SocketError error) {
    const char* kind = error == SocketError::Broken     ? "connection broken"
                       : error == SocketError::TimedOut ? "timed out"
                       : error == SocketError::Other    ? "socket error"
                                                        : "";
    return std::string(kind) + ": " + SocketLastErrorText();
}
}  // namespace

// On failure ipAddress keeps its earlier value, since the result goes to a local first.
int NetLookUpHost(const std::string& name, const CEvent& cancel, std::string& ipAddress, std::string& error) {
    std::string dotted, reason;
    int found = 0;
    if (!SocketStartup()) {
        reason = "the socket layer cannot start";
    } else {
        found = LookUpIpv4(name, dotted, reason, &cancel);
        SocketCleanup();
    }
    if (found) {
        ipAddress = dotted;
        return 1;
    }
    // The cancel is looked at only after a failure, so a lookup that succeeded counts even if the
    // cancel came meanwhile.
    error = cancel.IsSet() ? "the lookup of host name " + name + " was cancelled"
                           : "host name " + name + " does not resolve: " + reason;
    return 0;
}

int NetOpenSocket(SocketHandle& socket, const std::string& ipAddress, int port, const NetConnectStep& connect,
                  std::string& error, LinkFailure& kind) {
    // The old socket goes first, so a failed open leaves the caller's handle invalid.
    NetCloseSocket(socket);
    error.clear();
    // Stands for each failure where the connect step sets no kind of its own, such as a bad port.
    kind = LinkFailure::Other;
    if (!SocketStartup()) {
        error = "the socket layer cannot start";
        return 0;
    }
    uint32_t address = 0;
    const SocketHandle s = SocketCreateTcp();
    const char* failure = nullptr;
    std::string reason;
    if (s == INVALID_SOCKET_HANDLE) {
        failure = "no socket";
    } else if (!SocketParseIpv4(ipAddress, &address)) {
        failure = "not a dotted IPv4 address";
    } else if (port <= 0 || port > 0xFFFF) {
        // Checked before the cast below: 65536 would wrap to port 0.
        failure = "no such port";
    } else {
        failure = connect(s, address, static_cast<uint16_t>(port), reason, kind);
    }
    if (failure) {
        error = NetEndpointFailure(failure, ipAddress, port, reason);
        SocketClose(s);
        SocketCleanup();
        return 0;
    }
    // The start-up stays held from here until NetCloseSocket.
    socket = s;
    return 1;
}

const char* NetConnectWaiting(SocketHandle s, uint32_t address, uint16_t port, const CEvent& cancel,
                              std::string& reason, LinkFailure& kind) {
    SocketError connectError = SocketError::None;
    if (SocketConnect(s, address, port, Timing().nNetConnectTimeout, &cancel, &connectError)) return nullptr;
    // Read before NetOpenSocket closes the socket, so the text is the connect's.
    reason = SocketLastErrorText();
    kind = connectError == SocketError::TimedOut ? LinkFailure::NoAnswer : LinkFailure::Broken;
    return "nothing answers";
}

int NetSendFrame(SocketHandle socket, const LinkBuffer& tx, unsigned char* stage, std::string& error,
                 LinkFailure& kind) {
    const int len = FrameLength(tx);
    kind = LinkFailure::Broken;  // whatever fails a send
    if (len > FRM_AREA_SIZE || socket == INVALID_SOCKET_HANDLE) {
        error = "no connection";
        return 0;
    }
    std::memcpy(stage, tx.data(), static_cast<size_t>(len));
    SocketError sendError = SocketError::None;
    const int sent = SocketSend(socket, stage, len, &sendError);
    // A partial send fails too: with 8 of 12 bytes gone, the frame is incomplete.
    if (sent != len) {
        error = sent < 0 ? SocketFailureText(sendError) : "short send";
        return 0;
    }
    return 1;
}

void NetReceiveFailed(int n, SocketError error, std::string& text, LinkFailure& kind) {
    // An n of 0 is the end of the stream, which counts as Broken whatever the error says.
    kind = n < 0 && error == SocketError::TimedOut ? LinkFailure::NoAnswer : LinkFailure::Broken;
    text = n == 0 ? "closed by the device" : SocketFailureText(error);
}

void NetCloseSocket(SocketHandle& socket) {
    if (socket == INVALID_SOCKET_HANDLE) return;
    SocketClose(socket);
    SocketCleanup();
    // Makes a second close do nothing, so the start-up is released once.
    socket = INVALID_SOCKET_HANDLE;
}

std::string NetEndpointFailure(const char* what, const std::string& ipAddress, int port, const std::string& reason) {
    return std::string(what) + " at " + ipAddress + ":" + std::to_string(port) + (reason.empty() ? "" : ": " + reason);
}

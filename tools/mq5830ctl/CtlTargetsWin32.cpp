// The command line's link targets on Windows: the --tcp host resolved by Winsock's
// getaddrinfo, and a --serial port checked to be a bare device name under "\\.\" (COM3,
// COM10): a name with a path in it is refused before anything is opened.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "CtlOptions.h"
#include "CtlTargets.h"
#include "platform/Socket.h"

namespace {

constexpr const char* SERIAL_DEVICE_PREFIX = "\\\\.\\";

}  // namespace

// Returns 1 with the address as dotted IPv4 text in options.strHost, or 0 with the reason in error
// and strHost left as it was.
int ResolveTcpHost(CtlOptions& options, std::string& error) {
    if (!SocketStartup()) {
        error = "Cannot resolve \"" + options.strHostName + "\": the socket layer cannot start.";
        return 0;
    }
    addrinfo hints{};
    // Both families are asked for so that a host with only IPv6 addresses gets its own failure
    // text below instead of a plain lookup error.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pList = nullptr;
    const int rc = ::getaddrinfo(options.strHostName.c_str(), nullptr, &hints, &pList);
    if (rc != 0) {
        error = "Cannot resolve \"" + options.strHostName + "\": " + ::gai_strerrorA(rc) + ".";
        SocketCleanup();
        return 0;
    }
    std::string address;
    bool bIpv6 = false;
    // The first IPv4 address in the resolver's order wins and ends the loop. An IPv6 entry only
    // sets the flag, which matters when no IPv4 address turns up.
    for (const addrinfo* p = pList; p != nullptr && address.empty(); p = p->ai_next) {
        if (p->ai_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            const auto* pIn = reinterpret_cast<const sockaddr_in*>(p->ai_addr);
            if (::inet_ntop(AF_INET, &pIn->sin_addr, text, sizeof text) != nullptr) address = text;
        } else if (p->ai_family == AF_INET6) {
            bIpv6 = true;
        }
    }
    ::freeaddrinfo(pList);
    SocketCleanup();
    if (address.empty()) {
        error = "\"" + options.strHostName + "\" has " +
                (bIpv6 ? "only IPv6 addresses; the network link connects over IPv4 only for now"
                       : "no IPv4 address") +
                ".";
        return 0;
    }
    options.strHost = address;
    return 1;
}

int CheckSerialPath(const std::string& path, std::string& error) {
    const std::string prefix = SERIAL_DEVICE_PREFIX;
    // rfind with position 0 can match only at the start, so this is a "starts with" test.
    // "\\.\COM10" becomes "COM10" and passes, "COM3" passes unchanged, "C:\x" fails on its colon,
    // and a bare "\\.\" leaves an empty name, which is refused too.
    const std::string name = path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
    if (!name.empty() && name.find_first_of("\\/:") == std::string::npos) return 1;
    error = path +
            " is not a serial port (a path, not a port name such as COM3): The filename, directory "
            "name, "
            "or volume label syntax is incorrect.";
    return 0;
}

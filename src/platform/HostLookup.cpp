#include "platform/HostLookup.h"

#include <algorithm>
#include <cctype>

#include "platform/Socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

int LookUpIpv4(const std::string& name, std::string& dotted, std::string& reason) {
    dotted.clear();
    reason.clear();
    // The test programs must not ask a name server anything: only the hosts file's name
    // for this machine is looked up (the connect guard then checks the address found).
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (SocketLoopbackOnly() && lower != "localhost") {
        reason = "only localhost is looked up in loopback-only mode";
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &list);
    if (rc != 0) {
        reason = gai_strerror(rc);
        return 0;
    }
    for (const addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) {
            dotted = text;
            break;
        }
    }
    freeaddrinfo(list);
    if (dotted.empty()) reason = "no IPv4 address";
    return dotted.empty() ? 0 : 1;
}

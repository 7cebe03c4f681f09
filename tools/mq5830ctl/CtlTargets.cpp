/*
 * Checks the link target before a link is opened. ResolveTcpHost replaces the host text with a
 * numeric IPv4 address, and CheckSerialPath turns away files that exist but are no character
 * device. Both return 1 to go on, or 0 with a sentence for the operator in `error`.
 */
#include "CtlTargets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CtlOptions.h"

int ResolveTcpHost(CtlOptions& options, std::string& error) {
    addrinfo hints{};
    // Both families are asked for, so that a host with only IPv6 addresses can be told from one
    // with no usable address.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pList = nullptr;
    const int rc = ::getaddrinfo(options.strHostName.c_str(), nullptr, &hints, &pList);
    if (rc != 0) {
        // EAI_SYSTEM means that the real reason is in errno.
        error = "Cannot resolve \"" + options.strHostName +
                "\": " + (rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc)) + ".";
        return 0;
    }
    std::string address;
    bool bIpv6 = false;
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
    struct stat st {};
    // stat follows symbolic links, so a link that leads to a character device passes as well.
    if (::stat(path.c_str(), &st) != 0 || S_ISCHR(st.st_mode)) return 1;
    // The system's own reason: what opening it as a terminal says.
    std::string reason;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
    } else {
        termios tio{};
        // For a regular file tcgetattr fails with ENOTTY, which reads "Inappropriate ioctl for
        // device"; a directory already fails at open.
        reason = ::tcgetattr(fd, &tio) != 0 ? std::strerror(errno) : "not a character device";
        ::close(fd);
    }
    const char* kind = S_ISREG(st.st_mode)   ? "a regular file"
                       : S_ISDIR(st.st_mode) ? "a directory"
                                             : "not a device";
    error = path + " is not a serial port (" + kind + "): " + reason + ".";
    return 0;
}

/*
 * Sends a whole buffer in as many partial writes as it takes, checking the interrupts before each
 * try and sleeping in poll when the descriptor is full.
 */
#include "sim/SimWrite.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Event.h"

int SimWriteAll(int fd, const std::vector<uint8_t>& bytes, bool bSocket,
                std::initializer_list<const CEvent*> interrupts)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        for (const CEvent* e : interrupts)
            if (e->IsSet())
                return 0;
        // MSG_NOSIGNAL turns a vanished client into an error return instead of SIGPIPE, and
        // MSG_DONTWAIT makes a full buffer give EAGAIN.
        const ssize_t n = bSocket ? send(fd, bytes.data() + sent, bytes.size() - sent,
                                         MSG_NOSIGNAL | MSG_DONTWAIT)
                                  : write(fd, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return 0;
        // Full: wait for room or for an interrupt.
        std::vector<pollfd> fds{{fd, POLLOUT, 0}};
        // What poll reports is not examined: the next pass checks the interrupts, then writes
        // again.
        for (const CEvent* e : interrupts)
            fds.push_back({e->Fd(), POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return 0;
    }
    return 1;
}

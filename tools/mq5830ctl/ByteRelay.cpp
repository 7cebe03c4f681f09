/*
 * Shuttles bytes between two descriptors on the calling thread: poll waits on the stop event and
 * both sides, and a ready side is read, shown to its observer and written to the other in full
 * before the next read. One buffer can therefore serve both directions. The result tells a stop
 * from the side that closed or failed.
 */
#include "ByteRelay.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Event.h"

namespace {
constexpr size_t RELAY_CHUNK = 512;
}

// A write may accept part of the data: if 200 of 512 bytes go out, the loop continues with the
// remaining 312. A full non-blocking descriptor is waited for with poll instead of being retried
// in a busy loop.
int WriteAllBytes(int fd, const uint8_t* data, size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, data, count);
        if (n > 0) {
            data += n;
            count -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR)
                return 0;
            continue;
        }
        return 0;
    }
    return 1;
}

RelayEnd RelayBytes(int fdPc, int fdDevice, const CEvent& stop, const ByteObserver& fromPc,
                    const ByteObserver& fromDevice) {
    uint8_t buf[RELAY_CHUNK];
    for (;;) {
        pollfd fds[3] = {{stop.Fd(), POLLIN, 0}, {fdPc, POLLIN, 0}, {fdDevice, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return RelayEnd::Stopped;
        }
        if (fds[0].revents || stop.IsSet())
            return RelayEnd::Stopped;
        for (int side = 1; side <= 2; ++side) {
            // Hang-up and error flags count too: the read then fetches what is left and finally
            // reports the close.
            if (!fds[side].revents)
                continue;
            const bool bFromPc = side == 1;
            const ssize_t n = ::read(fds[side].fd, buf, sizeof buf);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            if (n <= 0)
                return bFromPc ? RelayEnd::PcClosed : RelayEnd::DeviceClosed;
            const auto& observer = bFromPc ? fromPc : fromDevice;
            if (observer)
                observer(buf, static_cast<size_t>(n));
            // A failed write is blamed on the receiving side, hence the results swapped against
            // the read above.
            if (!WriteAllBytes(bFromPc ? fdDevice : fdPc, buf, static_cast<size_t>(n)))
                return bFromPc ? RelayEnd::DeviceClosed : RelayEnd::PcClosed;
        }
    }
}

/*
 * Drives a serial port through termios, with a descriptor opened non-blocking and locked for
 * exclusive use. Open saves the port's line settings and Close puts them back; in between,
 * SetState applies new ones, and ReadByte and Write try the transfer first and wait in poll only
 * when the port is not ready. The stored time-outs bound those waits. Failures pass through Fail,
 * which keeps the error number for LastErrorText.
 */
#include "platform/SerialDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>

namespace {

struct BaudPair {
    int nBaud;
    speed_t speed;
};

// The one list of accepted rates, searched in both directions: a rate missing here is refused by
// SetState and not recognised by GetState.
constexpr BaudPair BAUD_RATES[] = {
    {110, B110},       {300, B300},       {600, B600},       {1200, B1200},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400},   {57600, B57600},   {115200, B115200}, {230400, B230400},
    {460800, B460800}, {921600, B921600},
};

bool SpeedFor(int baud, speed_t& speed) {
    for (const auto& pair : BAUD_RATES) {
        if (pair.nBaud == baud) {
            speed = pair.speed;
            return true;
        }
    }
    return false;
}

// 0 means the speed is not in the table; GetState then leaves the caller's rate as it was.
int BaudFor(speed_t speed) {
    for (const auto& pair : BAUD_RATES) {
        if (pair.speed == speed) return pair.nBaud;
    }
    return 0;
}

bool IsValid(const SerialLineSettings& s) {
    speed_t speed;
    return SpeedFor(s.nBaud, speed) && (s.cParity == 'N' || s.cParity == 'E' || s.cParity == 'O') &&
           s.nDataBits >= 5 && s.nDataBits <= 8 && (s.nStopBits == 1 || s.nStopBits == 2);
}

// Waits until fd is ready for `events` or the time ran out; 1 when ready.
int WaitReady(int fd, short events, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // A signal must not restart the full wait: after 120 ms of a 300 ms wait, the next poll gets
    // about 180 ms. A time-out of 0 still polls once.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd pfd{fd, events, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int n = poll(&pfd, 1, left > 0 ? static_cast<int>(left) : 0);
        if (n > 0) {
            // The wanted event wins over a hang-up reported with it, so bytes that arrived before
            // the line dropped can still be read.
            if (pfd.revents & events) return 1;
            errno = EIO;  // hung up or broken
            return 0;
        }
        if (n == 0) {
            errno = ETIMEDOUT;
            return 0;
        }
        if (errno != EINTR) return 0;
    }
}

}  // namespace

// "ttyUSB0" becomes "/dev/ttyUSB0", while a name that starts with a slash is used as it is.
std::string SerialPortPath(const std::string& portName) {
    if (!portName.empty() && portName[0] == '/') return portName;
    return "/dev/" + portName;
}

// Reads blank-separated key=value pairs over the caller's settings, so keys not named keep their
// values: 9600 N 8 1 with "baud=19200 parity=e" gives 19200 E 8 1. A repeated key takes its last
// value.
int ParseSerialSettingsText(const char* text, SerialLineSettings& settings) {
    if (!text) return 0;
    // Work on a copy: a bad token or an invalid combination leaves the caller's settings
    // untouched.
    SerialLineSettings s = settings;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        const auto eq = token.find('=');
        if (eq == std::string::npos || eq + 1 >= token.size()) return 0;
        const std::string key = token.substr(0, eq);
        const std::string value = token.substr(eq + 1);
        try {
            if (key == "baud") {
                s.nBaud = std::stoi(value);
            } else if (key == "parity" && value.size() == 1) {
                s.cParity = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
            } else if (key == "data") {
                s.nDataBits = std::stoi(value);
            } else if (key == "stop") {
                s.nStopBits = std::stoi(value);
            } else {
                // Unknown keys end here, and so does a parity value longer than one character.
                return 0;
            }
        } catch (const std::exception&) {
            return 0;
        }
    }
    if (!IsValid(s)) return 0;
    settings = s;
    return 1;
}

// The line settings found at Open, kept for Close to restore.
struct CSerialDevice::PortState {
    termios tio{};
};

CSerialDevice::CSerialDevice() = default;
CSerialDevice::~CSerialDevice() { Close(); }

int CSerialDevice::Fd() const { return m_nFd; }

// Returns 0 so that a caller can record the error and fail in one statement.
int CSerialDevice::Fail(int error) {
    m_nLastError = error;
    return 0;
}

int CSerialDevice::Open(const std::string& path) {
    Close();
    // O_NOCTTY keeps the port from becoming the process's controlling terminal, and O_NONBLOCK
    // keeps the open from waiting for a carrier.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(errno);
    // No sharing: a second open of the same port is refused as busy.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Taken before the close below, which may change errno.
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return Fail(error);
    }
    m_nFd = fd;
    m_nEventMask = 0;
    auto saved = std::make_unique<PortState>();
    // If the settings cannot be read, the port still opens, but Close has nothing to restore.
    if (tcgetattr(fd, &saved->tio) == 0) m_pPort = std::move(saved);
    return 1;
}

void CSerialDevice::Close() {
    if (m_nFd >= 0) {
        // The restore needs the descriptor, so it comes before the close.
        if (m_pPort) tcsetattr(m_nFd, TCSANOW, &m_pPort->tio);
        ::close(m_nFd);  // releases the lock as well
        m_nFd = -1;
    }
    m_pPort.reset();
}

int CSerialDevice::SetTimeouts(const SerialTimeouts& timeouts) {
    if (!IsOpen()) return Fail(EBADF);
    // Takes effect with the next ReadByte or Write, as each works out its limit when it needs one.
    m_timeouts = timeouts;
    return 1;
}

int CSerialDevice::SetEventMask(unsigned int mask) {
    if (!IsOpen()) return Fail(EBADF);
    m_nEventMask = mask;
    return 1;
}

// Being const, this cannot record an error through Fail; a closed port gives just 0.
int CSerialDevice::GetEventMask(unsigned int& mask) const {
    if (!IsOpen()) return 0;
    mask = m_nEventMask;
    return 1;
}

int CSerialDevice::GetState(SerialLineSettings& settings) {
    termios tio{};
    if (!IsOpen()) return Fail(EBADF);
    if (tcgetattr(m_nFd, &tio) != 0) return Fail(errno);
    const int baud = BaudFor(cfgetospeed(&tio));
    if (baud) settings.nBaud = baud;
    // PARODD counts only while PARENB is set, so PARENB is tested first.
    settings.cParity = !(tio.c_cflag & PARENB) ? 'N' : (tio.c_cflag & PARODD) ? 'O' : 'E';
    switch (tio.c_cflag & CSIZE) {
        case CS5: settings.nDataBits = 5; break;
        case CS6: settings.nDataBits = 6; break;
        case CS7: settings.nDataBits = 7; break;
        default: settings.nDataBits = 8; break;
    }
    settings.nStopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    int lines = 0;
    // A port that cannot report its modem lines reads as RTS off.
    settings.bRtsOn = ioctl(m_nFd, TIOCMGET, &lines) == 0 && (lines & TIOCM_RTS);
    return 1;
}

int CSerialDevice::BuildState(const char* text, SerialLineSettings& settings) {
    if (!ParseSerialSettingsText(text, settings)) return Fail(EINVAL);
    return 1;
}

int CSerialDevice::SetState(const SerialLineSettings& settings) {
    if (!IsOpen()) return Fail(EBADF);
    speed_t speed;
    if (!IsValid(settings) || !SpeedFor(settings.nBaud, speed)) return Fail(EINVAL);
    termios tio{};
    if (tcgetattr(m_nFd, &tio) != 0) return Fail(errno);
    // Raw mode comes first because it sets 8 data bits and no parity itself; the chosen framing is
    // put on top of it.
    cfmakeraw(&tio);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // CLOCAL ignores the modem control lines, so a missing carrier does not hold up the port.
    tio.c_cflag |= CREAD | CLOCAL;
    switch (settings.nDataBits) {
        case 5: tio.c_cflag |= CS5; break;
        case 6: tio.c_cflag |= CS6; break;
        case 7: tio.c_cflag |= CS7; break;
        default: tio.c_cflag |= CS8; break;
    }
    if (settings.cParity != 'N') {
        tio.c_cflag |= PARENB;
        if (settings.cParity == 'O') tio.c_cflag |= PARODD;
    }
    if (settings.nStopBits == 2) tio.c_cflag |= CSTOPB;
    // Reads never block: the link reads only what the input queue holds.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return Fail(errno);
    if (tcsetattr(m_nFd, TCSANOW, &tio) != 0) return Fail(errno);

    const int rts = TIOCM_RTS;
    // Ports without modem lines, such as pseudo-terminals, may answer ENOTTY or EINVAL, which is
    // accepted. With another error the call fails although the line settings above are already in
    // force.
    if (ioctl(m_nFd, settings.bRtsOn ? TIOCMBIS : TIOCMBIC, &rts) != 0 && errno != ENOTTY &&
        errno != EINVAL)
        return Fail(errno);
    return 1;
}

// Drops both the bytes received but not read and those written but not yet sent; PurgeInput leaves
// the latter queued.
int CSerialDevice::Purge() {
    if (!IsOpen()) return Fail(EBADF);
    if (tcflush(m_nFd, TCIOFLUSH) != 0) return Fail(errno);
    return 1;
}

int CSerialDevice::PurgeInput() {
    if (!IsOpen()) return Fail(EBADF);
    if (tcflush(m_nFd, TCIFLUSH) != 0) return Fail(errno);
    return 1;
}

int CSerialDevice::InputCount(int& count) {
    count = 0;
    if (!IsOpen()) return Fail(EBADF);
    if (ioctl(m_nFd, FIONREAD, &count) != 0) {
        count = 0;
        return Fail(errno);
    }
    return 1;
}

// Looks without waiting. A closed port counts as broken, a failed poll does not. Hang-up and error
// flags are reported by poll even though only POLLIN is asked for.
int CSerialDevice::LineBroken() const {
    if (!IsOpen()) return 1;
    pollfd pfd{m_nFd, POLLIN, 0};
    if (poll(&pfd, 1, 0) < 0) return 0;
    return (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) ? 1 : 0;
}

// Failed means the first read was refused outright; CompletionFailed means it was pending and then
// the wait or the second read failed.
SerialRead CSerialDevice::ReadByte(unsigned char& byte) {
    if (!IsOpen()) {
        Fail(EBADF);
        return SerialRead::Failed;
    }
    ssize_t n;
    do {
        n = ::read(m_nFd, &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1) return SerialRead::Done;
    if (n == 0) {
        Fail(EIO);  // end of file: the other side of the line is gone
        return SerialRead::Failed;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
        Fail(errno);
        return SerialRead::Failed;
    }
    // Pending: wait for the byte as long as the read time-outs allow.
    const int waitMs = m_timeouts.nReadTotalMultiplier + m_timeouts.nReadTotalConstant;
    if (WaitReady(m_nFd, POLLIN, waitMs)) {
        do {
            n = ::read(m_nFd, &byte, 1);
        } while (n < 0 && errno == EINTR);
        if (n == 1) return SerialRead::Done;
        if (n == 0) errno = EIO;
    }
    Fail(errno);
    return SerialRead::CompletionFailed;
}

// Success means the system has accepted every byte, not that they have left the line. After a
// failure, part of the data may already have been sent.
int CSerialDevice::Write(const unsigned char* data, int count) {
    if (!IsOpen()) return Fail(EBADF);
    using Clock = std::chrono::steady_clock;
    // One limit for the whole buffer: with a multiplier of 2 and a constant of 100, 10 bytes get
    // 120 ms.
    const int totalMs = m_timeouts.nWriteTotalMultiplier * count + m_timeouts.nWriteTotalConstant;
    const auto deadline = Clock::now() + std::chrono::milliseconds(totalMs);
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_nFd, data + done, static_cast<size_t>(count - done));
        if (n > 0) {
            // The port may take only part of the buffer; the next turn continues after it.
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Fail(errno);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || !WaitReady(m_nFd, POLLOUT, static_cast<int>(left))) {
            return Fail(errno ? errno : ETIMEDOUT);
        }
    }
    return 1;
}

// Successful calls do not reset the number, so the text is meaningful only right after a failure.
std::string CSerialDevice::LastErrorText() const { return std::strerror(m_nLastError); }

/*
 * Puts a pseudo-terminal between the serial link and the real port and decodes the bytes relayed
 * in both directions. Open prepares the port and the pseudo-terminal, Start runs RelayBytes on a
 * thread between the port and the master side, and the relay's callbacks feed one decoder per
 * direction, whose frames go to the events object. Open must succeed before Start, and the link
 * then opens LinkPath. Stop ends the thread and closes the descriptors.
 */
#include "SerialTap.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ByteRelay.h"
#include "CtlEvents.h"

std::string SerialDevicePath(const std::string& port) {
    if (!port.empty() && port[0] == '/')
        return port;
    return "/dev/" + port;
}

CSerialTap::CSerialTap(CCtlEvents& events)
    : m_events(events),
      m_fromPc(true, [&events](const CtlFrame& f) { events.PushFrame(f); }),
      m_fromDevice(false, [&events](const CtlFrame& f) { events.PushFrame(f); }) {}

CSerialTap::~CSerialTap() { Stop(); }

int CSerialTap::Fail(const char* step) {
    // Saved first, since the calls that build the text may change errno. The 0 returned lets Open
    // fail with a single return statement.
    m_nErrno = errno;
    m_strError = std::string(step) + ": " + std::strerror(m_nErrno);
    return 0;
}

// A failed step leaves the descriptors opened so far in the members, and Stop or the destructor
// closes them.
int CSerialTap::Open(const std::string& devicePath) {
    // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_NOCTTY keeps the port
    // from becoming the process's controlling terminal.
    m_nDeviceFd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_nDeviceFd < 0)
        return Fail(devicePath.c_str());
    // The lock is advisory, so it keeps out only programs that also use flock. errno is replaced
    // so that the message says the device is busy.
    if (::flock(m_nDeviceFd, LOCK_EX | LOCK_NB) != 0) {
        errno = EBUSY;
        return Fail(devicePath.c_str());
    }
    termios tio{};
    if (::tcgetattr(m_nDeviceFd, &tio) != 0)
        return Fail(devicePath.c_str());
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With both at 0 a read returns at once with whatever has arrived, possibly nothing.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(m_nDeviceFd, TCSANOW, &tio) != 0)
        return Fail(devicePath.c_str());
    int rts = TIOCM_RTS;
    (void)::ioctl(m_nDeviceFd, TIOCMBIS, &rts);  // a pseudo-terminal has no modem lines
    ::tcflush(m_nDeviceFd, TCIOFLUSH);

    m_nMasterFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_nMasterFd < 0 || ::grantpt(m_nMasterFd) != 0 || ::unlockpt(m_nMasterFd) != 0)
        return Fail("pseudo-terminal");
    char name[128];
    if (::ptsname_r(m_nMasterFd, name, sizeof name) != 0)
        return Fail("pseudo-terminal");
    m_strLinkPath = name;
    m_nSlaveFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_nSlaveFd < 0)
        return Fail(name);
    // Raw before anybody writes: an echoing line discipline would send the device's
    // answers straight back to it.
    termios raw{};
    if (::tcgetattr(m_nSlaveFd, &raw) != 0)
        return Fail(name);
    ::cfmakeraw(&raw);
    if (::tcsetattr(m_nSlaveFd, TCSANOW, &raw) != 0)
        return Fail(name);
    return 1;
}

void CSerialTap::Start() {
    m_thread = std::thread([this] {
        const RelayEnd end = RelayBytes(
            m_nMasterFd, m_nDeviceFd, m_stop,
            [this](const uint8_t* b, size_t n) { m_fromPc.Feed(b, n); },
            [this](const uint8_t* b, size_t n) { m_fromDevice.Feed(b, n); });
        // The port went away: the link finds a silent line and gives up by its own rules.
        (void)end;
    });
}

// The thread is joined before the descriptors are closed, because the relay still uses them until
// then. Each is set to -1 afterwards, so a second call, such as the destructor's, does nothing
// more.
void CSerialTap::Stop() {
    m_stop.Set();
    if (m_thread.joinable())
        m_thread.join();
    for (int* fd : {&m_nDeviceFd, &m_nMasterFd, &m_nSlaveFd}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

#include "sim/SimPty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Trace.h"
#include "platform/WaitSet.h"
#include "sim/SimSwitcher.h"
#include "sim/SimWrite.h"

namespace {

constexpr int SIM_PTY_READ_SIZE = 256;
constexpr const char* SIM_DEV_PREFIX = "/dev/";

int MakeRaw(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return 0;
    cfmakeraw(&t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    return tcsetattr(fd, TCSANOW, &t) == 0 ? 1 : 0;
}

}  // namespace

CSimPty::CSimPty(CSimSwitcher& sw) : m_sw(sw) {}

CSimPty::~CSimPty() { Stop(); }

int CSimPty::Start()
{
    if (m_thread.joinable() || m_nMasterFd >= 0)
        return 0;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return 0;
    char name[64];
    // Non-blocking, so that a PC which stops reading cannot stall the answer's writer.
    if (fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) != 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0 ||
        !MakeRaw(master)) {
        close(master);
        return 0;
    }
    const int hold = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (hold < 0 || !MakeRaw(hold)) {
        if (hold >= 0)
            close(hold);
        close(master);
        return 0;
    }
    m_strPath = name;
    m_nMasterFd = master;
    m_nHoldFd = hold;
    m_evStop.Reset();
    m_sw.ResetReceiver();
    m_thread = std::thread([this] { Run(); });
    return 1;
}

std::string CSimPty::PcPath() const { return m_strPath; }

std::string CSimPty::PcPortName() const
{
    const std::string prefix = SIM_DEV_PREFIX;
    return m_strPath.compare(0, prefix.size(), prefix) == 0 ? m_strPath.substr(prefix.size())
                                                            : m_strPath;
}

void CSimPty::Stop()
{
    m_evStop.Set();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    ClosePair();
}

void CSimPty::Hangup() { Stop(); }

void CSimPty::ClosePair()
{
    // The terminal side first: closing the master then removes the node at once, and the
    // PC's descriptor reads end-of-file or fails.
    if (m_nHoldFd >= 0) {
        close(m_nHoldFd);
        m_nHoldFd = -1;
    }
    if (m_nMasterFd >= 0) {
        close(m_nMasterFd);
        m_nMasterFd = -1;
    }
}

void CSimPty::Run()
{
    CWaitSet waits;
    waits.Add(m_evStop);
    waits.AddReadable(m_nMasterFd);
    uint8_t buf[SIM_PTY_READ_SIZE];
    for (;;) {
        if (waits.Wait(WAIT_INFINITE) != 1)
            break;
        const ssize_t n = read(m_nMasterFd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        if (!Deliver(m_sw.OnBytesFromPc(buf, static_cast<size_t>(n))))
            break;
    }
    // A dropped connection on a serial line is the port going away; the thread ends and
    // the pair is closed here, or by Stop when it was asked.
    ClosePair();
    Trace("simulator: pseudo-terminal closed\n");
}

int CSimPty::Deliver(const SimReply& reply)
{
    for (const SimReply::Piece& piece : reply.pieces) {
        if (piece.nDelayMs > 0 && m_evStop.Wait(piece.nDelayMs))
            return 0;
        if (!SimWriteAll(m_nMasterFd, piece.bytes, false, {&m_evStop}))
            return 0;
    }
    return reply.bDropConnection ? 0 : 1;
}

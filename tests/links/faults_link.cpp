/*
 * Drives one transport, serial, USB or TCP, against a fault-injecting device, and reads this
 * process's resource use from the kernel. Open brings the transport up, queues the version query
 * and starts the link; Handshake then waits on the message window that the command object reports
 * to. The command object is shared by the ports and outlives them, so teardown runs from link to
 * ports to command.
 */
#include "faults_link.h"

#include <dirent.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <mutex>
#include <thread>

#include "links/NetLoopPort.h"
#include "links/NetPort.h"
#include "platform/EventLoop.h"
#include "links/SerialPort.h"
#include "links/UsbPort.h"
#include "platform/SharedValue.h"
#include "protocol/SendData.h"

namespace {
// One loop for the whole run, as the server keeps one: started with the server's slack.
CEventLoop& FaultLoop() {
    static CEventLoop loop;
    // The static initializer runs Start once, on the first call; later calls just return the
    // running loop.
    static const int started = loop.Start(std::chrono::milliseconds(1));
    (void)started;
    return loop;
}
}  // namespace

bool NetLinkOnLoop() {
    const char* value = std::getenv("MQ5830_NET_ON_LOOP");
    // The null test comes first because std::string cannot be built from a null pointer. Any value
    // but exactly "1" keeps the worker.
    return value && std::string(value) == "1";
}

CFaultLinkRun::CFaultLinkRun(LinkKind link, CFaultDevice& device) : m_eLink(link), m_device(device) {
    m_pCommand = std::make_unique<CCommand>();
    // The command keeps a pointer to m_window, which is declared before m_pCommand and so is
    // destroyed after it.
    m_pCommand->SetObserver(&m_window);
    if (m_eLink == LinkKind::Usb) SetHidBackend(&m_device.Hid());
    // Only the transport under test: a network Close pauses even with nothing open.
    switch (m_eLink) {
        case LinkKind::Serial:
            m_pSerial = std::make_unique<CSerialPort>(*m_pCommand);
            break;
        case LinkKind::Usb:
            m_pUsb = std::make_unique<CUsbPort>(*m_pCommand);
            break;
        case LinkKind::Tcp:
            if (NetLinkOnLoop())
                m_pNet = std::make_unique<CNetLoopPort>(*m_pCommand, FaultLoop());
            else
                m_pNet = std::make_unique<CNetPort>(*m_pCommand);
            break;
    }
}

CFaultLinkRun::~CFaultLinkRun() {
    // Close goes first because it still uses the command, and the ports go before the command
    // because they were built on a reference to it.
    Close();
    DestroyPorts();
    SetHidBackend(nullptr);
    m_pCommand.reset();
}

int CFaultLinkRun::LinkType() const {
    switch (m_eLink) {
        case LinkKind::Serial:
            return LINK_COM;
        case LinkKind::Usb:
            return LINK_USB;
        case LinkKind::Tcp:
            return LINK_WIFI;
    }
    return LINK_NONE;
}

int CFaultLinkRun::Open() {
    if (!m_pSerial && !m_pUsb && !m_pNet) return 0;  // destroyed
    m_pCommand->m_nLinkType = LinkType();
    int opened = 0;
    switch (m_eLink) {
        case LinkKind::Serial:
            opened = m_pSerial->Open(nullptr, m_device.SerialPath().c_str(), 9600, 'N', 8, 1,
                                     EV_RXCHAR | EV_RXFLAG | EV_CTS, 512);
            break;
        case LinkKind::Usb:
            opened = m_pUsb->Open();
            break;
        case LinkKind::Tcp:
        {
            LinkTarget target;
            // An empty address selects loopback and the device's own port, so a port number stored
            // along with an empty address is ignored.
            target.strIpAddress = m_strNetIp.empty() ? std::string("127.0.0.1") : m_strNetIp;
            target.nNetPort = m_strNetIp.empty() ? m_device.NetPort() : m_nNetPort;
            opened = m_pNet->OpenTarget(target);
        }
            break;
    }
    if (!opened) {
        m_pCommand->m_nLinkType = LINK_NONE;
        return 0;
    }
    // Emptying the queue before Start keeps leftovers of an earlier connection from going out
    // ahead of the version query.
    m_pCommand->ClearQueue();
    {
        std::lock_guard<CCriticalSection> lock(m_pCommand->m_csMainLock);
        m_pCommand->QueueVersionQuery();
    }
    switch (m_eLink) {
        case LinkKind::Serial:
            return m_pSerial->Start();
        case LinkKind::Usb:
            return m_pUsb->Start();
        case LinkKind::Tcp:
            return m_pNet->Start();
    }
    return 0;
}

bool CFaultLinkRun::Handshake(int timeoutMs) {
    // A timeout gives an empty result, so it is tested before wParam is read; any other version
    // verdict also returns false.
    const auto result = m_window.WaitFor(WM_VERSION_RESULT, timeoutMs);
    // The connection sequence queues the first state poll itself.
    return result && result->wParam == VERSION_OK;
}

void CFaultLinkRun::Switch() {
    // The toggle starts from the desired routing, not the device's, so two quick calls cancel out
    // even if nothing was sent in between.
    m_pCommand->RequestSwitch(LoadShared(m_pCommand->m_byStateDesired[STATE_ROUTING]) ? ROUTING_A : ROUTING_B);
}

void CFaultLinkRun::Close() {
    // After DestroyPorts all three pointers are null, and Close then only resets the command's
    // state.
    if (m_pSerial) m_pSerial->Close();
    if (m_pUsb) m_pUsb->Close();
    if (m_pNet) m_pNet->Close();
    m_pCommand->ClearQueue();
    m_pCommand->m_nLinkType = LINK_NONE;
    m_pCommand->m_byStateDesired[1] = 1;
}

void CFaultLinkRun::SetNetTarget(const std::string& ip, int port) {
    m_strNetIp = ip;
    m_nNetPort = port;
}

std::string CFaultLinkRun::UsbOpenError() const { return m_pUsb ? m_pUsb->LastOpenError() : ""; }

void CFaultLinkRun::DestroyPorts() {
    m_pSerial.reset();
    m_pUsb.reset();
    m_pNet.reset();
}

int CFaultLinkRun::DesiredRouting() const { return LoadShared(m_pCommand->m_byStateDesired[0]); }

int CFaultLinkRun::SwitchPending() const { return LoadShared(m_pCommand->m_bSwitchPending); }

namespace {
int CountEntries(const char* dir) {
    int n = 0;
    // Names starting with a dot are skipped, which drops "." and "..": a listing of ".", "..", "0"
    // and "1" counts 2. A directory that cannot be opened counts 0.
    if (DIR* d = opendir(dir)) {
        while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}
}  // namespace

ProcessUsage CurrentUsage() {
    ProcessUsage u;
    u.nFds = CountEntries("/proc/self/fd") - 1;  // less the one opendir holds
    u.nThreads = CountEntries("/proc/self/task");
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    // statm counts in pages: with 4096-byte pages, 1000 resident pages give 4000 KiB.
    u.nRssKb = resident * (sysconf(_SC_PAGESIZE) / 1024);
#if defined(__GLIBC__)
    const struct mallinfo2 heap = mallinfo2();
    u.nHeapKb = static_cast<long>((heap.uordblks + heap.hblkhd) / 1024);
#endif
    return u;
}

int SettledThreadCount(int expected) {
    int n = CountEntries("/proc/self/task");
    // At most 100 sleeps of 10 ms; if the count is still too high, the last reading is returned
    // for the caller to judge.
    for (int i = 0; i < 100 && n > expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = CountEntries("/proc/self/task");
    }
    return n;
}

double ProcessCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // Seconds and microseconds are summed apart, so no carry is needed: 1.7 s user and 0.6 s
    // system give 1 + 1.3 = 2.3.
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double ThreadCpuSeconds(int tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the command name in parentheses: state is field 3, utime 14, stime 15.
    const size_t close = line.rfind(')');
    // The last parenthesis is sought because a command name may itself contain spaces or
    // parentheses. A thread that no longer exists leaves the line empty, and the result is 0.
    if (close == std::string::npos) return 0;
    // Skipping the parenthesis and the space after it makes the first token field 3, where the
    // loop starts counting.
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    // The fields are in clock ticks: at 100 ticks a second, 250 ticks are 2.5 s.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

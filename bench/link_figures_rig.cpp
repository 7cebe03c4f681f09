/*
 * Runs one real link port against a simulated switcher in this process and records the frames the
 * simulator reports, so that callers can wait for them and time them. The constructor builds the
 * simulator's front end and the matching port; Connect then opens the link, starts its worker and
 * returns once the version is accepted and polling is seen. From there OnRecord appends frames and
 * wakes the wait methods, which share the frame list and the PC frame count under one mutex.
 * Teardown runs ports first, then the simulator's front ends.
 */
#include "link_figures_rig.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>

#include "device_pacing.h"
#include "platform/HidDevice.h"
#include "protocol/SendData.h"

namespace {
constexpr int VERSION_PATIENCE_MS = 15000;
constexpr int POLL_PATIENCE_MS = 15000;
constexpr int POLLS_BEFORE_READY = 2;
constexpr unsigned char ANSWER_ACK = 0x51;

std::string SerialPath(const CSimPty& pty) { return "/dev/" + pty.PcPortName(); }
}  // namespace

const char* FigureLinkName(LinkKind link) {
    switch (link) {
        case LinkKind::Serial: return "serial";
        case LinkKind::Usb: return "usb";
        case LinkKind::Tcp: return "net";
    }
    return "?";
}

// Compares with the names FigureLinkName gives, so the two cannot drift apart. The match is exact,
// and `link` keeps its old value when nothing matches.
bool ParseFigureLink(const std::string& name, LinkKind& link) {
    for (LinkKind l : FIGURE_LINKS) {
        if (name == FigureLinkName(l)) {
            link = l;
            return true;
        }
    }
    return false;
}

PacingFloor FloorOf(LinkKind link) {
    PacingFloor f;
    switch (link) {
        case LinkKind::Serial:
            f.dPollMs = DEVICE_SERIAL_TURNS_PER_EXCHANGE * DEVICE_SERIAL_TURN_MS;
            f.dWriteMs = DEVICE_SERIAL_TURN_MS;  // the add-data turn's pause
            break;
        case LinkKind::Usb:
            f.dPollMs = DEVICE_USB_CYCLES_PER_EXCHANGE * DEVICE_USB_CYCLE_MS;
            f.dWriteMs = DEVICE_USB_CYCLE_MS;  // the prepare cycle's pause
            break;
        case LinkKind::Tcp:
            // With cycle C and receive time R, a poll takes 2C + R and a write C, so the median
            // switch floor is C + (2C + R) / 2 = 2C + R / 2.
            f.dPollMs = 2.0 * DEVICE_NET_CYCLE_MS + DEVICE_NET_RECEIVE_MS;
            f.dWriteMs = DEVICE_NET_CYCLE_MS;  // the prepare cycle's pause
            break;
    }
    return f;
}

std::vector<int> ProcessThreadIds() {
    std::vector<int> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir)) {
            const int id = std::atoi(entry->d_name);
            // The entries "." and ".." convert to 0 and drop out here.
            if (id > 0) ids.push_back(id);
        }
        closedir(dir);
    }
    // readdir promises no order, while the set_difference in Connect needs both lists sorted.
    std::sort(ids.begin(), ids.end());
    return ids;
}

CFigureRig::CFigureRig(LinkKind link) : m_link(link) {
    // Set before any front end starts, so the first frame is already recorded.
    m_sw.SetRecordListener([this](const SimFrameRecord& r) { OnRecord(r); });
    switch (link) {
        case LinkKind::Serial:
            m_pPty = std::make_unique<CSimPty>(m_sw);
            m_pPty->Start();
            m_pSerial = std::make_unique<CSerialPort>(m_cmd);
            break;
        case LinkKind::Usb:
            m_pHid = std::make_unique<CSimHidBackend>(m_sw);
            // The backend stays owned by m_pHid; only a plain pointer is handed over, which the
            // destructor withdraws before the object goes.
            SetHidBackend(m_pHid.get());
            m_pUsb = std::make_unique<CUsbPort>(m_cmd);
            break;
        case LinkKind::Tcp:
            m_pServer = std::make_unique<CSimTcpServer>(m_sw);
            m_pServer->Start();
            m_pNet = std::make_unique<CNetPort>(m_cmd);
            break;
    }
}

CFigureRig::~CFigureRig() {
    m_pSerial.reset();
    m_pUsb.reset();
    m_pNet.reset();
    if (m_pHid) SetHidBackend(nullptr);
    // The listener captures `this`, and the mutex and frame list are destroyed before m_sw, so it
    // must be detached first.
    m_sw.SetRecordListener({});
    if (m_pServer) m_pServer->Stop();
    if (m_pPty) m_pPty->Stop();
}

void CFigureRig::OnRecord(const SimFrameRecord& r) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back(RecordedFrame{r.time, r.bFromPc, r.nCmd, r.nBlock});
        if (r.bFromPc) ++m_nPcFrames;
    }
    // Waiters with different conditions share this variable, so all are woken to check their own.
    m_cv.notify_all();
}

int CFigureRig::OpenSerialAgain() {
    return m_pSerial->Open(nullptr, SerialPath(*m_pPty).c_str(), 9600, 'N', 8, 1,
                           EV_RXCHAR | EV_RXFLAG | EV_CTS, 512);
}

bool CFigureRig::OpenLink(std::string& error) {
    switch (m_link) {
        case LinkKind::Serial:
            m_cmd.m_nLinkType = LINK_COM;
            if (OpenSerialAgain() == 1) return true;
            error = "the serial link cannot open " + SerialPath(*m_pPty);
            return false;
        case LinkKind::Usb:
            m_cmd.m_nLinkType = LINK_USB;
            // A fresh handle reads no answer left over from an earlier connection (as with
            // hidraw); the virtual device keeps them until it is unplugged, so unplug it.
            m_pHid->SetPresent(false);
            m_pHid->SetPresent(true);
            if (m_pUsb->Open() == 1) return true;
            error = "the USB link finds no device";
            return false;
        case LinkKind::Tcp:
        {
            m_cmd.m_nLinkType = LINK_WIFI;
            LinkTarget target;
            target.strIpAddress = m_strIpAddress;
            target.nNetPort = m_pServer->Port();
            if (m_pNet->OpenTarget(target) == 1) return true;
        }
            error = "the network link cannot connect to 127.0.0.1";
            return false;
    }
    return false;
}

bool CFigureRig::Connect(std::string& error) {
    m_cmd.ResetProtocolState();
    m_queue.Clear();
    m_cmd.SetObserver(&m_queue);
    if (!OpenLink(error)) return false;
    // Whatever was queued before goes, so that the version query is in the queue when the worker
    // starts.
    m_cmd.ClearQueue();
    {
        std::lock_guard<CCriticalSection> lock(m_cmd.m_csMainLock);
        m_cmd.QueueVersionQuery();
    }
    // Taken right before the start, so threads the simulator already runs are not mistaken for the
    // worker.
    const std::vector<int> before = ProcessThreadIds();
    int started = 0;
    switch (m_link) {
        case LinkKind::Serial: started = m_pSerial->Start(); break;
        case LinkKind::Usb: started = m_pUsb->Start(); break;
        case LinkKind::Tcp: started = m_pNet->Start(); break;
    }
    if (!started) {
        error = "the worker did not start";
        return false;
    }
    std::vector<int> fresh;
    const std::vector<int> after = ProcessThreadIds();
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(fresh));
    // With 100, 101 before and 100, 101, 105 after, the worker is 105. Two new threads, or none,
    // leave the id at 0.
    m_nWorkerTid = fresh.size() == 1 ? fresh[0] : 0;

    const auto version = m_queue.WaitFor(WM_VERSION_RESULT, VERSION_PATIENCE_MS);
    if (!version || version->wParam != VERSION_OK) {
        error = "no accepted version from the simulator";
        return false;
    }
    if (!WaitForPcFrames(POLLS_BEFORE_READY, POLL_PATIENCE_MS)) {
        error = "the link does not poll";
        return false;
    }
    return true;
}

// The message queue and the recorded frames are kept, so LinkClosedCount and Frames still answer
// afterwards; the next Connect clears the queue but not the frames.
void CFigureRig::Close() {
    switch (m_link) {
        case LinkKind::Serial: m_pSerial->Close(); break;
        case LinkKind::Usb: m_pUsb->Close(); break;
        case LinkKind::Tcp: m_pNet->Close(); break;
    }
    m_cmd.ClearQueue();
    m_cmd.m_nLinkType = LINK_NONE;
}

bool CFigureRig::WaitForPcFrames(size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The target is relative to the call: with 5 PC frames recorded and a count of 2, it waits for
    // the 7th.
    const size_t target = m_nPcFrames + count;
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_nPcFrames >= target; });
}

bool CFigureRig::WaitForAck(FigureClock::time_point since, int timeoutMs, FigureClock::time_point& at) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Frames are recorded in time order: start at the first one made at or after `since`.
    size_t next = static_cast<size_t>(
        std::lower_bound(m_frames.begin(), m_frames.end(), since,
                         [](const RecordedFrame& f, FigureClock::time_point t) { return f.time < t; }) -
        m_frames.begin());
    // `next` lives across wake-ups, so each check reads only frames not yet examined. It is an
    // index because the vector may reallocate while the wait has released the lock. An
    // acknowledgement already recorded since `since` returns at once; on a time-out `at` is
    // untouched.
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (; next < m_frames.size(); ++next) {
            const RecordedFrame& f = m_frames[next];
            if (!f.bFromPc && f.nCmd == ANSWER_ACK && f.time >= since) {
                at = f.time;
                return true;
            }
        }
        return false;
    });
}

std::vector<RecordedFrame> CFigureRig::Frames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

bool CFigureRig::LastPcFrameBefore(FigureClock::time_point t, FigureClock::time_point& at) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Walks back from the newest frame; using i - 1 keeps the unsigned index from wrapping at
    // zero. A frame stamped exactly `t` does not count.
    for (size_t i = m_frames.size(); i > 0; --i) {
        const RecordedFrame& f = m_frames[i - 1];
        if (f.bFromPc && f.time < t) {
            at = f.time;
            return true;
        }
    }
    return false;
}

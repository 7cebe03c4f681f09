/*
 * Plays a switcher that misbehaves on cue, over TCP, a pseudo-terminal or the simulated HID layer.
 * A serving thread collects the PC's bytes, OnPcBytes cuts them into requests, and m_sw works out
 * the regular answer to each. The test's script may turn that answer into a DeviceTurn of pieces,
 * pauses and an ending, which Deliver plays. m_mutex guards what the test and the thread share
 * about requests and script, m_cv wakes waiting tests, and m_evStop ends the thread's waits.
 */
#include "faults_device.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "protocol/LinkBuffer.h"

namespace {
constexpr int HID_WRITE_POLL_MS = 20;  // how long one wait for the PC's next report lasts
constexpr int HID_FLOOD_REPORTS = 300;  // the virtual device queues reads: bound the flood
constexpr size_t FLOOD_CHUNK = 4096;

// Leaves -1 behind: a second call then closes nothing, and poll passes over an entry with a
// negative descriptor.
void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}
}  // namespace

std::vector<LinkKind> AllLinkKinds() {
    std::vector<LinkKind> kinds;
    for (const LinkKindRow& row : LinkKindTable()) kinds.push_back(row.eKind);
    return kinds;
}

// The shift by 'A' - 'a' works only if the word starts with a lower-case ASCII letter: 's' (115)
// becomes 'S' (83).
std::string LinkKindTestName(LinkKind link) {
    std::string name = LinkKindWord(link);
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

// A keep beyond the end gives the whole answer back.
Bytes Truncated(const Bytes& answer, size_t keep) {
    return Bytes(answer.begin(), answer.begin() + static_cast<long>(std::min(keep, answer.size())));
}

// The bit number wraps at 8, so bit 9 flips the same bit as 1 (mask 0x02). A position past the end
// returns the answer unchanged.
Bytes FlipBit(const Bytes& answer, size_t position, int bit) {
    Bytes out = answer;
    if (position < out.size()) out[position] ^= static_cast<uint8_t>(1u << (bit & 7));
    return out;
}

// The same seed gives the same bytes, so a failing run can be repeated. Without sync bytes no
// frame header can start anywhere in the result.
Bytes Garbage(size_t count, bool withSyncBytes, unsigned seed) {
    std::mt19937 rnd(seed);
    Bytes out(count);
    for (uint8_t& b : out) {
        b = static_cast<uint8_t>(rnd());
        if (!withSyncBytes && b == FRM_SYNC_BYTE) b = 0xA5;
    }
    return out;
}

CFaultDevice::CFaultDevice(LinkKind link) : m_eLink(link) {
    if (m_eLink == LinkKind::Usb) {
        // The backend gets a switcher of its own, apart from m_sw. Answers are computed by m_sw in
        // OnPcBytes and injected as reports, so the backend must stay mute or the PC would get two
        // answers.
        m_pHid = std::make_unique<CSimHidBackend>(m_silentSw);
        m_pHid->SetAnswerRule([](int) { return false; });  // the script answers instead
    }
}

CFaultDevice::~CFaultDevice() { Stop(); }

// Returns 0 when the link's end could not be set up, and then no thread runs. USB needs nothing
// here, as its backend exists since the constructor.
int CFaultDevice::Start() {
    if (m_eLink == LinkKind::Tcp) {
        m_nListenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_nListenFd < 0) return 0;
        const int one = 1;
        setsockopt(m_nListenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (bind(m_nListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(m_nListenFd, 4) != 0 ||
            getsockname(m_nListenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            CloseFd(m_nListenFd);
            return 0;
        }
        m_nPort = ntohs(addr.sin_port);
    } else if (m_eLink == LinkKind::Serial) {
        char name[128] = {};
        // The device end keeps the PC's side open as well: otherwise the master would report a
        // hang-up each time the link closes the port, or before it first opens it.
        if (openpty(&m_nMasterFd, &m_nHoldFd, name, nullptr, nullptr) != 0) return 0;
        termios tio{};
        tcgetattr(m_nHoldFd, &tio);
        // Without raw mode the terminal layer would echo answers back as if the PC had sent them,
        // and would translate or hold back some bytes.
        cfmakeraw(&tio);
        tcsetattr(m_nHoldFd, TCSANOW, &tio);
        m_strPtyPath = name;
    }
    // Started last, because the thread uses the descriptors set above without a lock.
    m_thread = std::thread([this] { Serve(); });
    return 1;
}

// The order matters: the event wakes the thread, the join waits for it, and only then are the
// descriptors closed that it was using. A second call finds nothing left to do, so the destructor
// may follow an explicit Stop.
void CFaultDevice::Stop() {
    m_evStop.Set();
    if (m_thread.joinable()) m_thread.join();
    CloseFd(m_nConnFd);
    CloseFd(m_nListenFd);
    CloseFd(m_nMasterFd);
    CloseFd(m_nHoldFd);
}

void CFaultDevice::SetScript(DeviceScript script) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script = std::move(script);
}

// Hands out a copy, so the script runs with the mutex free and may itself call RequestCount or
// SetScript. A turn already under way keeps the script it started with.
DeviceScript CFaultDevice::Script() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_script;
}

void CFaultDevice::SetFlood(bool on) { m_bFlood = on; }

// Request numbers come from the size of m_requests, so the next request is number 1 again for the
// script. Bytes of a frame still incomplete are kept.
void CFaultDevice::ForgetRequests() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.clear();
        m_times.clear();
    }
    m_sw.ClearRecords();
    m_silentSw.ClearRecords();
}

std::vector<Bytes> CFaultDevice::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

// Runs parallel to Requests: entry i is when request i was cut out whole, not when its first byte
// came.
std::vector<std::chrono::steady_clock::time_point> CFaultDevice::RequestTimes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_times;
}

int CFaultDevice::RequestCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_requests.size());
}

// Counts from the last ForgetRequests, not from Start.
bool CFaultDevice::WaitForRequests(int n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return static_cast<int>(m_requests.size()) >= n; });
}

// The condition runs with m_mutex held, so it must not call RequestCount, Requests or other
// members that take the lock: that would deadlock. It is looked at again when requests arrive or a
// turn ends, not at intervals.
bool CFaultDevice::WaitUntil(const std::function<bool()>& done, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done(); });
}

// A pseudo-terminal has no connect to count, so serial always gives 1.
int CFaultDevice::Connections() const {
    if (m_eLink == LinkKind::Usb) return m_pHid->OpenCount();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_eLink == LinkKind::Tcp ? m_nConnections : 1;
}

// Compares each request with the one just before it, sequence byte included: A A A B B gives 3,
// while A B A gives 0.
int CFaultDevice::RepeatedRequests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int repeats = 0;
    for (size_t i = 1; i < m_requests.size(); ++i) repeats += m_requests[i] == m_requests[i - 1];
    return repeats;
}

void CFaultDevice::Serve() {
    m_nTid = static_cast<int>(gettid());
    switch (m_eLink) {
        case LinkKind::Tcp:
            ServeNet();
            break;
        case LinkKind::Serial:
            ServePty();
            break;
        case LinkKind::Usb:
            ServeHid();
            break;
    }
}

void CFaultDevice::ServeNet() {
    for (;;) {
        // The places are fixed: without a connection the third descriptor is -1, which poll skips.
        pollfd fds[3] = {{m_evStop.Fd(), POLLIN, 0}, {m_nListenFd, POLLIN, 0}, {m_nConnFd, POLLIN, 0}};
        if (m_bFlood && m_nConnFd >= 0) fds[2].events |= POLLOUT;
        if (poll(fds, 3, -1) < 0) continue;
        if (fds[0].revents) return;
        if (m_nListenFd >= 0 && (fds[1].revents & POLLIN)) {
            const int fd = accept4(m_nListenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                CloseFd(m_nConnFd);  // the link has given the old connection up
                m_nConnFd = fd;
                // Half a frame from the old connection must not be joined to the first bytes of
                // the new one.
                m_sw.ResetReceiver();
                std::lock_guard<std::mutex> lock(m_mutex);
                m_pending.clear();
                ++m_nConnections;
            }
            // The third entry was polled for the old connection, so its events say nothing about
            // the new one: poll again.
            continue;
        }
        if (m_nConnFd < 0) continue;
        if (fds[2].revents & POLLOUT) FloodOnce();
        // Hang-up and error go through read as well: it returns 0 or less, and the connection is
        // closed instead of waking poll over and over.
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            uint8_t buf[1024];
            const ssize_t n = read(m_nConnFd, buf, sizeof buf);
            if (n <= 0) {
                CloseFd(m_nConnFd);
                continue;
            }
            if (!OnPcBytes(buf, static_cast<size_t>(n))) return;
        }
    }
}

void CFaultDevice::ServePty() {
    for (;;) {
        // After GoAway has closed the master, its entry is -1 and the loop just waits for the stop
        // event.
        pollfd fds[2] = {{m_evStop.Fd(), POLLIN, 0}, {m_nMasterFd, POLLIN, 0}};
        if (m_bFlood && m_nMasterFd >= 0) fds[1].events |= POLLOUT;
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents) return;
        if (fds[1].revents & POLLOUT) FloodOnce();
        if (fds[1].revents & POLLIN) {
            uint8_t buf[1024];
            const ssize_t n = read(m_nMasterFd, buf, sizeof buf);
            if (n > 0 && !OnPcBytes(buf, static_cast<size_t>(n))) return;
        }
    }
}

// The backend keeps a growing list of written reports, and seen marks how many were handled. The
// short wait for the next one also sets how soon a stop or a flood is noticed.
void CFaultDevice::ServeHid() {
    size_t seen = 0;
    int flooded = 0;
    while (!m_evStop.IsSet()) {
        if (m_bFlood && flooded < HID_FLOOD_REPORTS) {
            FloodOnce();
            ++flooded;
        }
        if (!m_pHid->WaitForWrites(seen + 1, HID_WRITE_POLL_MS)) continue;
        const std::vector<SimHidReport> reports = m_pHid->WrittenReports();
        for (; seen < reports.size(); ++seen) {
            // Byte 0 is not part of the frame stream, just as DeliverReports fills its reports
            // from index 1.
            if (!OnPcBytes(reports[seen].data() + 1, HID_REPORT_SIZE - 1)) return;
        }
    }
}

// Frames are cut and recorded under the lock but answered after it is released, since Script locks
// the same mutex and a turn may pause for long. Returns false once the device is to stop, which
// ends the serving loop.
bool CFaultDevice::OnPcBytes(const uint8_t* bytes, size_t count) {
    static const uint8_t kHeader[4] = {FRM_SYNC_BYTE, FRM_SYNC_BYTE, FRM_SYNC_BYTE, FRM_REQUEST_MARK};
    std::vector<std::pair<int, Bytes>> whole;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.insert(m_pending.end(), bytes, bytes + count);
        for (;;) {
            auto start = std::search(m_pending.begin(), m_pending.end(), kHeader, kHeader + 4);
            m_pending.erase(m_pending.begin(), start);
            if (m_pending.size() <= static_cast<size_t>(FRM_LEN)) break;
            // The size is the length byte plus the fixed part around the data. A frame that is not
            // all here yet waits for the next call.
            const size_t length = m_pending[FRM_LEN] + static_cast<size_t>(FRM_OVERHEAD);
            if (m_pending.size() < length) break;
            Bytes frame(m_pending.begin(), m_pending.begin() + static_cast<long>(length));
            m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(length));
            m_requests.push_back(frame);
            m_times.push_back(std::chrono::steady_clock::now());
            whole.emplace_back(static_cast<int>(m_requests.size()), std::move(frame));
        }
        // The USB reports' zero filler never holds a header: drop it.
        if (m_eLink == LinkKind::Usb && m_pending.size() > 3 &&
            std::search(m_pending.begin(), m_pending.end(), kHeader, kHeader + 4) == m_pending.end())
            m_pending.erase(m_pending.begin(), m_pending.end() - 3);
    }
    // Wakes the waiting tests before any answer goes out, so WaitForRequests does not sit through
    // the script's pauses.
    m_cv.notify_all();
    for (const auto& [n, request] : whole) {
        const SimReply reply = m_sw.OnBytesFromPc(request.data(), request.size());
        Bytes answer;
        // Joined into one run of bytes: how the answer is split is left to the script. Without a
        // script it goes out whole.
        for (const SimReply::Piece& p : reply.pieces) answer.insert(answer.end(), p.bytes.begin(), p.bytes.end());
        const DeviceScript script = Script();
        const DeviceTurn turn = script ? script(n, request, answer) : DeviceTurn::Whole(answer);
        const bool goOn = Deliver(turn);
        m_cv.notify_all();  // WaitUntil looks again once the turn is done, too
        if (!goOn) return false;
    }
    return true;
}

// Returns false only when the device is stopping. If a piece cannot be sent, the remaining ones
// are dropped but the turn's ending still takes place.
bool CFaultDevice::Deliver(const DeviceTurn& turn) {
    if (m_eLink == LinkKind::Usb) return DeliverReports(turn);
    for (const DeviceTurn::Piece& piece : turn.pieces) {
        if (!PauseMs(piece.nDelayMs)) return false;
        if (!Send(piece.bytes)) break;
    }
    if (turn.eEnd != DeviceTurn::End::Stay) GoAway(turn.eEnd);
    return !m_evStop.IsSet();
}

bool CFaultDevice::DeliverReports(const DeviceTurn& turn) {
    // As the unit does: every report is filled with the answer stream and only the last is
    // padded (filler in mid-answer would be taken for answer bytes); a report goes once the
    // piece that holds its last byte is due.
    Bytes stream;
    std::vector<int> delayBefore;  // per byte: the pause owed before it can go
    for (const DeviceTurn::Piece& piece : turn.pieces) {
        for (size_t i = 0; i < piece.bytes.size(); ++i) delayBefore.push_back(i == 0 ? piece.nDelayMs : 0);
        stream.insert(stream.end(), piece.bytes.begin(), piece.bytes.end());
    }
    constexpr size_t DATA = HID_REPORT_SIZE - 1;
    for (size_t at = 0; at < stream.size(); at += DATA) {
        const size_t n = std::min(stream.size() - at, DATA);
        int owed = 0;
        // Adds up the pauses of all pieces that begin in this report. If a piece due at once and
        // one due after 50 ms share a report, the whole report waits 50 ms.
        for (size_t i = at; i < at + n; ++i) owed += delayBefore[i];
        if (!PauseMs(owed)) return false;
        SimHidReport report{};
        std::copy_n(stream.begin() + static_cast<long>(at), n, report.begin() + 1);
        m_pHid->InjectInputReport(report);
    }
    if (turn.eEnd != DeviceTurn::End::Stay) GoAway(turn.eEnd);
    return !m_evStop.IsSet();
}

// On USB only the flood comes through here, as scripted turns take DeliverReports. On the other
// links it goes on after partial writes, and false means that the peer is gone or the device is
// stopping, perhaps with part of the bytes sent.
bool CFaultDevice::Send(const Bytes& bytes) {
    if (bytes.empty()) return true;
    if (m_eLink == LinkKind::Usb) {
        for (size_t off = 0; off < bytes.size(); off += HID_REPORT_SIZE - 1) {
            SimHidReport report{};
            const size_t n = std::min(bytes.size() - off, static_cast<size_t>(HID_REPORT_SIZE - 1));
            std::copy_n(bytes.begin() + static_cast<long>(off), n, report.begin() + 1);
            m_pHid->InjectInputReport(report);
        }
        return true;
    }
    const int fd = m_eLink == LinkKind::Tcp ? m_nConnFd : m_nMasterFd;
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        pollfd fds[2] = {{m_evStop.Fd(), POLLIN, 0}, {fd, POLLOUT, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents) return false;
        const ssize_t n = m_eLink == LinkKind::Tcp
                              ? send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                              : write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// True when the pause ran its full time, false when Stop cut it short.
bool CFaultDevice::PauseMs(int ms) { return ms <= 0 || !m_evStop.Wait(ms); }

void CFaultDevice::FloodOnce() {
    // A new seed each time makes every chunk differ, yet the sequence is the same in each run.
    // Sync bytes are let in, so the junk can look like the start of a frame.
    const Bytes junk = Garbage(m_eLink == LinkKind::Usb ? HID_REPORT_SIZE - 1 : FLOOD_CHUNK, true, ++m_nFloodSeed);
    if (m_eLink == LinkKind::Usb) {
        Send(junk);
        return;
    }
    const int fd = m_eLink == LinkKind::Tcp ? m_nConnFd : m_nMasterFd;
    if (fd < 0) return;
    // The descriptor polled writable: one write that takes what fits, never blocks for long.
    if (m_eLink == LinkKind::Tcp) {
        // The result is ignored: junk that does not fit is simply lost, and a broken connection
        // shows up in ServeNet's next poll.
        send(fd, junk.data(), junk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } else {
        // write has no per-call flag against blocking, so only a small part of the chunk is
        // offered.
        [[maybe_unused]] const ssize_t n = write(fd, junk.data(), 256);
    }
}

// How final an ending is depends on the link. TCP keeps listening unless the end is Gone, so the
// link can connect again. Serial closes both sides for any ending, and only a new Start makes
// another terminal. USB makes reads fail for any ending, and Gone also takes the device away.
void CFaultDevice::GoAway(DeviceTurn::End end) {
    switch (m_eLink) {
        case LinkKind::Tcp:
            if (end == DeviceTurn::End::Reset && m_nConnFd >= 0) {
                // Lingering for zero seconds makes close discard unsent data and send RST instead
                // of an orderly FIN.
                const linger hard{1, 0};
                setsockopt(m_nConnFd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            }
            CloseFd(m_nConnFd);
            if (end == DeviceTurn::End::Gone) CloseFd(m_nListenFd);
            break;
        case LinkKind::Serial:
            CloseFd(m_nMasterFd);  // the PC's side hangs up
            CloseFd(m_nHoldFd);
            break;
        case LinkKind::Usb:
            m_pHid->SetReadsFail(true);
            if (end == DeviceTurn::End::Gone) m_pHid->SetPresent(false);
            break;
    }
}

/*
 * Plays a HID device in memory, with reads that finish later as on a real bus. A write goes
 * straight to the switcher, and its answer is cut into timed reports in m_input; StartRead merely
 * registers a buffer and an event, and the Deliver thread fills them once the front report is due,
 * or fails the read. The caller then collects the outcome with GetReadResult. The backend's mutex
 * guards the queue, the pending read and the handles' results, and m_cv announces changes to them.
 * CSimHidBus sits on top and passes calls to the backend that lists the path.
 */
#include "sim/SimHidBackend.h"

#include <algorithm>
#include <cstring>

#include "platform/Event.h"
#include "sim/SimSwitcher.h"

using Clock = std::chrono::steady_clock;

class CSimHidHandle : public CHidHandle {
public:
    CSimHidHandle(CSimHidBackend& backend, int generation) : m_backend(backend), m_nGeneration(generation) {}
    // Withdraws a read still pending, so that Deliver cannot write to the buffer or set the event
    // after the handle is gone.
    ~CSimHidHandle() override { m_backend.Forget(*this); }

    int StartWrite(const unsigned char* report, CEvent& done) override { return m_backend.Write(*this, report, done); }
    int StartRead(unsigned char* report, CEvent& done) override { return m_backend.StartRead(*this, report, done); }

    // Hands a result out once: 0 means nothing has finished, the result was already taken, or the
    // read failed, and bytesRead is then left as it was.
    int GetReadResult(int& bytesRead) override {
        std::lock_guard<std::mutex> lock(m_backend.m_mutex);
        if (!m_bHasResult) return 0;
        m_bHasResult = false;
        if (m_nResult < 0) return 0;
        bytesRead = m_nResult;
        return 1;
    }

    CSimHidBackend& m_backend;
    // The backend's generation at the time of the open; Alive compares the two.
    const int m_nGeneration;
    // Guarded by the backend's mutex.
    bool m_bHasResult = false;
    // Bytes read, or -1 for a failed read.
    int m_nResult = 0;
};

CSimHidBackend::CSimHidBackend(CSimSwitcher& switcher, std::string path, std::string serialNumber)
    : m_switcher(switcher), m_strPath(std::move(path)), m_strSerialNumber(std::move(serialNumber)) {
    // Started in the body, when the mutex, the condition and the flags that Deliver uses have been
    // initialised.
    m_thread = std::thread([this] { Deliver(); });
}

CSimHidBackend::~CSimHidBackend() {
    {
        // Set under the mutex, or Deliver could test the flag, miss the notification and sleep on;
        // the lock is released before the join because Deliver needs it to leave.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

std::vector<HidDeviceInfo> CSimHidBackend::Enumerate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<HidDeviceInfo> devices = m_others;
    if (m_bPresent) devices.push_back(HidDeviceInfo{m_strPath, DEVICE_USB_VENDOR_ID, DEVICE_USB_PRODUCT_ID, m_nRelease});
    return devices;
}

// Takes no lock itself: Enumerate does, and the mutex is not recursive. An unplugged switcher is
// not listed and so gives 0, with info unchanged.
int CSimHidBackend::GetAttributes(const std::string& path, HidDeviceInfo& info) {
    for (const HidDeviceInfo& d : Enumerate()) {
        if (d.strPath == path) {
            info = d;
            return 1;
        }
    }
    return 0;
}

std::unique_ptr<CHidHandle> CSimHidBackend::OpenForRead(const std::string& path) {
    // Called before locking, since OpenForWrite takes the same mutex. A failed open is not counted
    // and leaves the queued reports alone.
    std::unique_ptr<CHidHandle> handle = OpenForWrite(path);
    if (handle) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nOpens;
        // A new read handle starts with no reports, as a hidraw file does: answers that
        // nobody read before a reopen are gone.
        m_input.clear();
    }
    return handle;
}

std::unique_ptr<CHidHandle> CSimHidBackend::OpenForWrite(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Absence is tested before the configured error, so an unplugged switcher reports "No such
    // device" even when another text is set. A successful open does not clear the last error.
    if (path != m_strPath || !m_bPresent) {
        m_strLastOpenError = "No such device";
        return nullptr;
    }
    if (!m_strOpenError.empty()) {
        m_strLastOpenError = m_strOpenError;
        return nullptr;
    }
    return std::make_unique<CSimHidHandle>(*this, m_nGeneration);
}

std::string CSimHidBackend::LastOpenError() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strLastOpenError;
}

// 1 with an empty serialNumber means the device is there but reports none; 0 means that no device
// is listed at the path.
int CSimHidBackend::GetSerialNumber(const std::string& path, std::string& serialNumber) {
    serialNumber.clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (path == m_strPath && m_bPresent) {
        serialNumber = m_strSerialNumber;
        return 1;
    }
    for (const HidDeviceInfo& other : m_others)
        if (other.strPath == path) return 1;  // the other devices report none
    return 0;
}

void CSimHidBackend::SetPresent(bool present) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bPresent && !present) {
            // A handle opened at generation 0 stays dead after an unplug and replug, because the
            // count is then 1, even if Deliver did not run in between. Repeated calls with false
            // do not count again.
            ++m_nGeneration;
            m_input.clear();
        }
        m_bPresent = present;
    }
    // Wakes Deliver, so that a read pending on an unplugged device fails at once instead of
    // waiting for a report.
    m_cv.notify_all();
}

void CSimHidBackend::SetRelease(unsigned short release) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nRelease = release;
}

void CSimHidBackend::SetReadsFail(bool fail) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bReadsFail = fail;
    }
    m_cv.notify_all();
}

void CSimHidBackend::SetLeadBytes(int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nLeadBytes = std::clamp(count, 0, 4 * (HID_REPORT_SIZE - 1));
}

void CSimHidBackend::SetInputReportId(uint8_t id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nInputId = id;
}

void CSimHidBackend::SetOpenError(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strOpenError = text;
}

void CSimHidBackend::SetAnswerRule(std::function<bool(int)> rule) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answerRule = std::move(rule);
}

void CSimHidBackend::AddOtherDevice(const HidDeviceInfo& info) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_others.push_back(info);
}

void CSimHidBackend::InjectInputReport(const SimHidReport& report, int count) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Due at once, but still behind the reports already queued: an earlier answer that is not
        // due yet holds it back.
        m_input.push_back(InputReport{report, std::clamp(count, 0, HID_REPORT_SIZE), Clock::now()});
    }
    m_cv.notify_all();
}

std::vector<SimHidReport> CSimHidBackend::WrittenReports() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written;
}

bool CSimHidBackend::WaitForWrites(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is also notified for reads and unplugs, so the count is tested again at each
    // wake-up.
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_written.size() >= n; });
}

int CSimHidBackend::OpenCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nOpens;
}

// Call with m_mutex held.
bool CSimHidBackend::Alive(const CSimHidHandle& handle) const {
    return m_bPresent && handle.m_nGeneration == m_nGeneration;
}

// A dead handle gives 0 and its event is not set. Otherwise the write is finished by the time this
// returns: the event is set before the 1 goes back. The mutex is not held while the switcher works
// out its reply.
int CSimHidBackend::Write(CSimHidHandle& handle, const unsigned char* report, CEvent& done) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!Alive(handle)) return 0;
    }
    // The switcher sees the report's data bytes, filler included, as the real unit does.
    const SimReply reply = m_switcher.OnBytesFromPc(report + 1, HID_REPORT_SIZE - 1);
    {
        // The report counts as written only with its answer decided and queued.
        std::lock_guard<std::mutex> lock(m_mutex);
        SimHidReport copy;
        std::memcpy(copy.data(), report, HID_REPORT_SIZE);
        m_written.push_back(copy);
        // Taken after the push, so the first report has number 1. A rule that says no drops the
        // answer, but the report still counts as written.
        const int index = static_cast<int>(m_written.size());
        if (!m_answerRule || m_answerRule(index)) QueueReply(reply);
    }
    // Both Deliver and WaitForWrites may be sleeping on this condition, so all are woken.
    m_cv.notify_all();
    done.Set();
    return 1;
}

void CSimHidBackend::QueueReply(const SimReply& reply) {
    // The unit fills every report with its answer stream and pads only the last one: a
    // report of filler in mid-answer would be taken for answer bytes. A report leaves
    // once the piece holding its last byte is due.
    std::vector<uint8_t> stream;
    // Runs parallel to stream: the time at which each byte is due.
    std::vector<Clock::time_point> dueOf;
    // Delays add up: pieces with 10 and 20 ms are due 10 and 30 ms from now.
    Clock::time_point due = Clock::now();
    if (!reply.pieces.empty()) {
        stream.assign(m_nLeadBytes, SIM_HID_LEAD_BYTE);
        // Lead bytes fall due with the first piece. The delay is not added to due itself, or the
        // loop below would count it twice.
        dueOf.assign(m_nLeadBytes, due + std::chrono::milliseconds(reply.pieces.front().nDelayMs));
    }
    for (const SimReply::Piece& piece : reply.pieces) {
        due += std::chrono::milliseconds(piece.nDelayMs);
        stream.insert(stream.end(), piece.bytes.begin(), piece.bytes.end());
        dueOf.insert(dueOf.end(), piece.bytes.size(), due);
    }
    constexpr size_t DATA = HID_REPORT_SIZE - 1;
    // With 36 lead bytes and a 29-byte answer the stream is 65 bytes long: the first report takes
    // 64, the second takes 1 and keeps zeros in the rest.
    for (size_t at = 0; at < stream.size(); at += DATA) {
        const size_t n = std::min(stream.size() - at, DATA);
        InputReport input;
        input.report[0] = m_nInputId;
        std::memcpy(input.report.data() + 1, stream.data() + at, n);
        // With 40 bytes due at 10 ms and 30 more at 30 ms, the first report ends inside the second
        // piece, so both reports are due at 30 ms.
        input.due = dueOf[at + n - 1];
        m_input.push_back(input);
    }
}

// One read may be pending for the whole backend, not one for each handle; a second gets 0. The
// buffer and the event are kept by pointer and must live until the read completes or the handle is
// destroyed.
int CSimHidBackend::StartRead(CSimHidHandle& handle, unsigned char* report, CEvent& done) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pReader || !Alive(handle)) return 0;
        // Drops a result nobody collected, which would otherwise pass for the outcome of this
        // read.
        handle.m_bHasResult = false;
        m_pReader = &handle;
        m_pReadTarget = report;
        m_pReadDone = &done;
    }
    m_cv.notify_all();
    return 1;
}

void CSimHidBackend::Forget(CSimHidHandle& handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pReader == &handle) {
        m_pReader = nullptr;
        m_pReadTarget = nullptr;
        m_pReadDone = nullptr;
    }
}

// Call with m_mutex held and a read pending; input may be null only when ok is false.
void CSimHidBackend::CompleteRead(bool ok, const InputReport* input) {
    m_pReader->m_bHasResult = true;
    m_pReader->m_nResult = ok ? input->nCount : -1;
    // Copies the full report whatever nCount says; a short count shows only in the result.
    if (ok) std::memcpy(m_pReadTarget, input->report.data(), HID_REPORT_SIZE);
    CEvent* done = m_pReadDone;
    m_pReader = nullptr;
    m_pReadTarget = nullptr;
    m_pReadDone = nullptr;
    // Comes last, so that the result and the buffer are complete when the reader wakes.
    done->Set();
}

// Holds the mutex except while it waits, and starts again from the top after each wake-up, since
// the reader, the queue or the device may have changed meanwhile.
void CSimHidBackend::Deliver() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bStop) {
        // Tested before the queue, so a dead handle gets an error even when reports are waiting.
        if (m_pReader && (m_bReadsFail || !Alive(*m_pReader))) {
            CompleteRead(false, nullptr);
            continue;
        }
        if (m_pReader && !m_input.empty()) {
            // Only the front is looked at, which keeps reports in queue order. The time is copied
            // because the wait below releases the mutex, and an unplug or a reopen may then clear
            // the queue.
            const Clock::time_point due = m_input.front().due;
            if (due <= Clock::now()) {
                const InputReport input = m_input.front();
                m_input.pop_front();
                CompleteRead(true, &input);
            } else {
                m_cv.wait_until(lock, due);
            }
            continue;
        }
        // Has no time limit: a change that could complete a read must notify m_cv.
        m_cv.wait(lock);
    }
}

void CSimHidBus::Add(CSimHidBackend& device) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices.push_back(&device);
}

void CSimHidBus::Remove(CSimHidBackend& device) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Takes out every entry for this device; one that was not added changes nothing.
    m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), &device), m_devices.end());
}

bool CSimHidBus::Empty() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices.empty();
}

std::vector<HidDeviceInfo> CSimHidBus::Enumerate() {
    std::vector<CSimHidBackend*> devices;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied so that the devices are asked without the bus locked; one removed meanwhile may
        // still be asked.
        devices = m_devices;
    }
    std::vector<HidDeviceInfo> all;
    for (CSimHidBackend* device : devices) {
        const std::vector<HidDeviceInfo> listed = device->Enumerate();
        all.insert(all.end(), listed.begin(), listed.end());
    }
    return all;
}

// The first device added wins when two list the same path. A path from a device's AddOtherDevice
// list counts as its own here, though opening it fails there.
CSimHidBackend* CSimHidBus::Owner(const std::string& path) {
    std::vector<CSimHidBackend*> devices;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        devices = m_devices;
    }
    for (CSimHidBackend* device : devices) {
        HidDeviceInfo info;
        if (device->GetAttributes(path, info)) return device;
    }
    return nullptr;
}

int CSimHidBus::GetAttributes(const std::string& path, HidDeviceInfo& info) {
    CSimHidBackend* device = Owner(path);
    return device ? device->GetAttributes(path, info) : 0;
}

std::unique_ptr<CHidHandle> CSimHidBus::OpenAt(const std::string& path,
                                               std::unique_ptr<CHidHandle> (CSimHidBackend::*open)(const std::string&)) {
    CSimHidBackend* device = Owner(path);
    std::unique_ptr<CHidHandle> handle = device ? (device->*open)(path) : nullptr;
    // Locked after the open, so the bus is not held during it. Success clears the text; a failure
    // keeps the device's reason, or "No such device" when no device lists the path.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strLastOpenError = handle ? "" : device ? device->LastOpenError() : "No such device";
    return handle;
}

std::unique_ptr<CHidHandle> CSimHidBus::OpenForRead(const std::string& path) {
    return OpenAt(path, &CSimHidBackend::OpenForRead);
}

std::unique_ptr<CHidHandle> CSimHidBus::OpenForWrite(const std::string& path) {
    return OpenAt(path, &CSimHidBackend::OpenForWrite);
}

std::string CSimHidBus::LastOpenError() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strLastOpenError;
}

int CSimHidBus::GetSerialNumber(const std::string& path, std::string& serialNumber) {
    CSimHidBackend* device = Owner(path);
    if (device) return device->GetSerialNumber(path, serialNumber);
    // Cleared here too, so an unknown path leaves no old serial number behind, as in the backend.
    serialNumber.clear();
    return 0;
}

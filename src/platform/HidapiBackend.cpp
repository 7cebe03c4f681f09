/*
 * Turns hidapi's blocking calls into the start-then-signal exchange that CHidHandle promises.
 * OpenPath wraps an opened device in a handle with its own thread; StartRead or StartWrite stores
 * one request under the handle's mutex and wakes that thread, which talks to the device with the
 * mutex released and then sets the caller's event. After a read, GetReadResult collects the
 * outcome. Failure texts are kept twice, in the handle and through KeepError in the backend, where
 * they outlive the handle. Enumeration, ids and serial numbers come from hidapi's device list
 * without opening anything.
 */
#include "platform/HidapiBackend.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/Event.h"

namespace {

// hidapi's reports of a device without numbered reports carry no id byte.
constexpr int HIDAPI_DATA_SIZE = HID_REPORT_SIZE - 1;
// How long one blocking read may run before the I/O thread looks for a cancel or close.
constexpr int HIDAPI_READ_SLICE_MS = 100;
// What a failure says when hidapi kept no text of its own.
constexpr const char* HIDAPI_READ_FAILED_TEXT = "the device stopped answering reads";
constexpr const char* HIDAPI_WRITE_FAILED_TEXT = "the device refused the write";

// hidapi 0.15 keeps the text of a failed read apart from that of the other calls.
const wchar_t* ReadErrorText(hid_device* device) {
#if HID_API_VERSION >= HID_API_MAKE_VERSION(0, 15, 0)
    return hid_read_error(device);
#else
    return hid_error(device);
#endif
}

// Encodes each wide character as one code point in one to four bytes, and a null text as an empty
// string. For example 0xE9 is below 0x800, so it becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
std::string ToUtf8(const wchar_t* text) {
    std::string out;
    if (!text) return out;
    for (; *text; ++text) {
        const auto c = static_cast<unsigned long>(*text);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A null text and an empty one both give the fallback, so a recorded failure always has something
// to show.
std::string TextOr(const wchar_t* text, const char* fallback) {
    std::string out = ToUtf8(text);
    return out.empty() ? fallback : out;
}

class CHidapiHandle : public CHidHandle {
public:
    CHidapiHandle(hid_device* device, CHidapiBackend& backend)
        : m_pDevice(device), m_backend(backend) {
        // Started in the body, not the initializer list: m_thread is declared before the mutex,
        // the condition variable and the request fields, and Run() must not touch them before they
        // are constructed.
        m_thread = std::thread([this] { Run(); });
    }

    ~CHidapiHandle() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bClosing = true;
            // Dropping the event under the mutex keeps the I/O thread from signalling a caller
            // that is closing the handle.
            m_pDone = nullptr;
        }
        m_cv.notify_all();
        // The thread may still be inside a hidapi call, so it has to end before the device is
        // closed. A pending read holds this up for about one slice at most.
        m_thread.join();
        hid_close(m_pDevice);
    }

    int StartWrite(const unsigned char* report, CEvent& done) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // One request at a time: a second start is refused until the first has finished, and every
        // start is refused once a read has failed.
        if (m_op != Op::None || m_bFailed) return 0;
        // The report is copied, so the caller may reuse its buffer as soon as this returns; the
        // event must stay alive until the write ends or the handle is destroyed.
        std::memcpy(m_byWrite.data(), report, HID_REPORT_SIZE);
        m_op = Op::Write;
        m_pDone = &done;
        m_cv.notify_all();
        return 1;
    }

    int StartRead(unsigned char* report, CEvent& done) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_op != Op::None || m_bFailed) return 0;
        // Only the pointer is kept: the buffer must stay valid until the event is set or the
        // handle is destroyed.
        m_pReadTarget = report;
        m_bHasResult = false;
        m_op = Op::Read;
        m_pDone = &done;
        m_cv.notify_all();
        return 1;
    }

    int GetReadResult(int& bytesRead) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bHasResult) return 0;  // no read of this handle has completed
        // A result can be collected once; a second call without a new read returns 0.
        m_bHasResult = false;
        if (m_nResult < 0) return 0;
        bytesRead = m_nResult;
        return 1;
    }

    std::string LastError() const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_strLastError;
    }

private:
    enum class Op { None, Read, Write };

    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            // The condition is tested before sleeping, so a request stored before this thread got
            // here is not missed.
            m_cv.wait(lock, [this] { return m_bClosing || m_op != Op::None; });
            if (m_bClosing) return;
            if (m_op == Op::Write) {
                DoWrite(lock);
            } else {
                DoRead(lock);
            }
        }
    }

    void DoWrite(std::unique_lock<std::mutex>& lock) {
        const std::array<unsigned char, HID_REPORT_SIZE> report = m_byWrite;
        // The mutex is released during the device call, so that starts and the destructor are not
        // held up by a slow device.
        lock.unlock();
        const int n = hid_write(m_pDevice, report.data(), report.size());
        const std::string error =
            n < 0 ? TextOr(hid_error(m_pDevice), HIDAPI_WRITE_FAILED_TEXT) : std::string();
        lock.lock();
        // The handle is free again before the event is set, so a caller woken by it can start its
        // next write at once.
        m_op = Op::None;
        CEvent* done = m_pDone;
        m_pDone = nullptr;
        if (n < 0) {
            // A failed write never signals: the link's wait runs into its time-out.
            m_strLastError = error;
            m_backend.KeepError(error);
            return;
        }
        if (done) done->Set();
    }

    void DoRead(std::unique_lock<std::mutex>& lock) {
        std::array<unsigned char, HID_REPORT_SIZE> report{};
        int n = 0;
        // A return of 0 means the slice passed without a report, so the read goes on; data, a
        // failure or a close ends it.
        while (n == 0) {
            if (m_bClosing) break;
            lock.unlock();
            // The data goes in one byte along, leaving room for the report id in front.
            n = hid_read_timeout(m_pDevice, report.data() + 1, HIDAPI_DATA_SIZE, HIDAPI_READ_SLICE_MS);
            const std::string error =
                n < 0 ? TextOr(ReadErrorText(m_pDevice), HIDAPI_READ_FAILED_TEXT) : std::string();
            lock.lock();
            if (n < 0) {
                m_strLastError = error;
                m_backend.KeepError(error);
            }
        }
        const bool abandoned = m_bClosing;
        m_op = Op::None;
        CEvent* done = m_pDone;
        unsigned char* target = m_pReadTarget;
        m_pDone = nullptr;
        m_pReadTarget = nullptr;
        // A closed handle delivers nothing, even if a report arrived in the last slice: the
        // caller's buffer is not written.
        if (abandoned) return;
        if (n < 0) {
            m_bFailed = true;  // the device is gone; this handle stays dead
            m_nResult = -1;
        } else {
            report[0] = 0;  // no numbered reports: the id byte is 0
            std::memcpy(target, report.data(), HID_REPORT_SIZE);
            // Counts the id byte too: 64 bytes from hidapi are reported as 65. After a shorter
            // read the rest of the copied report is zeros.
            m_nResult = n + 1;
        }
        m_bHasResult = true;
        if (done) done->Set();
    }

    hid_device* m_pDevice;
    CHidapiBackend& m_backend;  // outlives its handles
    std::thread m_thread;
    mutable std::mutex m_mutex;  // guards everything below
    std::condition_variable m_cv;
    Op m_op = Op::None;
    bool m_bClosing = false;
    bool m_bFailed = false;
    bool m_bHasResult = false;
    int m_nResult = 0;
    CEvent* m_pDone = nullptr;
    unsigned char* m_pReadTarget = nullptr;
    std::array<unsigned char, HID_REPORT_SIZE> m_byWrite{};
    std::string m_strLastError;
};

// Guards the failure texts of the backends; taken after a handle's own mutex.
std::mutex g_hidapiMutex;

}  // namespace

CHidapiBackend::CHidapiBackend() { hid_init(); }

CHidapiBackend::~CHidapiBackend() { hid_exit(); }

std::vector<HidDeviceInfo> CHidapiBackend::Enumerate() {
    std::vector<HidDeviceInfo> devices;
    // Zero for both ids matches any vendor and product. The strings are copied out because the
    // list is freed below.
    hid_device_info* list = hid_enumerate(0, 0);
    for (const hid_device_info* d = list; d; d = d->next) {
        devices.push_back(HidDeviceInfo{d->path ? d->path : "", d->vendor_id, d->product_id,
                                        d->release_number});
    }
    hid_free_enumeration(list);
    return devices;
}

// Paths must match exactly; when none does, `info` is left as it was.
int CHidapiBackend::GetAttributes(const std::string& path, HidDeviceInfo& info) {
    // hidapi reads the ids from sysfs, so learning them needs no access to the device.
    for (const HidDeviceInfo& d : Enumerate()) {
        if (d.strPath == path) {
            info = d;
            return 1;
        }
    }
    return 0;
}

int CHidapiBackend::GetSerialNumber(const std::string& path, std::string& serialNumber) {
    // The serial number comes from the enumeration (sysfs), without opening the device.
    serialNumber.clear();
    int found = 0;
    hid_device_info* list = hid_enumerate(0, 0);
    for (const hid_device_info* d = list; d; d = d->next) {
        if (d->path && path == d->path) {
            serialNumber = ToUtf8(d->serial_number);
            // A listed device without a serial number still counts as found, with an empty text.
            found = 1;
            break;
        }
    }
    hid_free_enumeration(list);
    return found;
}

// Reading and writing both open through here, so each handle has its own hidapi device and its own
// thread.
std::unique_ptr<CHidHandle> CHidapiBackend::OpenPath(const std::string& path) {
    hid_device* device = hid_open_path(path.c_str());
    if (device) {
        hid_set_nonblocking(device, 0);
        return std::make_unique<CHidapiHandle>(device, *this);
    }
    // hidapi's own text may have lost errno; the operator needs the system's reason
    // ("Permission denied" means a missing udev rule), so ask the system directly.
    std::string reason = ToUtf8(hid_error(nullptr));
    // If this probe succeeds, hidapi's own text stays as the reason.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
    } else {
        ::close(fd);
    }
    std::lock_guard<std::mutex> lock(g_hidapiMutex);
    m_strLastOpenError = reason.empty() ? "cannot open the device" : reason;
    // An open failure fills both texts; a later read or write failure replaces only this one.
    m_strLastError = m_strLastOpenError;
    return nullptr;
}

std::unique_ptr<CHidHandle> CHidapiBackend::OpenForRead(const std::string& path) { return OpenPath(path); }

std::unique_ptr<CHidHandle> CHidapiBackend::OpenForWrite(const std::string& path) { return OpenPath(path); }

std::string CHidapiBackend::LastOpenError() const {
    std::lock_guard<std::mutex> lock(g_hidapiMutex);
    return m_strLastOpenError;
}

std::string CHidapiBackend::LastErrorText() const {
    std::lock_guard<std::mutex> lock(g_hidapiMutex);
    return m_strLastError;
}

void CHidapiBackend::KeepError(const std::string& strText) {
    std::lock_guard<std::mutex> lock(g_hidapiMutex);
    m_strLastError = strText;
}

// Built on the first call and destroyed at program exit; handles refer to it, so they must be gone
// by then.
CHidBackend& HidapiBackend() {
    static CHidapiBackend backend;
    return backend;
}

CHidBackend& SystemHidBackend() { return HidapiBackend(); }

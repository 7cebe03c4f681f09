// The hidapi functions the backend calls, acting out the script of hidapi_script.h.
#include "hidapi_script.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

// Test-side definitions of hidapi's functions, driven by one shared State behind S(). A test fills
// that state through CHidapiScript (devices, refused paths, queued read steps), and the hid_
// functions consume it on the backend's threads while counting what they are asked to do. One
// mutex covers the state, and one condition variable works both ways: a queued step wakes a
// waiting read, while a write or a blocked read wakes a test in AwaitWrites or AwaitBlockedRead.
// The state outlives a single test, so Reset comes before a new script is set up.
struct hid_device_ {
    std::string strPath;
    std::wstring strError;
    bool bReading = false;
};

namespace {

// A read that asks to block for ever is bounded here, so a backend that did so fails its
// test (through ReadTimeouts) instead of hanging it.
constexpr int SCRIPT_FOREVER_BOUND_MS = 2000;

// data matters for a Report and strText for Gone; a Timeout step leaves both empty.
struct ReadStep {
    enum class Kind { Report, Timeout, Gone } kind;
    std::vector<unsigned char> data;
    std::wstring strText;
};

struct State {
    std::mutex mutex;  // guards everything below
    std::condition_variable cv;
    std::vector<HidapiScriptDevice> devices;
    std::map<std::string, std::wstring> refusals;
    std::wstring strOpenError;
    std::deque<ReadStep> reads;
    // Latched by the first Gone step a read takes, and cleared by Reset.
    bool bGone = false;
    std::wstring strGone;
    bool bFailWrites = false;
    std::wstring strWriteError;
    int nBlockedReads = 0;
    int nWrites = 0;
    std::vector<unsigned char> lastWrite;
    std::vector<int> readTimeouts;
    int nInit = 0;
    int nExit = 0;
    int nOpen = 0;
    int nClosedWhileReading = 0;
    int nLists = 0;
    int nLiveIoThreads = 0;
};

State& S() {
    static State state;
    return state;
}

// Counts the threads that called in: the count drops when such a thread ends, before a
// join of it returns.
struct IoThreadMark {
    bool bCounted = false;
    // Runs at thread exit, outside the hid_ calls, so unlike Count() it takes the mutex itself.
    ~IoThreadMark() {
        if (!bCounted) return;
        std::lock_guard<std::mutex> lock(S().mutex);
        --S().nLiveIoThreads;
    }
    // Counts a thread once however many calls it makes. It must not lock: std::mutex is not
    // recursive and the caller already holds it.
    void Count() {  // S().mutex held
        if (bCounted) return;
        bCounted = true;
        ++S().nLiveIoThreads;
    }
};
thread_local IoThreadMark t_ioThread;

}  // namespace

void CHidapiScript::Reset() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.devices.clear();
    s.refusals.clear();
    s.reads.clear();
    s.bGone = false;
    s.bFailWrites = false;
    s.nBlockedReads = 0;
    s.nWrites = 0;
    s.lastWrite.clear();
    s.readTimeouts.clear();
    // nLiveIoThreads is left alone: it follows running threads, and zeroing it would send it to -1
    // when a counted thread ends.
    s.nInit = s.nExit = s.nOpen = s.nClosedWhileReading = s.nLists = 0;
}

void CHidapiScript::AddDevice(const HidapiScriptDevice& device) {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().devices.push_back(device);
}

void CHidapiScript::RefuseOpen(const std::string& strPath, const std::wstring& strText) {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().refusals[strPath] = strText;
}

void CHidapiScript::QueueReport(const std::vector<unsigned char>& data) {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().reads.push_back({ReadStep::Kind::Report, data, {}});
    S().cv.notify_all();
}

void CHidapiScript::QueueTimeout() {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().reads.push_back({ReadStep::Kind::Timeout, {}, {}});
    S().cv.notify_all();
}

void CHidapiScript::QueueGone(const std::wstring& strText) {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().reads.push_back({ReadStep::Kind::Gone, {}, strText});
    S().cv.notify_all();
}

void CHidapiScript::FailWrites(const std::wstring& strText) {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().bFailWrites = true;
    S().strWriteError = strText;
}

void CHidapiScript::AwaitBlockedRead() {
    std::unique_lock<std::mutex> lock(S().mutex);
    // A read that is already waiting satisfies this at once. The wait itself has no time limit.
    S().cv.wait(lock, [] { return S().nBlockedReads > 0; });
}

void CHidapiScript::AwaitWrites(int count) {
    std::unique_lock<std::mutex> lock(S().mutex);
    // The total since Reset counts, not new writes: after two writes, AwaitWrites(2) returns at
    // once.
    S().cv.wait(lock, [count] { return S().nWrites >= count; });
}

std::vector<unsigned char> CHidapiScript::LastWrite() const {
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().lastWrite;
}

std::vector<int> CHidapiScript::ReadTimeouts() const {
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().readTimeouts;
}

#define SCRIPT_COUNT(name, field)                    \
    int CHidapiScript::name() const {                \
        std::lock_guard<std::mutex> lock(S().mutex); \
        return S().field;                            \
    }
SCRIPT_COUNT(InitCalls, nInit)
SCRIPT_COUNT(ExitCalls, nExit)
SCRIPT_COUNT(OpenDevices, nOpen)
SCRIPT_COUNT(ClosedWhileReading, nClosedWhileReading)
SCRIPT_COUNT(ListsNotFreed, nLists)
SCRIPT_COUNT(LiveIoThreads, nLiveIoThreads)
#undef SCRIPT_COUNT

CHidapiScript& HidapiScript() {
    static CHidapiScript script;
    return script;
}

// ---- hidapi ----

extern "C" {

int hid_init(void) {
    std::lock_guard<std::mutex> lock(S().mutex);
    ++S().nInit;
    return 0;
}

int hid_exit(void) {
    std::lock_guard<std::mutex> lock(S().mutex);
    ++S().nExit;
    return 0;
}

hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
    std::lock_guard<std::mutex> lock(S().mutex);
    hid_device_info* head = nullptr;
    hid_device_info** tail = &head;
    for (const HidapiScriptDevice& d : S().devices) {
        // An id of 0 matches any device, as in hidapi.
        if ((vendor_id && d.nVendorId != vendor_id) || (product_id && d.nProductId != product_id))
            continue;
        // The zeroed memory leaves next null, which ends the list, and leaves the fields not set
        // below null or 0.
        auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
        info->path = strdup(d.strPath.c_str());
        info->vendor_id = d.nVendorId;
        info->product_id = d.nProductId;
        info->release_number = d.nRelease;
        *tail = info;
        // Appending through the tail pointer keeps the order of the AddDevice calls.
        tail = &info->next;
    }
    // Counted even when nothing matched and the list is null, so the count balances only if a null
    // list is handed to hid_free_enumeration too.
    ++S().nLists;
    return head;
}

void hid_free_enumeration(hid_device_info* devs) {
    std::lock_guard<std::mutex> lock(S().mutex);
    --S().nLists;
    while (devs) {
        hid_device_info* next = devs->next;
        std::free(devs->path);
        std::free(devs);
        devs = next;
    }
}

hid_device* hid_open_path(const char* path) {
    std::lock_guard<std::mutex> lock(S().mutex);
    const auto refused = S().refusals.find(path);
    // Only the refusals decide: a path that was never added with AddDevice opens as well.
    if (refused != S().refusals.end()) {
        S().strOpenError = refused->second;
        return nullptr;
    }
    ++S().nOpen;
    auto* device = new hid_device_;
    device->strPath = path;
    return device;
}

int hid_set_nonblocking(hid_device*, int) {
    return 0;
}

int hid_write(hid_device* dev, const unsigned char* data, size_t length) {
    std::lock_guard<std::mutex> lock(S().mutex);
    t_ioThread.Count();
    ++S().nWrites;
    // Recorded before the failure check, so a failing write also shows in LastWrite and counts for
    // AwaitWrites.
    S().lastWrite.assign(data, data + length);
    S().cv.notify_all();
    if (S().bFailWrites) {
        dev->strError = S().strWriteError;
        return -1;
    }
    return static_cast<int>(length);
}

int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
    std::unique_lock<std::mutex> lock(S().mutex);
    State& s = S();
    t_ioThread.Count();
    // The caller's own value is kept, before any bounding: a read without a time-out shows as -1.
    s.readTimeouts.push_back(milliseconds);
    if (s.bGone) {
        dev->strError = s.strGone;
        return -1;
    }
    // Set before the wait, which releases the mutex; hid_close can run in that window and reads
    // this flag.
    dev->bReading = true;
    if (s.reads.empty()) {
        ++s.nBlockedReads;
        s.cv.notify_all();
        const int waitMs = milliseconds < 0 ? SCRIPT_FOREVER_BOUND_MS : milliseconds;
        // The predicate is needed because writes notify the same condition variable; without it a
        // write would end the read early.
        s.cv.wait_for(lock, std::chrono::milliseconds(waitMs), [&s] { return !s.reads.empty(); });
        --s.nBlockedReads;
    }
    dev->bReading = false;
    if (s.reads.empty()) return 0;
    // Copied, because pop_front destroys the queued step.
    const ReadStep step = s.reads.front();
    s.reads.pop_front();
    switch (step.kind) {
        case ReadStep::Kind::Timeout:
            // A queued time-out returns at once, without waiting out the milliseconds.
            return 0;
        case ReadStep::Kind::Gone:
            // From here on reads fail before they look at the queue, so steps queued behind this
            // one are not delivered.
            s.bGone = true;
            s.strGone = step.strText;
            dev->strError = step.strText;
            return -1;
        case ReadStep::Kind::Report:
            break;
    }
    // A report longer than the buffer is cut and its rest is lost, as the step is already popped:
    // 100 bytes into a 64-byte buffer return 64. An empty report returns 0, the same as a
    // time-out.
    const size_t n = std::min(length, step.data.size());
    std::memcpy(data, step.data.data(), n);
    return static_cast<int>(n);
}

int hid_read(hid_device* dev, unsigned char* data, size_t length) {
    return hid_read_timeout(dev, data, length, -1);
}

const wchar_t* hid_error(hid_device* dev) {
    std::lock_guard<std::mutex> lock(S().mutex);
    // The pointer refers to the stored string, so it holds until that text changes or the device
    // is closed. A null device gives the text of the last refused open.
    return dev ? dev->strError.c_str() : S().strOpenError.c_str();
}

#if HID_API_VERSION >= HID_API_MAKE_VERSION(0, 15, 0)
const wchar_t* hid_read_error(hid_device* dev) {
    // No lock here: hid_error takes the mutex itself.
    return hid_error(dev);
}
#endif

void hid_close(hid_device* dev) {
    if (!dev) return;
    std::lock_guard<std::mutex> lock(S().mutex);
    if (dev->bReading) ++S().nClosedWhileReading;
    --S().nOpen;
    delete dev;
}

}  // extern "C"

// The simulated switcher as a virtual HID device behind the HID seam, in-process.
//
// A written report's 64 data bytes go to the switcher; its answer comes back as input
// reports of 65 bytes: report id, then the answer stream cut in 64-byte pieces, the last
// one padded with zeros; a report is due once the answer piece holding its last byte is.
// A read blocks until a report is due.
// Options cover what a real bus does: the device absent or unplugged, reads that fail,
// another release number, other devices on the bus, a refused open, lost answers, and
// raw reports injected as the device would send them.
#pragma once
#include "protocol/DeviceProfile.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/HidDevice.h"

class CSimSwitcher;
struct SimReply;
class CSimHidHandle;

constexpr const char* SIM_HID_PATH = "sim-hid:mq5830";
constexpr uint8_t SIM_HID_LEAD_BYTE = 0x11;  // never taken for a header byte

using SimHidReport = std::array<uint8_t, HID_REPORT_SIZE>;

// Must outlive every handle it has opened.
class CSimHidBackend : public CHidBackend {
public:
    // The device lists at `path` with `serialNumber` (empty: it reports none).
    explicit CSimHidBackend(CSimSwitcher& switcher, std::string path = SIM_HID_PATH, std::string serialNumber = {});
    ~CSimHidBackend() override;
    CSimHidBackend(const CSimHidBackend&) = delete;
    CSimHidBackend& operator=(const CSimHidBackend&) = delete;

    std::vector<HidDeviceInfo> Enumerate() override;
    int GetAttributes(const std::string& path, HidDeviceInfo& info) override;
    std::unique_ptr<CHidHandle> OpenForRead(const std::string& path) override;
    std::unique_ptr<CHidHandle> OpenForWrite(const std::string& path) override;
    std::string LastOpenError() const override;
    int GetSerialNumber(const std::string& path, std::string& serialNumber) override;
    const std::string& Path() const { return m_strPath; }

    // false unplugs the switcher: it leaves the list and its open handles fail.
    void SetPresent(bool present);
    void SetRelease(unsigned short release);
    // Pending and later reads complete with an error, as when the device has gone.
    void SetReadsFail(bool fail);
    // Stray bytes the unit sends before each answer (up to 256); from 36 on, a 29-byte
    // answer spans two reports.
    void SetLeadBytes(int count);
    // The id byte of the input reports (0, as the switcher sends; tests may mark it).
    void SetInputReportId(uint8_t id);
    // Non-empty: every open of the switcher fails with this text ("Permission denied").
    void SetOpenError(const std::string& text);
    // Decides per written report (numbered from 1) whether its answer reaches the PC;
    // empty (the default): every answer does. It runs under the device's lock and must not
    // call back into the device.
    void SetAnswerRule(std::function<bool(int)> rule);
    void AddOtherDevice(const HidDeviceInfo& info);
    // A report the PC will read next, handed back with `count` bytes (65 for a full one).
    void InjectInputReport(const SimHidReport& report, int count = HID_REPORT_SIZE);

    std::vector<SimHidReport> WrittenReports() const;
    // Waits until at least n reports have been written; true when they have.
    bool WaitForWrites(size_t n, int timeoutMs) const;
    // How often the switcher was opened for reading (the first open plus every reopen).
    int OpenCount() const;

private:
    friend class CSimHidHandle;
    struct InputReport {
        SimHidReport report{};
        int nCount = HID_REPORT_SIZE;
        std::chrono::steady_clock::time_point due;
    };

    void Deliver();  // the thread that completes reads
    int Write(CSimHidHandle& handle, const unsigned char* report, CEvent& done);
    int StartRead(CSimHidHandle& handle, unsigned char* report, CEvent& done);
    void Forget(CSimHidHandle& handle);
    bool Alive(const CSimHidHandle& handle) const;
    void CompleteRead(bool ok, const InputReport* input);
    void QueueReply(const SimReply& reply);  // with m_mutex held

    CSimSwitcher& m_switcher;
    const std::string m_strPath;
    const std::string m_strSerialNumber;
    mutable std::mutex m_mutex;  // guards everything below, and the handles' results
    mutable std::condition_variable m_cv;
    bool m_bStop = false;
    bool m_bPresent = true;
    int m_nGeneration = 0;  // bumped by an unplug: older handles are dead
    unsigned short m_nRelease = DEVICE_USB_RELEASE;
    bool m_bReadsFail = false;
    int m_nLeadBytes = 0;
    uint8_t m_nInputId = 0;
    std::string m_strOpenError;
    std::string m_strLastOpenError;
    std::function<bool(int)> m_answerRule;
    std::vector<HidDeviceInfo> m_others;
    std::deque<InputReport> m_input;
    std::vector<SimHidReport> m_written;
    int m_nOpens = 0;
    CSimHidHandle* m_pReader = nullptr;  // the handle whose read is pending
    unsigned char* m_pReadTarget = nullptr;
    CEvent* m_pReadDone = nullptr;
    std::thread m_thread;
};

// Several virtual switchers on one bus, each a CSimHidBackend with its own path and serial
// number: the bus lists them all, in the order added, and hands each open to the device at
// its path. The devices must outlive the bus's use; Remove takes one off the bus.
class CSimHidBus : public CHidBackend {
public:
    void Add(CSimHidBackend& device);
    void Remove(CSimHidBackend& device);
    bool Empty() const;

    std::vector<HidDeviceInfo> Enumerate() override;
    int GetAttributes(const std::string& path, HidDeviceInfo& info) override;
    std::unique_ptr<CHidHandle> OpenForRead(const std::string& path) override;
    std::unique_ptr<CHidHandle> OpenForWrite(const std::string& path) override;
    std::string LastOpenError() const override;
    int GetSerialNumber(const std::string& path, std::string& serialNumber) override;

private:
    // The device that lists `path`; null for none.
    CSimHidBackend* Owner(const std::string& path);
    // Hands the open to the device at `path` (its read or its write open) and keeps why it failed.
    std::unique_ptr<CHidHandle> OpenAt(const std::string& path,
                                       std::unique_ptr<CHidHandle> (CSimHidBackend::*open)(const std::string&));

    mutable std::mutex m_mutex;  // guards both below
    std::vector<CSimHidBackend*> m_devices;
    std::string m_strLastOpenError;
};

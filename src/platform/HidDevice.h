// Our HID device seam: what the USB link needs of the operating system's HID access.
// Implementations: the system's backend for real devices (hidapi's hidraw backend on
// Linux, SetupAPI and hid.dll on Windows), and the simulated switcher's virtual device. The
// link reaches whichever is installed through HidBackend().
//
// Reports are always 65 bytes: the report id (0 for the switcher) then 64 bytes. A backend
// whose device hands back 64 bytes without the id byte presents them as a 65-byte report.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CEvent;

constexpr int HID_REPORT_SIZE = 65;

struct HidDeviceInfo {
    std::string strPath;
    unsigned short nVendorId = 0;
    unsigned short nProductId = 0;
    unsigned short nRelease = 0;
};

// One open handle on a device, for reading or for writing.
class CHidHandle {
public:
    virtual ~CHidHandle() = default;

    // Starts writing one 65-byte report; `done` is set when the write has completed.
    // 1 when the write was started (or completed at once), 0 when it cannot be started.
    virtual int StartWrite(const unsigned char* report, CEvent& done) = 0;

    // Starts reading one input report into `report` (65 bytes); `done` is set when the
    // read has completed. 1 when started, 0 when it cannot be started.
    virtual int StartRead(unsigned char* report, CEvent& done) = 0;
    // After `done` was set: 1 and the byte count of the completed read (65 for a full
    // report), or 0 when the read failed (the device is gone).
    virtual int GetReadResult(int& bytesRead) = 0;

    // The operating system's text for the last failure of this handle (a read that found
    // the device gone, a write the device refused), for the operator's message. A failed
    // write never sets its event, so this text is the only trace it leaves.
    virtual std::string LastError() const { return {}; }
};

class CHidBackend {
public:
    virtual ~CHidBackend() = default;

    // Every present device with a HID interface, with its ids, in the system's order.
    virtual std::vector<HidDeviceInfo> Enumerate() = 0;
    // Reads the ids through a probe that needs no access rights; 1 on success.
    virtual int GetAttributes(const std::string& path, HidDeviceInfo& info) = 0;
    virtual std::unique_ptr<CHidHandle> OpenForRead(const std::string& path) = 0;
    virtual std::unique_ptr<CHidHandle> OpenForWrite(const std::string& path) = 0;
    // Why the last open failed ("Permission denied", ...), for the operator's message.
    virtual std::string LastOpenError() const { return {}; }
    // The system's text for the backend's last failure of any kind: an open, or a read or
    // write on any of its handles, whichever came last. It outlives the handle, so a link
    // that has already closed the failed handle (to search for the device again) can still
    // say why the exchange failed. A backend that keeps no I/O failures gives its open's.
    virtual std::string LastErrorText() const { return LastOpenError(); }
    // The serial number the device at `path` reports, as the system lists it (empty for a
    // device that reports none): 1. 0 when the device is not listed, or when this backend
    // cannot read serial numbers at all (the default), so that a switcher chosen by its
    // serial number is never opened on a guess.
    virtual int GetSerialNumber(const std::string& path, std::string& serialNumber) {
        (void)path;
        serialNumber.clear();
        return 0;
    }
};

// The backend the USB link uses: the system's unless another was installed.
CHidBackend& HidBackend();
// The system's backend for real devices, whatever is installed.
CHidBackend& SystemHidBackend();
// Installs `backend` (not owned; null restores the hidapi backend).
void SetHidBackend(CHidBackend* backend);

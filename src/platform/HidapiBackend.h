// The HID seam on hidapi's hidraw backend, for a real switcher on the USB bus.
//
// hidapi reads and writes synchronously, while the USB link starts a read and learns of
// its completion through an event. Each open handle therefore owns one I/O thread that
// carries out the read or write it was handed and then sets the caller's event. A read
// blocks in hidapi's poll on the device in short slices, so that a cancel or a close is
// noticed without the thread ever spinning. A handle carries one read or write at a time
// (the link opens one handle for each); closing it abandons a pending read, and a read
// started right after a cancel takes over the cancelled one's slice.
#pragma once

#include <string>

#include "platform/HidDevice.h"

class CHidapiBackend : public CHidBackend {
public:
    CHidapiBackend();
    ~CHidapiBackend() override;

    std::vector<HidDeviceInfo> Enumerate() override;
    int GetAttributes(const std::string& path, HidDeviceInfo& info) override;
    std::unique_ptr<CHidHandle> OpenForRead(const std::string& path) override;
    std::unique_ptr<CHidHandle> OpenForWrite(const std::string& path) override;
    std::string LastOpenError() const override;
    std::string LastErrorText() const override;
    int GetSerialNumber(const std::string& path, std::string& serialNumber) override;

    // Called by the backend's handles, on their I/O threads, when a read or write failed.
    void KeepError(const std::string& strText);

private:
    std::unique_ptr<CHidHandle> OpenPath(const std::string& path);
    // Both guarded by the backends' mutex in HidapiBackend.cpp.
    std::string m_strLastOpenError;
    std::string m_strLastError;  // the last failure of any kind: open, read or write
};

// The process's one hidapi backend.
CHidBackend& HidapiBackend();

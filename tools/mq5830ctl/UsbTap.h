// The USB link's tap: a HID backend that wraps the one in force and shows every report
// written and every report read to a frame decoder. Installed with SetHidBackend for the
// tool's run; the link sees the same devices and handles as without it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FrameDecoder.h"
#include "platform/HidDevice.h"

class CCtlEvents;

class CUsbTap : public CHidBackend {
public:
    CUsbTap(CHidBackend& inner, CCtlEvents& events);

    std::vector<HidDeviceInfo> Enumerate() override;
    int GetAttributes(const std::string& path, HidDeviceInfo& info) override;
    std::unique_ptr<CHidHandle> OpenForRead(const std::string& path) override;
    std::unique_ptr<CHidHandle> OpenForWrite(const std::string& path) override;
    std::string LastOpenError() const override;

    // Called by the handles on the link's worker thread (one worker at a time).
    void OnReportWritten(const unsigned char* report);
    void OnReportRead(const unsigned char* report, int bytesRead);

private:
    CHidBackend& m_inner;
    CFrameDecoder m_fromPc;
    CFrameDecoder m_fromDevice;
};

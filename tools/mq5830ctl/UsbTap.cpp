/*
 * Sits between the USB link and the HID backend and copies report traffic to two frame decoders,
 * one per direction, whose frames go to the events object. A successful open wraps the backend's
 * handle in a CTapHandle, which passes calls through and shows the tap each write and completed
 * read. References tie them together, so the tap must outlive its handles, and the backend and
 * events object must outlive the tap.
 */
#include "UsbTap.h"

#include "CtlEvents.h"

namespace {

class CTapHandle : public CHidHandle {
public:
    CTapHandle(std::unique_ptr<CHidHandle> inner, CUsbTap& tap) : m_inner(std::move(inner)), m_tap(tap) {}

    int StartWrite(const unsigned char* report, CEvent& done) override {
        // Shown before the write starts, so the decoder has the request ahead of any answer.
        m_tap.OnReportWritten(report);
        return m_inner->StartWrite(report, done);
    }
    int StartRead(unsigned char* report, CEvent& done) override {
        // The data arrives later, so the address is kept until GetReadResult succeeds; the
        // caller's buffer must live that long.
        m_pReadReport = report;
        return m_inner->StartRead(report, done);
    }
    int GetReadResult(int& bytesRead) override {
        const int ok = m_inner->GetReadResult(bytesRead);
        if (ok && m_pReadReport)
            m_tap.OnReportRead(m_pReadReport, bytesRead);
        return ok;
    }
    void CancelRead() override {
        m_pReadReport = nullptr;
        m_inner->CancelRead();
    }
    std::string LastError() const override { return m_inner->LastError(); }

private:
    std::unique_ptr<CHidHandle> m_inner;
    CUsbTap& m_tap;
    unsigned char* m_pReadReport = nullptr;  // the buffer of the pending read
};

}  // namespace

CUsbTap::CUsbTap(CHidBackend& inner, CCtlEvents& events)
    : m_inner(inner),
      m_fromPc(true, [&events](const CtlFrame& f) { events.PushFrame(f); }),
      m_fromDevice(false, [&events](const CtlFrame& f) { events.PushFrame(f); }) {}

std::vector<HidDeviceInfo> CUsbTap::Enumerate() { return m_inner.Enumerate(); }

int CUsbTap::GetAttributes(const std::string& path, HidDeviceInfo& info) {
    return m_inner.GetAttributes(path, info);
}

std::unique_ptr<CHidHandle> CUsbTap::OpenForRead(const std::string& path) {
    auto inner = m_inner.OpenForRead(path);
    // A failed open stays null, as a wrapper around nothing would look like an open handle.
    if (!inner)
        return nullptr;
    return std::make_unique<CTapHandle>(std::move(inner), *this);
}

std::unique_ptr<CHidHandle> CUsbTap::OpenForWrite(const std::string& path) {
    auto inner = m_inner.OpenForWrite(path);
    if (!inner)
        return nullptr;
    return std::make_unique<CTapHandle>(std::move(inner), *this);
}

std::string CUsbTap::LastOpenError() const { return m_inner.LastOpenError(); }

// Report id first, then the frame bytes; the zero filler behind a frame is skipped by the
// decoder's hunt for the next header.
void CUsbTap::OnReportWritten(const unsigned char* report) {
    m_fromPc.Feed(report + 1, HID_REPORT_SIZE - 1);
}

void CUsbTap::OnReportRead(const unsigned char* report, int bytesRead) {
    // A lone report id holds no frame bytes, and a count of zero or less would wrap to a huge
    // size_t. A read of 9 bytes feeds 8.
    if (bytesRead > 1)
        m_fromDevice.Feed(report + 1, static_cast<size_t>(bytesRead - 1));
}

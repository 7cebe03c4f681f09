#include "links/UsbPort.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "platform/LinkTiming.h"
#include "platform/Pause.h"
#include "platform/SharedValue.h"
#include "platform/Trace.h"
#include "protocol/Command.h"


namespace {
// The box the worker raises for a short report; the empty caption asks the window for
// the caption of its other message boxes.
const char* const USB_SHORT_REPORT_TEXT = "  da yu 65 ";

// The receive buffer holds a whole frame that the receiver turned down without the
// error mark (another link type, an unknown code, a block other than 1 or 2).
bool HoldsCompleteFrame(const LinkBuffer& rx) {
    return rx[LB_RX_SYNCED] == 1 && rx[LB_RX_COUNT] > FRM_LEN &&
           rx[LB_RX_COUNT] == rx[FRM_LEN] + FRM_OVERHEAD;
}
}  // namespace

void FillUsbReport(CProtocolState& state) { FillUsbReport(state.m_byUsbTx, state.m_byUsbReport); }

void FillUsbReport(LinkBuffer& tx, unsigned char* report) {
    std::memset(report, 0, USB_REPORT_SIZE);
    const int off = tx[LB_USB_OFFSET];
    // The frame area bounds what can be sent, whatever the length byte says.
    const int len = std::min(FrameLength(tx), FRM_AREA_SIZE);
    if (off + USB_DATA_SIZE < len) {
        std::memcpy(report + 1, &tx[off], USB_DATA_SIZE);
        tx[LB_USB_OFFSET] = static_cast<unsigned char>(off + USB_DATA_SIZE);
    } else {
        if (len > off) std::memcpy(report + 1, &tx[off], len - off);
        tx[LB_USB_LAST] = 1;
    }
}

CUsbPort::CUsbPort(CCommand& command) : CLinkPort(command, LINK_USB) {
    CEvent* events[USB_EVENT_COUNT] = {&m_hStopEvent, &m_hPrepareEvent, &m_ovWrite.hEvent,
                                       &m_hReadEvent, &m_ovRead.hEvent};
    for (int i = 0; i < USB_EVENT_COUNT; ++i) {
        m_hUsbEvents[i] = events[i];
        m_waitSet.Add(*events[i]);
    }
}

CUsbPort::~CUsbPort() {
    // A worker left running would use this object after it is gone.
    StopWorker(&m_hStopEvent);
    m_hReadHandle.reset();
    m_hWriteHandle.reset();
}

void CUsbPort::ResetEvents(int pauseMs) {
    for (CEvent* e : {&m_hStopEvent, &m_hPrepareEvent, &m_ovWrite.hEvent, &m_hReadEvent, &m_ovRead.hEvent}) {
        e->Reset();
        Pause(pauseMs);
    }
}

int CUsbPort::Open() {
    ClearFailure();
    BindBuffers();
    m_hReadEvent.Reset();
    // No worker runs while the link opens: the search has the port to itself.
    const int found = FindDevice();
    if (!found) {
        NoteFailure(LinkFailure::OpenFailed, "open", m_strLastOpenError.empty() ? "no switcher found" + ChoiceText() : m_strLastOpenError);
        return 0;
    }
    ResetEvents(Timing().nUsbOpenResetPause);
    return 1;
}

int CUsbPort::OpenTarget(const LinkTarget& target) {
    {
        // The worker's reopen reads the choice under the lock.
        std::lock_guard<CCriticalSection> lock(m_command.m_csMainLock);
        m_strChosenPath = target.strUsbPath;
        m_strChosenSerial = target.strUsbSerialNumber;
    }
    return Open();
}

std::string CUsbPort::ChoiceText() const {
    std::string text;
    if (!m_strChosenSerial.empty()) text += " with serial number " + m_strChosenSerial;
    if (!m_strChosenPath.empty()) text += " at " + m_strChosenPath;
    return text;
}

bool CUsbPort::IsChosen(CHidBackend& backend, const std::string& path) {
    if (!m_strChosenPath.empty() && path != m_strChosenPath) return false;
    if (m_strChosenSerial.empty()) return true;
    std::string serial;
    if (!backend.GetSerialNumber(path, serial)) {
        // Either unlisted since the enumeration, or no serial numbers on this system.
        if (m_strLastOpenError.empty())
            m_strLastOpenError = "cannot read the serial number of " + path + "; choose the switcher by its path";
        return false;
    }
    return serial == m_strChosenSerial;
}

int CUsbPort::Reopen() { return FindDevice(); }

int CUsbPort::FindDevice() {
    m_hReadHandle.reset();  // abandons a pending read; its event is not set afterwards
    m_hWriteHandle.reset();
    m_strLastOpenError.clear();
    CHidBackend& backend = HidBackend();
    for (const HidDeviceInfo& device : backend.Enumerate()) {
        if (!m_strChosenPath.empty() && device.strPath != m_strChosenPath) continue;
        {
            std::lock_guard<std::mutex> lock(m_pathMutex);
            m_strDevicePath = device.strPath;
        }
        HidDeviceInfo ids;
        if (!backend.GetAttributes(device.strPath, ids)) continue;
        if (ids.nVendorId != DEVICE_USB_VENDOR_ID || ids.nProductId != DEVICE_USB_PRODUCT_ID ||
            ids.nRelease != DEVICE_USB_RELEASE) {
            continue;
        }
        if (!IsChosen(backend, device.strPath)) continue;
        m_hReadHandle = backend.OpenForRead(device.strPath);
        if (!m_hReadHandle) {
            m_strLastOpenError = backend.LastOpenError();
            break;
        }
        m_hWriteHandle = backend.OpenForWrite(device.strPath);
        if (!m_hWriteHandle) {
            m_strLastOpenError = backend.LastOpenError();
            break;
        }
        m_strLastOpenError.clear();  // a serial number unreadable on another device
        StoreShared(m_bUsbDeviceOpen, 1);
        break;
    }
    // The flag is set by a search but never cleared by one: a later search that finds
    // nothing still returns 1, and the re-send then fails into the next time-out.
    return LoadShared(m_bUsbDeviceOpen);
}

std::string CUsbPort::LastOpenError() const { return m_strLastOpenError; }

std::string CUsbPort::DevicePath() const {
    std::lock_guard<std::mutex> lock(m_pathMutex);
    return m_strDevicePath;
}

int CUsbPort::DeviceOpen() const { return LoadShared(const_cast<int&>(m_bUsbDeviceOpen)); }

void CUsbPort::ForgetDevice(const std::string& path) {
    const std::string ours = DevicePath();
    const auto lower = [](std::string text) {
        for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return text;
    };
    if (!ours.empty() && lower(ours) == lower(path) && DeviceOpen() == 1) StoreShared(m_bUsbDeviceOpen, 0);
}

int CUsbPort::Start() {
    BindBuffers();
    if (!StartWorker([this] { return PortWorker(); })) return 0;
    m_hPrepareEvent.Set();
    return 1;
}

int CUsbPort::Close() {
    StopWorker(&m_hStopEvent);
    ResetEvents(Timing().nUsbCloseResetPause);
    m_hReadHandle.reset();
    m_hWriteHandle.reset();
    StoreShared(m_bUsbDeviceOpen, 0);
    return 1;
}

void CUsbPort::ReportLinkLost(LinkFailure cause, const char* step, const std::string& reason) {
    NoteFailure(cause, step, reason);
    TellLinkLost(LINK_USB);
    Trace("关闭USB\n");
}

int CUsbPort::PortWorker() { return RunExchange(m_waitSet); }

CLinkPort::ExchangeTurn CUsbPort::BeginTurn() { return {false, Timing().nUsbWait}; }

CLinkPort::ExchangePause CUsbPort::RunStep(int member) {
    switch (member) {
        case WAIT_PREPARE:
            OnPrepare();
            break;
        case WAIT_SEND:
            OnWriteEvent();
            break;
        case WAIT_RECEIVE:
            StartReportRead();
            break;
        case WAIT_RECEIVE_DONE:
            OnReadDone();
            break;
        default:  // time-out, or the wait itself failed
            if (member == WAIT_RESULT_TIMEOUT)
                FailureStep(LinkFailure::NoAnswer, "await", "no answer");
            else
                FailureStep(LinkFailure::Other, "await", "wait failed");
            Trace("default\n");
            break;
    }
    Trace("USB_INFINITE\n");
    // The device's pace: a cycle's pause holds the lock, as the window's wait for it shows.
    return {Timing().nUsbCyclePause, true};
}

void CUsbPort::OnPrepare() {
    PrepareFrame(Tx());
    m_hPrepareEvent.Reset();
    m_ovWrite.hEvent.Set();
}

void CUsbPort::OnWriteEvent() {
    if (Tx()[LB_USB_LAST] == 0) {
        WriteNextReport();
    } else {
        m_ovWrite.hEvent.Reset();  // the whole frame is out
        m_hReadEvent.Set();
    }
}

void CUsbPort::WriteNextReport() {
    m_ovWrite.hEvent.Reset();
    FillUsbReport(Tx(), m_command.m_byUsbReport);
    // A write that cannot be started leaves the event reset: the wait then times out.
    if (!m_hWriteHandle) return;
    if (m_hWriteHandle->StartWrite(m_command.m_byUsbReport, m_ovWrite.hEvent)) {
        TapBytes(LinkDirection::ToDevice, m_command.m_byUsbReport + 1, USB_DATA_SIZE);
    } else {
        NoteFailure(LinkFailure::Broken, "write", m_hWriteHandle->LastError());
    }
}

void CUsbPort::StartReportRead() {
    m_hReadEvent.Reset();
    m_ovRead.hEvent.Reset();
    if (m_hReadHandle && !m_hReadHandle->StartRead(m_byInReport, m_ovRead.hEvent))
        NoteFailure(LinkFailure::Broken, "read", m_hReadHandle->LastError());
}

void CUsbPort::OnReadDone() {
    m_ovRead.hEvent.Reset();
    int count = 0;
    if (!m_hReadHandle || !m_hReadHandle->GetReadResult(count)) {
        NoteFailure(LinkFailure::Broken, "read", m_hReadHandle ? m_hReadHandle->LastError() : "no device");
        Trace("ReadData  Error\n");
        return;
    }
    if (count != HID_REPORT_SIZE) TellMessage("", USB_SHORT_REPORT_TEXT, LinkMessageKind::Plain);
    // Everything after the report id goes to the receiver; a read of the id alone, or of
    // nothing, passes nothing on.
    const int data = std::clamp(count - 1, 0, USB_DATA_SIZE);
    std::memcpy(m_byUsbInStage, m_byInReport + 1, data);
    TapBytes(LinkDirection::FromDevice, m_byUsbInStage, data);
    const int accepted = (data > 0) ? m_command.ReceiveData(m_nLinkType, m_byUsbInStage, data) : 0;
    if (accepted == 1) {
        m_hPrepareEvent.Set();
    } else if (Rx()[LB_RX_ERROR] == 0) {
        m_hReadEvent.Set();  // the answer is not complete yet
    } else {
        m_command.ResetLinkBuffers(m_nLinkType, false);
        FailureStep(LinkFailure::Refused, "answer", "refused");
    }
}

void CUsbPort::FailureStep(LinkFailure cause, const char* step, const std::string& reason) {
    NoteFailure(cause, step, reason);
    Tx()[LB_USB_LAST] = 0;
    Tx()[LB_USB_OFFSET] = 0;
    // Saturates: after the link is reported lost every further time-out reports it again.
    const bool bGiveUp = CountFailure(Tx()[LB_RETRY], USB_RETRY_LIMIT);
    // A whole frame turned down without the error mark would sit in the receive buffer
    // for good and shut out every later answer; a partial answer is left to complete.
    if (HoldsCompleteFrame(Rx())) Rx().fill(0);
    if (bGiveUp) {
        ReportLinkLost(cause, step, reason);
    } else if (Reopen()) {
        m_ovWrite.hEvent.Set();  // the same frame again, with the FRM_SEQ it was sealed with
    } else {
        ReportLinkLost(LinkFailure::DeviceGone, "reopen", m_strLastOpenError.empty() ? "no switcher found" + ChoiceText() : m_strLastOpenError);
    }
}

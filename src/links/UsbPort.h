// The USB link: the switcher as a HID device (vendor 0x0483, product 0x5750, release
// 0x0200) whose frames travel in 65-byte reports, report id 0 then 64 frame bytes.
//
// One worker exchanges frames in strict turns: prepare a frame (the queue's head, else
// BuildSyncFrame), write it report by report, read reports into the receiver until an
// answer is accepted, prepare the next. Its position in an exchange is carried by which
// event is set and by LB_USB_OFFSET / LB_USB_LAST of its send buffer. A failed
// exchange finds the device again and re-sends the same frame; the third failure in a row
// tells the observer the link is lost, and tells it again at every further time-out until
// the user closes the link.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "links/LinkPort.h"
#include "platform/Event.h"
#include "platform/HidDevice.h"
#include "platform/WaitSet.h"
#include "protocol/DeviceProfile.h"
#include "protocol/LinkBuffer.h"

constexpr int USB_DATA_SIZE = USB_CHUNK_SIZE;  // frame bytes per report, behind the report id
constexpr int USB_RETRY_LIMIT = 2;                  // LB_RETRY above this ends the link

// A pending report read or write: the event the device signals when it has completed.
struct UsbOverlapped {
    CEvent hEvent;
};

class CUsbPort : public CLinkPort {
public:
    explicit CUsbPort(CCommand& command);  // no device, no worker
    ~CUsbPort() override;

    // The user's operations (its thread, without the connection's lock).
    int Open();   // 1 when the device was found and opened for reading and writing
    // Opens the switcher the target chooses (strUsbPath, strUsbSerialNumber), or the first
    // one found when it chooses none; later opens and reopens keep to that choice.
    int OpenTarget(const LinkTarget& target) override;
    int Start() override;  // starts the worker, which prepares the queued frame first
    int Close() override;  // returns once the worker has ended; always 1
    // Why the last search could not open a matching device ("Permission denied", ...);
    // empty when none was found at all.
    std::string LastOpenError() const override;
    // The device path of the last device the search looked at.
    std::string DevicePath() const;
    // 1 once a device search has opened both handles; shared without the lock.
    int DeviceOpen() const;
    // The device at `path` has left the system: a later search must find it again.
    void ForgetDevice(const std::string& path);
    void OnDeviceRemoved(const std::string& path) override { ForgetDevice(path); }

private:
    friend class CLinkTestPeer;

    // Wait-set members in priority order.
    enum WaitMember { WAIT_STOP = EXCHANGE_WAIT_STOP, WAIT_PREPARE = 1, WAIT_SEND = 2, WAIT_RECEIVE = 3, WAIT_RECEIVE_DONE = 4 };

    int PortWorker();
    ExchangeTurn BeginTurn() override;
    ExchangePause RunStep(int member) override;
    int Reopen();
    int FindDevice();
    // Whether the device at `path` is the one chosen; a backend that cannot tell serial
    // numbers leaves the reason in m_strLastOpenError.
    bool IsChosen(CHidBackend& backend, const std::string& path);
    // "with serial number X", "at /dev/hidraw2" for messages; empty without a choice.
    std::string ChoiceText() const;
    void WriteNextReport();
    void ReportLinkLost(LinkFailure cause, const char* step, const std::string& reason);
    void OnPrepare();
    void OnWriteEvent();
    void StartReportRead();
    void OnReadDone();
    void FailureStep(LinkFailure cause, const char* step, const std::string& reason);
    void ResetEvents(int pauseMs);

    std::unique_ptr<CHidHandle> m_hReadHandle;
    std::unique_ptr<CHidHandle> m_hWriteHandle;
    CEvent m_hStopEvent;
    CEvent m_hPrepareEvent;
    CEvent m_hReadEvent;
    UsbOverlapped m_ovRead;   // its event is the read-done event
    UsbOverlapped m_ovWrite;  // its event is the write event
    // Written by a search (the worker's reopen, or the open), read by ForgetDevice on the
    // user's thread: under a lock of its own, so that the user never waits for the worker.
    mutable std::mutex m_pathMutex;
    std::string m_strDevicePath;
    unsigned char m_byInReport[HID_REPORT_SIZE] = {};
    CWaitSet m_waitSet;  // m_hUsbEvents, in their order
    std::string m_strLastOpenError;
    std::string m_strChosenPath;    // empty: any path
    std::string m_strChosenSerial;  // empty: any serial number

    // The worker's wait set, in priority order: stop, prepare, write, read, read done.
    static constexpr int USB_EVENT_COUNT = 5;
    CEvent* m_hUsbEvents[USB_EVENT_COUNT] = {};
    // 1 once a device search has opened both handles; shared without the lock.
    int m_bUsbDeviceOpen = 0;
    unsigned char m_byUsbInStage[USB_DATA_SIZE] = {};
};

class CProtocolState;

// Fills `report` (USB_REPORT_SIZE bytes) with the next chunk of the frame in `tx` and
// advances LB_USB_OFFSET, or sets LB_USB_LAST on the chunk that carries the frame's last
// byte. The state's form uses its USB pair's send buffer and its output report.
void FillUsbReport(LinkBuffer& tx, unsigned char* report);
void FillUsbReport(CProtocolState& state);

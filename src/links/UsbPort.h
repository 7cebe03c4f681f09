// The USB link: the switcher as a HID device (vendor 0x0483, product 0x5750, release
// 0x0200) whose frames travel in 65-byte reports, report id 0 then 64 frame bytes.
//
// One worker exchanges frames in strict turns: prepare a frame (the queue's head, else
// BuildSyncFrame), write it report by report, read reports into the receiver until an
// answer is accepted, prepare the next. Its position in an exchange is carried by which
// event is set and by LB_USB_OFFSET / LB_USB_LAST of the connection's m_byUsbTx. A failed
// exchange finds the device again and re-sends the same frame; the third failure in a row
// tells the observer the link is lost, and tells it again at every further time-out until
// the user closes the link.
#pragma once

#include <memory>
#include <string>

#include "links/LinkPort.h"
#include "platform/Event.h"
#include "platform/HidDevice.h"
#include "platform/WaitSet.h"
#include "protocol/LinkBuffer.h"

constexpr unsigned short USB_VENDOR_ID = 0x0483;
constexpr unsigned short USB_PRODUCT_ID = 0x5750;
constexpr unsigned short USB_RELEASE = 0x0200;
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
    const std::string& DevicePath() const { return m_strDevicePath; }
    // 1 once a device search has opened both handles; shared without the lock.
    int DeviceOpen() const;
    // The device at `path` has left the system: a later search must find it again.
    void ForgetDevice(const std::string& path);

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
    void ReportLinkLost(const char* step, const std::string& reason);
    void OnPrepare();
    void OnWriteEvent();
    void StartReportRead();
    void OnReadDone();
    void FailureStep(const char* step, const std::string& reason);
    void ResetEvents(int pauseMs);

    std::unique_ptr<CHidHandle> m_hReadHandle;
    std::unique_ptr<CHidHandle> m_hWriteHandle;
    CEvent m_hStopEvent;
    CEvent m_hPrepareEvent;
    CEvent m_hReadEvent;
    UsbOverlapped m_ovRead;   // its event is the read-done event
    UsbOverlapped m_ovWrite;  // its event is the write event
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

// Fills the state's m_byUsbReport with the next chunk of its m_byUsbTx and advances
// LB_USB_OFFSET, or sets LB_USB_LAST on the chunk that carries the frame's last byte.
void FillUsbReport(CProtocolState& state);

// The serial link: one COM port and one worker thread that exchanges frames with the
// switcher in strict turns (prepare, write, await the answer, read it byte by byte), with
// the waits, re-sends and give-ups the device's pacing needs. It serves LINK_COM and
// LINK_RS485, which share the protocol's serial buffer pair. When the link fails for
// good the worker tells the connection's observer and ends.
#pragma once

#include <memory>
#include <string>

#include "links/LinkPort.h"
#include "platform/CriticalSection.h"
#include "platform/Event.h"
#include "platform/SerialDevice.h"
#include "platform/WaitSet.h"
#include "protocol/DeviceProfile.h"

// Port events (the mask given to Open); the worker reads only when EV_RXCHAR is set.
constexpr unsigned int EV_RXCHAR = 0x0001;
constexpr unsigned int EV_RXFLAG = 0x0002;
constexpr unsigned int EV_CTS = 0x0008;

// How the link opens the device's line (DeviceProfile.h has the line itself).
constexpr unsigned int SERIAL_EVENT_MASK = EV_RXCHAR | EV_RXFLAG | EV_CTS;
constexpr int SERIAL_SEND_BUFFER_SIZE = 512;

// LB_RETRY above this ends the link: give-ups of one frame (time-outs and runs of empty
// reads).
constexpr int SERIAL_RETRY_LIMIT = 3;
// Read steps that may end with an empty input queue before the frame is written again.
constexpr int SERIAL_IDLE_READ_LIMIT = 20;

constexpr const char* SERIAL_ERROR_CAPTION = "Application Error";

class CSerialPort : public CLinkPort {
public:
    explicit CSerialPort(CCommand& command);
    ~CSerialPort() override;  // stops the worker and releases the port

    // Stops a worker that still runs, then opens and configures the port. 1 when the port
    // is open and configured; 0 when it cannot be opened or a configuration step failed
    // (that step is reported in an error box and the port is released again).
    int Open(void* pOwner, const char* portPath, int baud, char parity, int dataBits, int stopBits,
             unsigned int eventMask, int sendBufSize);
    // Open with the switcher's line settings.
    int OpenTarget(const LinkTarget& target) override;
    // Starts the worker; its first action is to prepare and write a frame. 0 when the
    // thread cannot be created or no port is open.
    int Start() override;
    // Stops the worker (blocking until it has ended) and closes the port. Always 1.
    int Close() override;

    // The operating system's error (errno) when the last Open could not open the port at
    // all; 0 when it opened (even if a configuration step then failed).
    int LastOpenErrno() const override { return m_nLastOpenError; }
    std::string LastOpenError() const override;

private:
    friend class CLinkTestPeer;

    // Wait-set members in priority order.
    enum WaitMember { WAIT_STOP = EXCHANGE_WAIT_STOP, WAIT_SEND = 1, WAIT_PREPARE = 2, WAIT_PORT_INPUT = 3 };

    int PortWorker();
    ExchangeTurn BeginTurn() override;
    void AfterWait(int member) override;
    ExchangePause RunStep(int member) override;
    void OnWaitTimeout();
    void WriteFrame();
    void ReadResponse();
    void ReportLinkLost(LinkFailure cause, const char* step, const std::string& reason);
    void ShowPortError(const char* stepName);

    int m_bStopRequested = 0;  // written and read by the worker only
    const char* m_szWaitLabel = "";  // the worker's: the trace label of the turn's wait
    int m_nTurnPause = 0;            // the worker's: the pause after the turn's step
    // The port lock: guards m_hComm and m_pSendBuf while Open configures the port and
    // while the worker writes. Taken after the connection's lock, never before it.
    CCriticalSection m_csPort;
    std::unique_ptr<CEvent> m_hStopEvent;
    CSerialDevice m_hComm;
    std::unique_ptr<CEvent> m_hSendEvent;
    std::unique_ptr<CEvent> m_hAddData_Even;
    CWaitSet m_hEvents;  // stop, send, add-data, port input (armed while an answer is awaited)
    SerialTimeouts m_commTimeouts;
    SerialLineSettings m_commState;
    std::string m_strPortPath;    // for the error texts only
    std::unique_ptr<unsigned char[]> m_pSendBuf;
    unsigned int m_dwEventMask = 0;
    int m_nSendBufSize = 0;
    int m_nLastOpenError = 0;  // the window's thread only
    std::string m_strLastOpenError;
};

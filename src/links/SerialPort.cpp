#include "links/SerialPort.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/LinkTiming.h"
#include "platform/Pause.h"
#include "platform/SharedValue.h"
#include "platform/Trace.h"
#include "protocol/Command.h"

CSerialPort::CSerialPort(CCommand& command) : CLinkPort(command, LINK_COM) {}

// The worker runs on this object's members, so it has to be stopped here, before they are
// destroyed.
CSerialPort::~CSerialPort() { Close(); }

std::string CSerialPort::LastOpenError() const { return m_strLastOpenError; }

int CSerialPort::OpenTarget(const LinkTarget& target) {
    return Open(nullptr, target.strSerialPath.c_str(), DEVICE_SERIAL_BAUD, DEVICE_SERIAL_PARITY, DEVICE_SERIAL_DATA_BITS,
                DEVICE_SERIAL_STOP_BITS, SERIAL_EVENT_MASK, SERIAL_SEND_BUFFER_SIZE);
}

int CSerialPort::Open(void*, const char* portPath, int baud, char parity, int dataBits,
                      int stopBits, unsigned int eventMask, int sendBufSize) {
    StopWorker(m_hStopEvent.get());
    ClearFailure();
    BindBuffers();

    m_hStopEvent = std::make_unique<CEvent>();
    m_hSendEvent = std::make_unique<CEvent>();
    m_hAddData_Even = std::make_unique<CEvent>();
    m_hEvents = CWaitSet();
    m_hEvents.Add(*m_hStopEvent);
    m_hEvents.Add(*m_hSendEvent);
    m_hEvents.Add(*m_hAddData_Even);
    m_hEvents.AddReadable(-1);  // the port, armed by the worker

    m_nSendBufSize = std::max(sendBufSize, 0);
    m_pSendBuf = std::make_unique<unsigned char[]>(static_cast<size_t>(m_nSendBufSize));
    m_strPortPath = portPath ? portPath : "";
    m_dwEventMask = eventMask;

    std::lock_guard<CCriticalSection> portLock(m_csPort);
    m_hComm.Close();
    char settingsText[96];
    std::snprintf(settingsText, sizeof settingsText, "baud=%d parity=%c data=%d stop=%d", baud,
                  parity, dataBits, stopBits);

    m_nLastOpenError = 0;
    m_strLastOpenError.clear();
    if (!m_hComm.Open(m_strPortPath)) {
        m_nLastOpenError = m_hComm.LastError();
        m_strLastOpenError = m_hComm.LastErrorText();
        NoteFailure(LinkFailure::OpenFailed, "open", m_strLastOpenError);
        return 0;
    }

    const int timeout = Timing().nSerialPortTimeout;
    m_commTimeouts = SerialTimeouts{timeout, timeout, timeout, timeout, timeout};
    const char* failedStep = nullptr;
    if (!m_hComm.SetTimeouts(m_commTimeouts)) {
        failedStep = "SetCommTimeouts()";
    } else if (!m_hComm.SetEventMask(m_dwEventMask)) {
        failedStep = "SetCommMask()";
    } else if (!m_hComm.GetState(m_commState)) {
        failedStep = "GetCommState()";
    } else {
        m_commState.bRtsOn = true;
        if (!m_hComm.BuildState(settingsText, m_commState)) {
            failedStep = "BuildCommDCB()";
        } else if (!m_hComm.SetState(m_commState)) {
            failedStep = "SetCommState()";
        }
    }
    if (failedStep) {
        // A port that could not be set up is not run: the window reports it as not opened,
        // and the step's error (ENOTTY: no terminal) says what the path is.
        ShowPortError(failedStep);
        m_nLastOpenError = m_hComm.LastError();
        m_strLastOpenError = std::string(failedStep) + ": " + m_hComm.LastErrorText();
        NoteFailure(LinkFailure::OpenFailed, failedStep, m_hComm.LastErrorText());
        m_hComm.Close();
        return 0;
    }
    m_hComm.Purge();
    return 1;
}

int CSerialPort::Start() {
    if (!m_hComm.IsOpen() || !m_hStopEvent || !m_hSendEvent || !m_hAddData_Even) return 0;
    BindBuffers();
    if (!StartWorker([this] { return PortWorker(); })) return 0;
    m_hAddData_Even->Set();
    return 1;
}

// The worker is stopped while its events still exist; only then are they released. Start refuses
// to run until another Open has created new ones.
int CSerialPort::Close() {
    StopWorker(m_hStopEvent.get());
    m_hSendEvent.reset();
    m_hStopEvent.reset();
    m_hAddData_Even.reset();
    m_hEvents = CWaitSet();
    std::lock_guard<CCriticalSection> portLock(m_csPort);
    m_hComm.Close();
    return 1;
}

int CSerialPort::PortWorker() {
    // A lost link leaves this flag at 1, which would end a new worker on its first turn.
    m_bStopRequested = 0;
    if (m_hComm.IsOpen()) m_hComm.Purge();
    return RunExchange(m_hEvents);
}

CLinkPort::ExchangeTurn CSerialPort::BeginTurn() {
    Trace("-1");
    Trace("Event 0  \n");
    if (m_bStopRequested) return {true, 0};

    // A line that is gone (adapter unplugged, terminal hung up) fails the way the port
    // event wait fails.
    if (m_hComm.LineBroken()) ReportLinkLost(LinkFailure::Broken, "line", "hung up");
    if (m_bStopRequested) return {true, 0};

    const LinkTiming timing = Timing();
    int waitMs;
    bool bAwaiting;
    {
        std::lock_guard<CCriticalSection> lock(m_command.m_csMainLock);
        bAwaiting = Rx()[LB_RX_AWAITING] == 1;
        if (Tx()[LB_TX_HANDSHAKE] == 1) {
            waitMs = timing.nSerialWaitHandshake;
            m_szWaitLabel = !bAwaiting                                   ? "Event 4  \n"
                            : Rx()[LB_RX_SYNCED] == 1 ? "Event 2  \n"
                                                                      : "Event 3  \n";
        } else if (Rx()[LB_RX_SYNCED] == 1) {
            waitMs = timing.nSerialWaitSynced;
            m_szWaitLabel = "Event 5  \n";
        } else {
            waitMs = timing.nSerialWait;
            m_szWaitLabel = "Event 8  \n";
        }
    }
    // Bytes that arrive while no answer is awaited stay queued until after the next
    // write: the port wakes the worker only while an answer is awaited.
    const bool bReadable = bAwaiting && (m_dwEventMask & EV_RXCHAR);
    m_hEvents.SetReadable(WAIT_PORT_INPUT, bReadable ? m_hComm.Fd() : -1);
    m_nTurnPause = timing.nSerialTurnPause;
    return {false, waitMs};
}

void CSerialPort::AfterWait(int member) {
    if (!TraceEnabled()) return;
    char line[16];
    std::snprintf(line, sizeof line, "%d", member);
    Trace(line);
    Trace(m_szWaitLabel);
}

CLinkPort::ExchangePause CSerialPort::RunStep(int member) {
    switch (member) {
        case WAIT_SEND:
            Trace("Write 前\n");
            WriteFrame();
            Trace("Write 后\n");
            break;
        case WAIT_PREPARE:
            Trace("AAd 前\n");
            PrepareFrame(Tx());
            m_hAddData_Even->Reset();
            m_hSendEvent->Set();
            Trace("AAd 后\n");
            break;
        case WAIT_PORT_INPUT: {
            Trace("Read 前\n");
            unsigned int mask = 0;
            if (m_hComm.GetEventMask(mask) && (mask & EV_RXCHAR) &&
                Rx()[LB_RX_AWAITING] == 1)
                ReadResponse();
            Trace("Read 后\n");
            break;
        }
        default:
            Trace("Default 前\n");
            OnWaitTimeout();
            break;
    }
    return {m_nTurnPause, false};
}

void CSerialPort::OnWaitTimeout() {
    Pause(Timing().nSerialTimeoutPause);
    LinkBuffer& rx = Rx();
    LinkBuffer& tx = Tx();
    if (rx[LB_RX_AWAITING] == 0) return;

    const int n = rx[LB_RETRY] + 1;
    rx[LB_RETRY] = static_cast<unsigned char>(n);
    if (n > SERIAL_RETRY_LIMIT) {
        ReportLinkLost(LinkFailure::NoAnswer, "await", "no answer");
    } else if (n == SERIAL_RETRY_LIMIT) {
        // Last try: start the answer afresh and write the frame once more.
        rx.fill(0);
        rx[LB_RETRY] = SERIAL_RETRY_LIMIT + 1;
        rx[LB_RX_AWAITING] = 1;
        WriteFrame();
    }
    if (tx[LB_TX_SEALED] == 1 && tx[LB_RETRY] == 0) {
        WriteFrame();
        tx[LB_RETRY] = 1;
    }
}

void CSerialPort::WriteFrame() {
    Trace("写 1\n");
    if (m_hSendEvent) m_hSendEvent->Reset();
    {
        std::lock_guard<CCriticalSection> portLock(m_csPort);
        Trace("写 2\n");
        // Every frame, first or re-sent, is answered on a clean slate: whatever still waits
        // in the input queue answers an earlier write (a late answer to a frame that was
        // then sent again, or the rest of a spoiled one), and taking it would pair every
        // later answer with the request before it. The retry count carries over.
        m_hComm.PurgeInput();
        const unsigned char retry = Rx()[LB_RETRY];
        Rx().fill(0);
        Rx()[LB_RETRY] = retry;
        // Never more than the frame area or the write buffer holds.
        const int length = std::min({FrameLength(Tx()), FRM_AREA_SIZE, m_nSendBufSize});
        std::memcpy(m_pSendBuf.get(), Tx().data(), static_cast<size_t>(length));
        Trace("写 3\n");
        if (!m_hComm.Write(m_pSendBuf.get(), length)) {
            Trace("写 4\n");
            ReportLinkLost(LinkFailure::Broken, "write", m_hComm.LastErrorText());
            return;
        }
        TapBytes(LinkDirection::ToDevice, m_pSendBuf.get(), length);
        Trace("写 5\n");
    }
    Rx()[LB_RX_AWAITING] = 1;
    Trace("写 6\n");
}

void CSerialPort::ReadResponse() {
    LinkBuffer& rx = Rx();
    for (;;) {
        int count = 0;
        m_hComm.InputCount(count);
        if (count <= 0) {
            const int idle = GetI16(rx, LB_RX_IDLE) + 1;
            SetI16(rx, LB_RX_IDLE, static_cast<int16_t>(idle));
            if (idle > SERIAL_IDLE_READ_LIMIT) {
                // Bytes keep coming without an accepted answer: give the frame up or write
                // it again on a clean receive buffer.
                const int retry = rx[LB_RETRY] + 1;
                rx[LB_RETRY] = static_cast<unsigned char>(retry);
                if (retry > SERIAL_RETRY_LIMIT) {
                    m_command.DropHead(m_nLinkType);
                    ReportLinkLost(LinkFailure::Refused, "read", "no acceptable answer");
                } else {
                    rx.fill(0);
                    rx[LB_RETRY] = static_cast<unsigned char>(retry);
                    m_hSendEvent->Set();
                }
            }
            const LinkTiming timing = Timing();
            Pause(m_command.m_nLinkType == LINK_RS485 ? timing.nSerialReadPauseRs485 : timing.nSerialReadPause);
            return;
        }

        unsigned char byte = 0;
        const SerialRead read = m_hComm.ReadByte(byte);
        if (read == SerialRead::Failed) {
            NoteFailure(LinkFailure::Broken, "read", m_hComm.LastErrorText());
            if (rx[LB_RETRY] > SERIAL_RETRY_LIMIT) {
                ReportLinkLost(LinkFailure::Broken, "read", m_hComm.LastErrorText());
            } else {
                m_command.ResetLinkBuffers(m_nLinkType, false);
                m_hSendEvent->Set();
            }
            return;
        }
        if (read == SerialRead::CompletionFailed) {
            ShowPortError("GetOverlappedResults() in ReadFile()");
            continue;
        }
        TapBytes(LinkDirection::FromDevice, &byte, 1);
        if (m_command.ReceiveData(m_command.m_nLinkType, &byte, 1) == 0) continue;

        m_hAddData_Even->Set();
        return;
    }
}

void CSerialPort::ReportLinkLost(LinkFailure cause, const char* step, const std::string& reason) {
    NoteFailure(cause, step, reason);
    m_bStopRequested = 1;
    TellLinkLost(LINK_COM);  // the serial port's link, RS-485 too
}

void CSerialPort::ShowPortError(const char* stepName) {
    // Handed to the window without waiting: the worker may hold m_command.m_csMainLock here.
    const std::string text = std::string("WARNING:  ") + stepName +
                             " Failed with the following error: \n" + m_hComm.LastErrorText() +
                             "\nPort: " + m_strPortPath;
    TellMessage(SERIAL_ERROR_CAPTION, text, LinkMessageKind::Error);
}

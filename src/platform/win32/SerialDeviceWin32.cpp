// The serial device seam on the Win32 communications functions: CreateFile on "\\.\COMn"
// with overlapped I/O and no sharing, SetupComm, SetCommTimeouts, SetCommMask,
// GetCommState / BuildCommDCB / SetCommState (RTS on, no flow control), PurgeComm,
// ClearCommError for the input count, one-byte overlapped reads, whole overlapped writes,
// and WaitCommEvent for the worker's port member: Fd() arms the event wait and hands its
// event, which is signalled while input is queued.
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "platform/SerialDevice.h"
#include "platform/win32/Win32Handle.h"

namespace {

constexpr const char* SERIAL_PATH_PREFIX = "\\\\.\\";
// The driver's queues; the switcher's frames are 29 bytes and its answers about as long.
constexpr DWORD SERIAL_QUEUE_SIZE = 4096;

bool IsValid(const SerialLineSettings& s) {
    return s.nBaud > 0 && (s.cParity == 'N' || s.cParity == 'E' || s.cParity == 'O') &&
           s.nDataBits >= 5 && s.nDataBits <= 8 && (s.nStopBits == 1 || s.nStopBits == 2);
}

void SettingsFromDcb(const DCB& dcb, SerialLineSettings& settings) {
    settings.nBaud = static_cast<int>(dcb.BaudRate);
    settings.cParity = dcb.Parity == ODDPARITY ? 'O' : dcb.Parity == EVENPARITY ? 'E' : 'N';
    settings.nDataBits = dcb.ByteSize;
    settings.nStopBits = dcb.StopBits == TWOSTOPBITS ? 2 : 1;
    settings.bRtsOn = dcb.fRtsControl == RTS_CONTROL_ENABLE;
}

// The keys a settings text names. Only "baud", "parity", "data" and "stop" are ours to
// take: BuildCommDCB knows more (dtr, rts, xon, ...) that would change the flow control
// behind the link's back, so any other key refuses the text.
struct SettingsKeys {
    bool bValid = true;
    bool bBaud = false, bParity = false, bData = false, bStop = false;
};

SettingsKeys KeysOf(const char* text) {
    SettingsKeys keys;
    const std::string t(text);
    size_t pos = 0;
    while ((pos = t.find_first_not_of(' ', pos)) != std::string::npos) {
        const size_t end = t.find(' ', pos);
        const std::string token =
            t.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        const size_t eq = token.find('=');
        const std::string key = eq == std::string::npos ? token : token.substr(0, eq);
        if (eq == std::string::npos || eq + 1 >= token.size())
            keys.bValid = false;
        else if (key == "baud")
            keys.bBaud = true;
        else if (key == "parity")
            keys.bParity = true;
        else if (key == "data")
            keys.bData = true;
        else if (key == "stop")
            keys.bStop = true;
        else
            keys.bValid = false;
        if (end == std::string::npos) break;
        pos = end;
    }
    return keys;
}

// The name of the mutex an open port holds: Wine does not enforce a port's sharing mode
// (Windows itself refuses a second CreateFile), so two of our programs under Wine would
// otherwise share one line. Per session, as the port's owner is.
std::string PortMutexName(const std::string& portName) {
    std::string name = "Local\\mq5830-serial-";
    for (char c : portName) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// 1 when the part after "\\.\" is a device name with no path in it.
bool IsPortName(const std::string& name) {
    return !name.empty() && name.find_first_of("\\/:") == std::string::npos;
}

}  // namespace

struct CSerialDevice::PortState {
    HANDLE hPort = INVALID_HANDLE_VALUE;
    HANDLE hTaken = nullptr;  // the port's mutex, held while it is open
    DCB savedDcb{};
    COMMTIMEOUTS savedTimeouts{};
    bool bSaved = false;
    OVERLAPPED ovWait{};  // the port event wait; its event is Fd()
    OVERLAPPED ovRead{};
    OVERLAPPED ovWrite{};
    DWORD dwEvents = 0;  // what the completed event wait saw
    bool bWaitPending = false;
    bool bBroken = false;  // the port failed in a way it will not recover from
    // Ports whose event wait does not work wait for input with an overlapped read of one
    // byte on ovWait instead; the byte it takes is held here for the next ReadByte.
    bool bReadAhead = false;
    bool bAheadPending = false;
    unsigned char byAhead = 0;
    bool bAheadHeld = false;
    COMMTIMEOUTS linkTimeouts{};  // the link's own, as SetTimeouts set them

    PortState() {
        ovWait.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ovRead.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ovWrite.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~PortState() {
        for (HANDLE h : {ovWait.hEvent, ovRead.hEvent, ovWrite.hEvent, hTaken})
            if (h) CloseHandle(h);
    }
    bool Ready() const { return ovWait.hEvent && ovRead.hEvent && ovWrite.hEvent; }

    // Takes the byte of a completed read-ahead; with bWait, waits for a pending one (the
    // caller knows input is there, and the read-ahead is served first).
    void HarvestAhead(bool bWait) {
        if (!bAheadPending) return;
        if (!bWait && !HasOverlappedIoCompleted(&ovWait)) return;
        DWORD n = 0;
        const BOOL ok = GetOverlappedResult(hPort, &ovWait, &n, bWait ? TRUE : FALSE);
        bAheadPending = false;
        if (ok && n == 1) {
            bAheadHeld = true;
        } else if (!ok) {
            const DWORD error = GetLastError();
            if (error != ERROR_OPERATION_ABORTED && error != ERROR_TIMEOUT) bBroken = true;
        }
    }
    // Sets ovWait's event while a byte is held or queued; otherwise starts the read-ahead.
    void ArmReadAhead() {
        HarvestAhead(false);
        if (bAheadPending) return;
        DWORD errors = 0;
        COMSTAT status{};
        if (bAheadHeld || (ClearCommError(hPort, &errors, &status) && status.cbInQue > 0)) {
            SetEvent(ovWait.hEvent);
            return;
        }
        ResetEvent(ovWait.hEvent);
        // The read-ahead stands for the port's input event: it must end only when a byte
        // comes (or the line fails), never empty after the read time-out, or the worker
        // would take the empty end for input and start its wait for the answer again (a
        // silent device would be given up late). Its read therefore has no time-out: the
        // driver takes a read's time-outs when the read starts, and the link's own are put
        // back at once for the reads that follow.
        COMMTIMEOUTS untimed{};  // all zero: a read waits for its byte without a limit
        SetCommTimeouts(hPort, &untimed);
        DWORD n = 0;
        const BOOL done = ReadFile(hPort, &byAhead, 1, &n, &ovWait);
        const DWORD error = done ? ERROR_SUCCESS : GetLastError();
        SetCommTimeouts(hPort, &linkTimeouts);
        if (done) {
            bAheadHeld = n == 1;
            SetEvent(ovWait.hEvent);  // the byte was there: look again
            return;
        }
        if (error == ERROR_IO_PENDING) {
            bAheadPending = true;
        } else {
            bBroken = true;
            SetEvent(ovWait.hEvent);
        }
    }
    // Ends a pending read-ahead before the port closes.
    void CancelAhead() {
        if (!bAheadPending) return;
        CancelIo(hPort);
        DWORD n = 0;
        GetOverlappedResult(hPort, &ovWait, &n, TRUE);
        bAheadPending = false;
    }
};

std::string SerialPortPath(const std::string& portName) {
    if (portName.rfind(SERIAL_PATH_PREFIX, 0) == 0) return portName;
    return SERIAL_PATH_PREFIX + portName;
}

int ParseSerialSettingsText(const char* text, SerialLineSettings& settings) {
    if (!text) return 0;
    const SettingsKeys keys = KeysOf(text);
    if (!keys.bValid) return 0;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = static_cast<DWORD>(settings.nBaud);
    dcb.ByteSize = static_cast<BYTE>(settings.nDataBits);
    dcb.Parity = settings.cParity == 'O'   ? ODDPARITY
                 : settings.cParity == 'E' ? EVENPARITY
                                           : NOPARITY;
    dcb.StopBits = settings.nStopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fRtsControl = settings.bRtsOn ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    if (!BuildCommDCBA(text, &dcb)) return 0;
    // BuildCommDCB gives a field the text leaves out its own default (one stop bit, no
    // parity); the seam keeps what the settings held, as on every system.
    SerialLineSettings built;
    SettingsFromDcb(dcb, built);
    SerialLineSettings s = settings;
    if (keys.bBaud) s.nBaud = built.nBaud;
    if (keys.bParity) s.cParity = built.cParity;
    if (keys.bData) s.nDataBits = built.nDataBits;
    if (keys.bStop) s.nStopBits = built.nStopBits;
    if (!IsValid(s) || (dcb.StopBits != ONESTOPBIT && dcb.StopBits != TWOSTOPBITS)) return 0;
    settings = s;
    return 1;
}

CSerialDevice::CSerialDevice() = default;
CSerialDevice::~CSerialDevice() {
    Close();
}

int CSerialDevice::Fail(int error) {
    m_nLastError = error;
    return 0;
}

int CSerialDevice::Open(const std::string& path) {
    Close();
    if (path.rfind(SERIAL_PATH_PREFIX, 0) != 0 || !IsPortName(path.substr(4)))
        return Fail(ERROR_INVALID_NAME);
    auto port = std::make_unique<PortState>();
    if (!port->Ready()) return Fail(static_cast<int>(GetLastError()));
    // No sharing: a port another program holds fails with "Access is denied".
    port->hTaken = CreateMutexA(nullptr, FALSE, PortMutexName(path.substr(4)).c_str());
    if (port->hTaken && GetLastError() == ERROR_ALREADY_EXISTS) return Fail(ERROR_ACCESS_DENIED);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Fail(static_cast<int>(GetLastError()));
    port->hPort = h;
    port->savedDcb.DCBlength = sizeof port->savedDcb;
    port->bSaved = GetCommState(h, &port->savedDcb) && GetCommTimeouts(h, &port->savedTimeouts);
    port->linkTimeouts = port->savedTimeouts;
    SetupComm(h, SERIAL_QUEUE_SIZE, SERIAL_QUEUE_SIZE);
    m_pPort = std::move(port);
    m_nFd = IntFromHandle(h);
    m_nEventMask = 0;
    return 1;
}

void CSerialDevice::Close() {
    if (m_pPort && m_pPort->hPort != INVALID_HANDLE_VALUE) {
        HANDLE h = m_pPort->hPort;
        m_pPort->CancelAhead();
        if (m_pPort->bWaitPending) {
            // A new mask ends the pending event wait; its record must outlive it.
            SetCommMask(h, 0);
            CancelIo(h);
            DWORD n = 0;
            GetOverlappedResult(h, &m_pPort->ovWait, &n, TRUE);
            m_pPort->bWaitPending = false;
        }
        if (m_pPort->bSaved) {
            SetCommState(h, &m_pPort->savedDcb);
            SetCommTimeouts(h, &m_pPort->savedTimeouts);
        }
        CloseHandle(h);
    }
    m_pPort.reset();
    m_nFd = -1;
}

int CSerialDevice::Fd() const {
    if (!IsOpen() || !m_pPort) return -1;
    PortState& p = *m_pPort;
    const int member = IntFromHandle(p.ovWait.hEvent);
    if (p.bReadAhead) {
        p.ArmReadAhead();
        return member;
    }
    if (p.bWaitPending) {
        if (!HasOverlappedIoCompleted(&p.ovWait)) return member;
        DWORD n = 0;
        const BOOL ok = GetOverlappedResult(p.hPort, &p.ovWait, &n, FALSE);
        p.bWaitPending = false;
        // A wait that nobody cancelled ended without an event: this port cannot be waited
        // on (Wine's port on a pseudo-terminal ends every wait so).
        if (!ok && GetLastError() == ERROR_OPERATION_ABORTED) {
            p.bReadAhead = true;
            p.ArmReadAhead();
            return member;
        }
    }
    // Input already queued signals at once: the wait only covers what is still to come.
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(p.hPort, &errors, &status)) {
        p.bBroken = true;
        SetEvent(p.ovWait.hEvent);
        return member;
    }
    if (status.cbInQue > 0) {
        SetEvent(p.ovWait.hEvent);
        return member;
    }
    ResetEvent(p.ovWait.hEvent);
    p.dwEvents = 0;
    if (WaitCommEvent(p.hPort, &p.dwEvents, &p.ovWait)) {
        SetEvent(p.ovWait.hEvent);  // completed at once
        return member;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
        p.bWaitPending = true;
    } else if (error == ERROR_NOT_SUPPORTED) {
        // A line without modem status lines refuses the event wait (EV_CTS cannot be
        // watched): the port's input is then waited for with a read of one byte.
        p.bReadAhead = true;
        p.ArmReadAhead();
    } else if (error != ERROR_INVALID_PARAMETER) {  // 87: a wait is still pending
        p.bBroken = true;                           // the next line check reports it
        SetEvent(p.ovWait.hEvent);
    }
    return member;
}

int CSerialDevice::SetTimeouts(const SerialTimeouts& timeouts) {
    if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = static_cast<DWORD>(timeouts.nReadInterval);
    t.ReadTotalTimeoutMultiplier = static_cast<DWORD>(timeouts.nReadTotalMultiplier);
    t.ReadTotalTimeoutConstant = static_cast<DWORD>(timeouts.nReadTotalConstant);
    t.WriteTotalTimeoutMultiplier = static_cast<DWORD>(timeouts.nWriteTotalMultiplier);
    t.WriteTotalTimeoutConstant = static_cast<DWORD>(timeouts.nWriteTotalConstant);
    if (!SetCommTimeouts(m_pPort->hPort, &t)) return Fail(static_cast<int>(GetLastError()));
    m_pPort->linkTimeouts = t;
    m_timeouts = timeouts;
    return 1;
}

int CSerialDevice::SetEventMask(unsigned int mask) {
    if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
    if (!SetCommMask(m_pPort->hPort, mask)) return Fail(static_cast<int>(GetLastError()));
    m_nEventMask = mask;
    return 1;
}

int CSerialDevice::GetEventMask(unsigned int& mask) const {
    if (!IsOpen()) return 0;
    DWORD m = 0;
    if (!GetCommMask(m_pPort->hPort, &m)) return 0;
    mask = m;
    return 1;
}

int CSerialDevice::GetState(SerialLineSettings& settings) {
    if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(m_pPort->hPort, &dcb)) return Fail(static_cast<int>(GetLastError()));
    SettingsFromDcb(dcb, settings);
    return 1;
}

int CSerialDevice::BuildState(const char* text, SerialLineSettings& settings) {
    if (!ParseSerialSettingsText(text, settings)) return Fail(ERROR_INVALID_PARAMETER);
    return 1;
}

int CSerialDevice::SetState(const SerialLineSettings& settings) {
    if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
    if (!IsValid(settings)) return Fail(ERROR_INVALID_PARAMETER);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(m_pPort->hPort, &dcb)) return Fail(static_cast<int>(GetLastError()));
    dcb.BaudRate = static_cast<DWORD>(settings.nBaud);
    dcb.ByteSize = static_cast<BYTE>(settings.nDataBits);
    dcb.Parity = settings.cParity == 'O'   ? ODDPARITY
                 : settings.cParity == 'E' ? EVENPARITY
                                           : NOPARITY;
    dcb.fParity = settings.cParity != 'N';
    dcb.StopBits = settings.nStopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    // No flow control of any kind; RTS held as asked.
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = settings.bRtsOn ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    if (!SetCommState(m_pPort->hPort, &dcb)) return Fail(static_cast<int>(GetLastError()));
    return 1;
}

int CSerialDevice::Purge() {
    if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
    m_pPort->HarvestAhead(false);
    m_pPort->bAheadHeld = false;
    if (!PurgeComm(m_pPort->hPort, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
        return Fail(static_cast<int>(GetLastError()));
    return 1;
}

int CSerialDevice::PurgeInput() {
    if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
    // A read-ahead still pending stays: the byte it takes comes after this purge.
    m_pPort->HarvestAhead(false);
    m_pPort->bAheadHeld = false;
    if (!PurgeComm(m_pPort->hPort, PURGE_RXCLEAR)) return Fail(static_cast<int>(GetLastError()));
    return 1;
}

int CSerialDevice::InputCount(int& count) {
    count = 0;
    if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(m_pPort->hPort, &errors, &status)) {
        m_pPort->bBroken = true;
        return Fail(static_cast<int>(GetLastError()));
    }
    m_pPort->HarvestAhead(false);
    count = static_cast<int>(status.cbInQue) + (m_pPort->bAheadHeld ? 1 : 0);
    return 1;
}

int CSerialDevice::LineBroken() const {
    if (!IsOpen()) return 1;
    if (m_pPort->bBroken) return 1;
    // A removed adapter fails every call on its handle from then on.
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(m_pPort->hPort, &errors, &status)) {
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED || error == ERROR_BAD_COMMAND ||
            error == ERROR_DEVICE_REMOVED || error == ERROR_GEN_FAILURE ||
            error == ERROR_INVALID_HANDLE || error == ERROR_OPERATION_ABORTED)
            m_pPort->bBroken = true;
    }
    return m_pPort->bBroken ? 1 : 0;
}

SerialRead CSerialDevice::ReadByte(unsigned char& byte) {
    if (!IsOpen()) {
        Fail(ERROR_INVALID_HANDLE);
        return SerialRead::Failed;
    }
    PortState& p = *m_pPort;
    // The read-ahead is served before any later read: its byte comes first.
    p.HarvestAhead(true);
    if (p.bAheadHeld) {
        p.bAheadHeld = false;
        byte = p.byAhead;
        return SerialRead::Done;
    }
    ResetEvent(p.ovRead.hEvent);
    DWORD n = 0;
    if (ReadFile(p.hPort, &byte, 1, &n, &p.ovRead)) {
        if (n == 1) return SerialRead::Done;
        Fail(ERROR_TIMEOUT);
        return SerialRead::CompletionFailed;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
        Fail(static_cast<int>(error));
        return SerialRead::Failed;
    }
    // Pending: the port's read time-outs bound the wait.
    if (!GetOverlappedResult(p.hPort, &p.ovRead, &n, TRUE)) {
        Fail(static_cast<int>(GetLastError()));
        return SerialRead::CompletionFailed;
    }
    if (n == 1) return SerialRead::Done;
    Fail(ERROR_TIMEOUT);
    return SerialRead::CompletionFailed;
}

int CSerialDevice::Write(const unsigned char* data, int count) {
    if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
    PortState& p = *m_pPort;
    ResetEvent(p.ovWrite.hEvent);
    p.ovWrite.Offset = 0;
    p.ovWrite.OffsetHigh = 0;
    DWORD n = 0;
    if (!WriteFile(p.hPort, data, static_cast<DWORD>(count), &n, &p.ovWrite)) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) return Fail(static_cast<int>(error));
        // The port's write time-outs bound the wait.
        if (!GetOverlappedResult(p.hPort, &p.ovWrite, &n, TRUE))
            return Fail(static_cast<int>(GetLastError()));
    }
    if (n != static_cast<DWORD>(count)) return Fail(ERROR_TIMEOUT);
    return 1;
}

std::string CSerialDevice::LastErrorText() const {
    return Win32ErrorText(static_cast<unsigned long>(m_nLastError));
}

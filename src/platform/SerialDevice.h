// Our serial device seam: what the serial link needs of the operating system's serial
// ports. SerialDevice.cpp is the POSIX (termios) form; win32/SerialDeviceWin32.cpp puts the
// communications functions (overlapped I/O, WaitCommEvent) behind the same class. Every
// operation returns 1 on success and 0 on failure and keeps the operating system's error
// (errno, or GetLastError on Windows) for the operator's message (LastErrorText).
#pragma once

#include <memory>
#include <string>

// The port's read and write time-outs, in milliseconds. A read of n bytes may take
// n * multiplier + constant, a write likewise.
struct SerialTimeouts {
    int nReadInterval = 0;
    int nReadTotalMultiplier = 0;
    int nReadTotalConstant = 0;
    int nWriteTotalMultiplier = 0;
    int nWriteTotalConstant = 0;
};

// The line settings the link reads, changes and writes back.
struct SerialLineSettings {
    int nBaud = 9600;
    char cParity = 'N';  // N, E or O
    int nDataBits = 8;   // 5..8
    int nStopBits = 1;   // 1 or 2
    bool bRtsOn = false;
};

// How a one-byte read ended.
enum class SerialRead {
    Done,              // the byte is there
    Failed,            // the read failed at once
    CompletionFailed,  // the read had to wait and then failed or ran out of time
};

// The path that opens the port with this name: "/dev/" followed by it on Linux, "\\.\"
// followed by it on Windows (so COM10 and above open too). A name that is a path already
// ("/dev/serial/by-id/...", "\\.\COM3") is the path.
std::string SerialPortPath(const std::string& portName);

// Fills `settings` from a text of the form "baud=9600 parity=N data=8 stop=1" (the keys in
// any order, each optional). 0 for an unknown key or a value the line cannot take; the
// settings are then unchanged.
int ParseSerialSettingsText(const char* text, SerialLineSettings& settings);

class CSerialDevice {
public:
    CSerialDevice();
    ~CSerialDevice();  // closes the port
    CSerialDevice(const CSerialDevice&) = delete;
    CSerialDevice& operator=(const CSerialDevice&) = delete;

    // Opens the port for reading and writing, unshared: a port that another handle holds
    // fails as busy. Nothing about the line is changed yet.
    int Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_nFd >= 0; }
    // Readable while input is queued (or the line broke): a member of the worker's wait set.
    // On Windows the handle of the port event wait's event (as an int, as every kernel
    // handle fits one), armed by this call: taken right before each wait.
    int Fd() const;

    int SetTimeouts(const SerialTimeouts& timeouts);
    // The events the port reports; the link reads only when EV_RXCHAR is among them.
    int SetEventMask(unsigned int mask);
    int GetEventMask(unsigned int& mask) const;

    // Reads the line's current settings; fails for anything that is not a terminal.
    int GetState(SerialLineSettings& settings);
    // ParseSerialSettingsText on the open port (the error is kept when the text is refused).
    int BuildState(const char* text, SerialLineSettings& settings);
    // Raw mode with the given speed and framing, receiver on, modem lines local, no
    // hardware or software flow control, RTS raised when asked. A device without modem
    // lines (a pseudo-terminal) is not an error for RTS.
    int SetState(const SerialLineSettings& settings);

    // Throws away whatever waits in both directions.
    int Purge();
    // Discards what has arrived and not been read yet; output is left to go out.
    int PurgeInput();
    // Bytes waiting in the input queue.
    int InputCount(int& count);
    // 1 when the line has gone (hung up, device removed): the port will never work again.
    int LineBroken() const;

    SerialRead ReadByte(unsigned char& byte);
    // Writes all `count` bytes, waiting at most the write time-out; 0 when they could not
    // all be written.
    int Write(const unsigned char* data, int count);

    int LastError() const { return m_nLastError; }
    std::string LastErrorText() const;

private:
    int Fail(int error);

    // The system's own state of the open port: at least the line settings it had when it
    // was opened, put back when it closes (a terminal the operator named is left as it was
    // found); on Windows also the overlapped records and their events.
    struct PortState;
    std::unique_ptr<PortState> m_pPort;
    int m_nFd = -1;  // the descriptor, or the port's handle on Windows; -1 when closed
    unsigned int m_nEventMask = 0;
    SerialTimeouts m_timeouts;
    int m_nLastError = 0;
};

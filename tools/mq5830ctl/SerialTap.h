// The serial link's tap: the tool opens the real port itself (9600 baud, 8N1, RTS on, no
// flow control, as the link would) and hands the serial link a pseudo-terminal whose far
// end it relays to the port. The link then runs unchanged, with its own waits and
// re-sends, while the tool sees every byte.
#pragma once

#include <string>
#include <thread>

#include "FrameDecoder.h"
#include "platform/Event.h"

class CCtlEvents;

class CSerialTap {
public:
    explicit CSerialTap(CCtlEvents& events);
    ~CSerialTap();
    CSerialTap(const CSerialTap&) = delete;
    CSerialTap& operator=(const CSerialTap&) = delete;

    // Opens the port at `devicePath` and the pseudo-terminal. 1 on success; otherwise 0
    // with the operating system's error number and text.
    int Open(const std::string& devicePath);
    int LastErrno() const { return m_nErrno; }
    const std::string& LastError() const { return m_strError; }
    // The path the serial link opens.
    const std::string& LinkPath() const { return m_strLinkPath; }
    void Start();
    void Stop();

private:
    int Fail(const char* step);

    CCtlEvents& m_events;
    int m_nDeviceFd = -1;
    int m_nMasterFd = -1;
    int m_nSlaveFd = -1;  // held open so the relay never sees the far end vanish
    std::string m_strLinkPath;
    int m_nErrno = 0;
    std::string m_strError;
    CEvent m_stop;
    std::thread m_thread;
    CFrameDecoder m_fromPc;
    CFrameDecoder m_fromDevice;
};

// "/dev/" followed by a bare port name (ttyUSB0, pts/3); a path is taken as it is.
std::string SerialDevicePath(const std::string& port);

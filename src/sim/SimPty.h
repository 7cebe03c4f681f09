// The simulated switcher's serial front end: a pseudo-terminal pair. The PC opens the
// terminal side (PcPath(), or "/dev/" + PcPortName()); the simulator keeps the master side
// and serves it on its own reader thread, which blocks in poll. Both sides are raw: no
// echo, no line editing, no character translation.
#pragma once

#include <string>
#include <thread>

#include "platform/Event.h"

class CSimSwitcher;
struct SimReply;

class CSimPty {
public:
    explicit CSimPty(CSimSwitcher& sw);
    ~CSimPty();
    CSimPty(const CSimPty&) = delete;
    CSimPty& operator=(const CSimPty&) = delete;

    int Start();  // 1 when the pair is open and served, 0 when it cannot be made
    std::string PcPath() const;      // e.g. /dev/pts/5
    std::string PcPortName() const;  // e.g. pts/5: what the port list shows
    void Stop();    // ends the reader thread and closes the pair
    void Hangup();  // the port goes away, as if unplugged: the PC's reads fail from now on

private:
    void Run();
    // Writes the reply's pieces; 0 when the port is to go away (a drop, stop or hang-up).
    int Deliver(const SimReply& reply);
    void ClosePair();

    CSimSwitcher& m_sw;
    std::string m_strPath;
    int m_nMasterFd = -1;
    // The simulator holds the terminal side open too, never reading it: without it the
    // master reports a hang-up whenever the PC has the port closed, and the raw settings
    // would be lost with the last close.
    int m_nHoldFd = -1;
    std::thread m_thread;
    CEvent m_evStop;  // Stop or Hangup asked; the thread closes the pair as it ends
};

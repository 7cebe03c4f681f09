// One link wired to the simulated switcher the way the main window wires it, at the
// device's own timing: the protocol object, a message queue in the window's place, the
// simulator's front end for that link, and a recorder of every frame with its time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "links/LinkKinds.h"
#include "links/NetPort.h"
#include "links/SerialPort.h"
#include "links/UsbPort.h"
#include "ConnectionEvents.h"
#include "protocol/Command.h"
#include "sim/SimHidBackend.h"
#include "sim/SimPty.h"
#include "sim/SimSwitcher.h"
#include "sim/SimTcpServer.h"

using FigureClock = std::chrono::steady_clock;

constexpr LinkKind FIGURE_LINKS[] = {LinkKind::Serial, LinkKind::Usb, LinkKind::Tcp};

const char* FigureLinkName(LinkKind link);  // "serial", "usb", "net"
bool ParseFigureLink(const std::string& name, LinkKind& link);

// What the device's pacing allows (bench/device_pacing.h, not the timing record the
// workers sleep, so that a wrong value there misses the goal). One exchange (a poll, or
// the write of a switch) is a fixed run of worker cycles; the frame that carries a switch
// is built at the first prepare step after the switch and leaves the worker one cycle
// later. A switch at a random moment of the poll cycle therefore reaches the device
// dWriteMs + u * dPollMs after it was made, u uniform in [0, 1).
struct PacingFloor {
    double dPollMs = 0;   // the pauses of one exchange's cycles
    double dWriteMs = 0;  // prepare step to the frame leaving the worker
    double SwitchQuantile(double q) const { return dWriteMs + q * dPollMs; }
};
PacingFloor FloorOf(LinkKind link);

struct RecordedFrame {
    FigureClock::time_point time;
    bool bFromPc = true;
    uint8_t nCmd = 0;
    uint8_t nBlock = 0;
};

class CFigureRig {
public:
    explicit CFigureRig(LinkKind link);
    ~CFigureRig();
    CFigureRig(const CFigureRig&) = delete;
    CFigureRig& operator=(const CFigureRig&) = delete;

    // Opens the link, queues the version query, starts the worker, waits for the accepted
    // version (the link then polls the state by itself) and returns once it polls.
    bool Connect(std::string& error);
    // The link's close, as the window calls it.
    void Close();

    LinkKind Link() const { return m_link; }
    CSerialPort& Serial() { return *m_pSerial; }
    CUsbPort& Usb() { return *m_pUsb; }
    CNetPort& Net() { return *m_pNet; }
    CSimSwitcher& Switcher() { return m_sw; }
    CCommand& Command() { return m_cmd; }
    // The path and settings Connect opened the serial link with (to open it once more).
    int OpenSerialAgain();

    // Blocks until `count` frames from the PC have been recorded after this call.
    bool WaitForPcFrames(size_t count, int timeoutMs);
    // Blocks until the device has acknowledged a write (0x51) at or after `since`.
    bool WaitForAck(FigureClock::time_point since, int timeoutMs, FigureClock::time_point& at);
    std::vector<RecordedFrame> Frames() const;
    // The time of the last frame from the PC recorded before `t` (false when none was).
    bool LastPcFrameBefore(FigureClock::time_point t, FigureClock::time_point& at) const;
    int LinkClosedCount() const { return m_queue.Count(WM_LINK_CLOSED); }
    // The kernel's id of the link's worker thread (0 when it could not be told apart).
    int WorkerTid() const { return m_nWorkerTid; }

private:
    bool OpenLink(std::string& error);
    void OnRecord(const SimFrameRecord& record);

    LinkKind m_link;
    CSimSwitcher m_sw;
    std::unique_ptr<CSimPty> m_pPty;
    std::unique_ptr<CSimTcpServer> m_pServer;
    std::unique_ptr<CSimHidBackend> m_pHid;
    CMessageQueue m_queue;
    CCommand m_cmd;
    std::string m_strIpAddress = "127.0.0.1";  // never the device's own address

    mutable std::mutex m_mutex;  // guards the frames below
    std::condition_variable m_cv;
    std::vector<RecordedFrame> m_frames;
    size_t m_nPcFrames = 0;

    int m_nWorkerTid = 0;
    // Last: destroyed first, while the simulator still exists.
    std::unique_ptr<CSerialPort> m_pSerial;
    std::unique_ptr<CUsbPort> m_pUsb;
    std::unique_ptr<CNetPort> m_pNet;
};

// Thread ids of this process, as the kernel lists them.
std::vector<int> ProcessThreadIds();

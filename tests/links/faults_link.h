// One link run as the main window runs it, against a CFaultDevice: fresh protocol state,
// the protocol object, a message queue in the window's place; connecting queues the
// version query, and the window's answer to an accepted version is played by Handshake.
#pragma once

#include <memory>
#include <string>

#include "faults_device.h"
#include "ConnectionEvents.h"
#include "protocol/Command.h"

class CSerialPort;
class CUsbPort;
class CLinkPort;

class CFaultLinkRun {
public:
    CFaultLinkRun(LinkKind link, CFaultDevice& device);
    ~CFaultLinkRun();  // closes the link, restores the backend and the window pointer

    int LinkType() const;
    // The window's connect: open the transport, empty the queue, queue the version query,
    // start the worker. 1 when the transport opened.
    int Open();
    // Waits for WM_VERSION_RESULT; on VERSION_OK adopts the desired block and queues the
    // first state read, as the window does. True when the version was accepted in time.
    bool Handshake(int timeoutMs);
    // The window's switch button: the other routing, and a switch pending.
    void Switch();
    // The transport's Close, as CloseLink calls it, then the window's clean-up.
    void Close();
    // The address and port the network link opens instead of the device's (as typed by
    // the operator); an empty text goes back to the device.
    void SetNetTarget(const std::string& ip, int port);
    std::string UsbOpenError() const;
    // Destroys the transport objects without Close, as the window's end destroys them.
    void DestroyPorts();

    CMessageQueue& Window() { return m_window; }
    CCommand& Command() { return *m_pCommand; }
    int DesiredRouting() const;
    int SwitchPending() const;

private:
    LinkKind m_eLink;
    CFaultDevice& m_device;
    CMessageQueue m_window;
    std::unique_ptr<CCommand> m_pCommand;
    std::unique_ptr<CSerialPort> m_pSerial;
    std::unique_ptr<CUsbPort> m_pUsb;
    std::unique_ptr<CLinkPort> m_pNet;  // the worker's link, or the event loop's (NetLinkOnLoop)
    std::string m_strNetIp;
    int m_nNetPort = 0;
};

// Whether the network rows run the link on the event loop, as the server does, in place of
// its worker: the environment's MQ5830_NET_ON_LOOP=1 (ctest runs the table both ways).
bool NetLinkOnLoop();

// Open descriptors, threads and memory of this process, for the life-cycle checks.
// nHeapKb is what the allocator holds as allocated and not yet freed (every arena, and
// the blocks it maps on their own): unlike the resident size it does not grow when the
// allocator keeps freed memory in a thread's arena for later use.
struct ProcessUsage {
    int nFds = 0;
    int nThreads = 0;
    long nRssKb = 0;
    long nHeapKb = 0;
};
ProcessUsage CurrentUsage();
// The threads of this process once no more than `expected` are listed, or after a second.
// The kernel lists a thread for a moment after joining it has returned, and nothing
// signals when it stops: the count is read again for that moment. Checks expect at most
// the count before, since an earlier test's thread may still have been listed then.
int SettledThreadCount(int expected);
// CPU time (user and system) of the whole process, and of one of its threads.
double ProcessCpuSeconds();
double ThreadCpuSeconds(int tid);

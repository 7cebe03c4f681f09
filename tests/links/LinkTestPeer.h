// The link tests' view of a transport's inside: what only a test needs to see.
#pragma once

#include <string>

#include "links/NetPort.h"
#include "links/SerialPort.h"
#include "links/UsbPort.h"
#include "platform/SharedValue.h"

// Holds no state: each member is static and works on the port it is handed. What it reports is one
// moment of a port whose worker may be running, so two calls in a row can disagree.
class CLinkTestPeer {
public:
    static bool WorkerJoinable(const CLinkPort& port) { return port.m_worker.Joinable(); }
    static CWorkerThread::State WorkerState(const CLinkPort& port) { return port.m_worker.GetState(); }
    static int WorkerExitCode(const CLinkPort& port) { return port.m_worker.ExitCode(); }
    static int Running(const CLinkPort& port) { return port.IsRunning(); }

    static SocketHandle Socket(const CNetPort& port) { return port.m_socket; }

    static bool HasReadHandle(const CUsbPort& port) { return port.m_hReadHandle != nullptr; }
    static bool HasWriteHandle(const CUsbPort& port) { return port.m_hWriteHandle != nullptr; }
    // Takes the port's own path mutex, so a thread that reads the path under the same lock sees
    // the old or the new one whole.
    static void SetDevicePath(CUsbPort& port, const std::string& path) { 
        std::lock_guard<std::mutex> lock(port.m_pathMutex);
        port.m_strDevicePath = path;
    }
    static void StopWorker(CUsbPort& port) { port.StopWorker(&port.m_hStopEvent); }
    static void SetDeviceOpen(CUsbPort& port, int open) { StoreShared(port.m_bUsbDeviceOpen, open); }
};

// Many simulated switchers' network front ends on one thread: each switcher added gets a
// TCP listener of its own and is served as CSimTcpServer serves it (one client after
// another, a read handed to the switcher, each piece of the answer after its pause, the
// link dropped when the scenario says so), but every listener, client and pause waits in
// the one event loop (platform/EventLoop.h). A site's worth of simulated switchers then
// costs one thread rather than one each, and a burst of frames from the PC wakes that
// thread once rather than a thread per frame.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/EventLoop.h"

class CSimSwitcher;

class CSimTcpHub {
public:
    CSimTcpHub();
    ~CSimTcpHub();  // Stop()
    CSimTcpHub(const CSimTcpHub&) = delete;
    CSimTcpHub& operator=(const CSimTcpHub&) = delete;

    // Listens for `sw` on bindAddress:port (port 0: a free one) and serves it once Start
    // has run; the port bound, or 0 when the address cannot be bound. Before Start only.
    int Add(CSimSwitcher& sw, const std::string& bindAddress = "127.0.0.1", int port = 0);
    int Start();  // 1 serving, 0 the thread cannot start
    void Stop();  // closes every client and listener and joins the thread; never hangs

    int ConnectionCount(size_t index) const;  // clients accepted so far by the index-th added

private:
    class Front;
    CEventLoop m_loop;
    std::vector<std::unique_ptr<Front>> m_fronts;
};

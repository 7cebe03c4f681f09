// The simulated switcher's network front end: a TCP server that serves one client after
// another on its own thread, hands what it receives to the switcher and sends each piece
// of the answer after its pause. Binds 127.0.0.1 unless told otherwise; port 0 takes a
// free one (Port() tells which).
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "platform/Event.h"

class CSimSwitcher;
struct SimReply;

class CSimTcpServer {
public:
    explicit CSimTcpServer(CSimSwitcher& sw, std::string bindAddress = "127.0.0.1", int port = 0);
    ~CSimTcpServer();
    CSimTcpServer(const CSimTcpServer&) = delete;
    CSimTcpServer& operator=(const CSimTcpServer&) = delete;

    int Start();  // 1 listening, 0 failed (the address cannot be bound)
    int Port() const;
    void Stop();  // closes the client and the listener and joins the thread; never hangs

    void DropClient();   // close the current connection now (an orderly FIN)
    void ResetClient();  // close the current connection with RST (SO_LINGER 0)
    int ConnectionCount() const;  // clients accepted so far

private:
    void Run();
    void Serve(int fd);
    // Sends the reply's pieces; 0 when the connection is to be closed.
    int Deliver(int fd, const SimReply& reply);
    // Pauses `ms`; 0 when a stop or a drop came first.
    int PauseUnlessInterrupted(int ms);

    CSimSwitcher& m_sw;
    std::string m_strBind;
    int m_nPort;
    int m_nListenFd = -1;  // owned by the thread while it runs
    std::thread m_thread;
    CEvent m_evStop;
    CEvent m_evDrop;                     // DropClient or ResetClient asked
    std::atomic<bool> m_bResetNext{false};  // the asked drop is a reset
    std::atomic<int> m_nConnections{0};
};

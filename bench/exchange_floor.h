// The floor of the server's idle cost: a process that does nothing but the network links'
// exchanges, with the server's rhythm and on one thread as the server's loop does (one
// epoll_wait on every socket, one timerfd for every pause, deadlines within a slack served
// together), but without the protocol, the connection, the MQTT side or any bookkeeping:
// each link sends a state read every poll period and reads its answer. What it costs is
// what the kernel's TCP costs for that traffic on this machine, the part no server design
// can take away.
#pragma once

#include <string>
#include <vector>

struct ExchangeFloor {
    double dCpuPercent = -1;  // of one core, over the window
    double dPollMs = -1;      // each link's mean period between answers
    std::string strError;
};

// Connects to every port (127.0.0.1), runs the exchanges for `seconds` after a settling
// second, with a poll period of `pollMs` and `slackMs` of timer slack, in a child process
// of its own so that its CPU is counted apart. Blocks until it has ended.
ExchangeFloor MeasureExchangeFloor(const std::vector<int>& ports, int seconds, double pollMs, double slackMs);

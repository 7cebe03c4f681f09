// A wait on an ordered set of members: manual-reset events and descriptors that become
// readable (a serial port with input). The order of the set is its priority: when several
// members are signalled, Wait returns the lowest-numbered one. The wait blocks in poll() on
// Linux and in WaitForMultipleObjects on Windows, whose members are handles (events, the
// serial port's event wait); nothing spins.
//
// A descriptor that hung up or broke (the terminal went away, the adapter was unplugged)
// counts as signalled and is returned by its index, like input: only its owner knows what
// the descriptor is, and its next read or line check reports the failure in its own terms
// (the serial link then finds LineBroken() and reports the link lost). A failed wait would
// not say which member broke, and would hide a stop request behind it.
#pragma once

#include <vector>

class CEvent;

constexpr int WAIT_RESULT_TIMEOUT = -1;  // no member became signalled in time
constexpr int WAIT_RESULT_FAILED = -2;   // the wait itself failed (poll's own error)
constexpr int WAIT_INFINITE = -1;

class CWaitSet {
public:
    // Each returns the index of the new member.
    int Add(const CEvent& event);
    int AddReadable(int fd);
    // Replaces the descriptor of member `index` (a port that was reopened); -1 disables it.
    void SetReadable(int index, int fd);
    int Size() const { return static_cast<int>(m_fds.size()); }

    // The lowest-numbered signalled member (set, readable, hung up or broken),
    // WAIT_RESULT_TIMEOUT or WAIT_RESULT_FAILED.
    int Wait(int timeoutMs) const;

private:
    std::vector<int> m_fds;
    std::vector<const CEvent*> m_events;  // the events among the members, watched while a wait polls

};

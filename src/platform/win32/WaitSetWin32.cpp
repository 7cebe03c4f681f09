// CWaitSet on WaitForMultipleObjects: its members are kernel handles (events, and the
// serial port's event wait), and the call itself returns the lowest-numbered signalled
// one, which is the set's priority. Disabled members (-1) are left out of the call.
#include <vector>

#include "platform/Event.h"
#include "platform/WaitSet.h"
#include "platform/win32/Win32Handle.h"

int CWaitSet::Add(const CEvent& event) {
    return AddReadable(event.Fd());
}

int CWaitSet::AddReadable(int fd) {
    m_fds.push_back(fd);
    return Size() - 1;
}

void CWaitSet::SetReadable(int index, int fd) {
    if (index >= 0 && index < Size()) m_fds[index] = fd;
}

int CWaitSet::Wait(int timeoutMs) const {
    std::vector<HANDLE> handles;
    std::vector<int> members;
    for (int i = 0; i < Size(); ++i) {
        if (m_fds[i] == -1) continue;
        handles.push_back(HandleFromInt(m_fds[i]));
        members.push_back(i);
    }
    const DWORD ms = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    if (handles.empty()) {
        if (timeoutMs < 0) return WAIT_RESULT_FAILED;  // nothing could ever end it
        Sleep(ms);
        return WAIT_RESULT_TIMEOUT;
    }
    if (handles.size() > MAXIMUM_WAIT_OBJECTS) return WAIT_RESULT_FAILED;
    const DWORD r =
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, ms);
    if (r == WAIT_TIMEOUT) return WAIT_RESULT_TIMEOUT;
    if (r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + handles.size()) return members[r - WAIT_OBJECT_0];
    return WAIT_RESULT_FAILED;
}

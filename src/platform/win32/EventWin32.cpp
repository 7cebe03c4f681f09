// CEvent on a Win32 manual-reset event: its handle is the member a CWaitSet waits on. The
// system itself may set it (an overlapped read completes on it), so its state is always
// read from the event and never cached.
#include <stdexcept>

#include "platform/Event.h"
#include "platform/win32/Win32Handle.h"

// A Win32 event is always the system's own: nothing to mirror, nothing to watch.
CEvent::CEvent(EventMirror mirror) : m_eMirror(mirror) {
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!h) throw std::runtime_error("CreateEvent failed");
    m_nFd = IntFromHandle(h);
}

CEvent::~CEvent() {
    if (m_nFd != -1) CloseHandle(HandleFromInt(m_nFd));
}

void CEvent::Set() {
    SetEvent(HandleFromInt(m_nFd));
}

void CEvent::Reset() {
    ResetEvent(HandleFromInt(m_nFd));
}

bool CEvent::IsSet() const {
    return WaitForSingleObject(HandleFromInt(m_nFd), 0) == WAIT_OBJECT_0;
}

void CEvent::BeginWatch() const {}

void CEvent::EndWatch() const {}

void CEvent::MirrorSet() const {}

int CEvent::Wait(int timeoutMs) const {
    const DWORD ms = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    return WaitForSingleObject(HandleFromInt(m_nFd), ms) == WAIT_OBJECT_0 ? 1 : 0;
}

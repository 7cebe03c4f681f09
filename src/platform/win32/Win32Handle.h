// Kernel handles as the ints our seams pass around (CEvent::Fd, CWaitSet members,
// CSerialDevice::Fd): Windows keeps every kernel handle within 32 bits so that 32- and
// 64-bit processes can share them, and HandleToLong / LongToHandle are the documented way
// across. -1 stays "none".
#pragma once

#include <windows.h>

#include <string>

inline int IntFromHandle(HANDLE h) {
    return h ? static_cast<int>(HandleToLong(h)) : -1;
}
inline HANDLE HandleFromInt(int n) {
    return n == -1 ? nullptr : LongToHandle(n);
}

// The system's message for an error code, without the trailing line break; the code
// itself when the system has no text for it.
std::string Win32ErrorText(unsigned long error);

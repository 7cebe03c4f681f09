// What reaches the window's thread from its connection's worker, as the window's own
// posted messages, and the types of the window's message boxes, numbered as the platform
// numbers them.
#pragma once

constexpr unsigned int WM_USER = 0x0400;
constexpr unsigned int WM_DEVICE_STATE = WM_USER + 110;    // 0x46E
constexpr unsigned int WM_LINK_CLOSED = WM_USER + 112;     // 0x470
constexpr unsigned int WM_VERSION_RESULT = WM_USER + 116;  // 0x474; wParam: the HandshakeVerdict

// A message box's type: the OK button (the only one the window's boxes have) and at most
// one icon.
constexpr unsigned int MB_OK = 0x00;
constexpr unsigned int MB_ICONERROR = 0x10;
constexpr unsigned int MB_ICONWARNING = 0x30;
constexpr unsigned int MB_ICONINFORMATION = 0x40;
constexpr unsigned int MB_ICONMASK = 0xF0;

// The window messages the protocol and the links post to the main window.
#pragma once

constexpr unsigned int WM_USER = 0x0400;
constexpr unsigned int WM_DEVICE_STATE = WM_USER + 110;    // 0x46E
constexpr unsigned int WM_LINK_CLOSED = WM_USER + 112;     // 0x470
constexpr unsigned int WM_VERSION_RESULT = WM_USER + 116;  // 0x474

// wParam of WM_VERSION_RESULT
constexpr int VERSION_TAG_MISSING = -1;
constexpr int VERSION_OK = 0;
constexpr int VERSION_TOO_LOW = 1;
constexpr int VERSION_TOO_HIGH = 2;

// What reaches the window's thread from its connection's worker, as the window's own
// posted messages, and the types of the window's message boxes, numbered as the platform
// numbers them.
#pragma once

#include "app/PanelMessageText.h"

constexpr unsigned int WM_USER = 0x0400;
constexpr unsigned int WM_DEVICE_STATE = WM_USER + 110;    // 0x46E
constexpr unsigned int WM_LINK_CLOSED = WM_USER + 112;     // 0x470
constexpr unsigned int WM_VERSION_RESULT = WM_USER + 116;  // 0x474; wParam: the HandshakeVerdict

// A message box's type, as the shared box wording numbers it (PanelMessageText.h).
constexpr unsigned int MB_OK = BOX_OK;
constexpr unsigned int MB_ICONERROR = BOX_ICON_ERROR;
constexpr unsigned int MB_ICONWARNING = BOX_ICON_WARNING;
constexpr unsigned int MB_ICONINFORMATION = BOX_ICON_INFORMATION;
constexpr unsigned int MB_ICONMASK = BOX_ICON_MASK;

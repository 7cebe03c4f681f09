// Resource and control ids of the Win32 window: plain defines, read by the resource script
// (windres) and by the window's code.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_ZELTO_DLG_DIALOG 102
#define IDR_MAINFRAME 128
#define IDB_LOGO 144
#define IDC_HAND_CURSOR 145

#define IDC_SERIAL_CONNECT 1001
#define IDC_PORT_COMBO 1003
#define IDC_USB_CONNECT 1004
#define IDC_IP_ADDRESS 1005
#define IDC_NET_CONNECT 1006
#define IDC_PORT_LABEL 1007
#define IDC_SERIAL_GROUP 1008
#define IDC_USB_GROUP 1009
#define IDC_NET_GROUP 1010
#define IDC_SWITCH_FRAME 1011
#define IDC_SWITCH 1013
#define IDC_COMMAND_GROUP 1014
#define IDC_COMMAND_CODE 1015
#define IDC_RETURN_CODE 1016
#define IDC_COMMAND_LABEL 1017
#define IDC_COMMAND_COMBO 1018
#define IDC_CODE_LABEL 1019
#define IDC_IP_LABEL 1020
#define IDC_RETURN_LABEL 1021
#define IDC_LEGEND 1022
#define IDC_HELP_BUTTON 1023
#define IDC_PROGRESS 1024
#define IDC_ABOUT_VERSION 1030
#define IDC_ABOUT_LINE2 1031

// The About entry the window adds to its system menu.
#define IDM_ABOUTBOX 0x0010
// The context menu's "Reconnect automatically".
#define IDM_AUTO_RECONNECT 0x0020

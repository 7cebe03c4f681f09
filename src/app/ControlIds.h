#include "controls/ResourceImages.h"  // IDR_MAINFRAME, IDB_LOGO

// The control ids of the main window (dialog 102) and the About box (dialog 100), and
// the bitmap, icon and string ids the window uses.
#pragma once

constexpr int IDD_ABOUTBOX = 100;
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDD_ZELTO_DLG_DIALOG = 102;

constexpr int IDC_SERIAL_CONNECT = 1001;
constexpr int IDC_PORT_COMBO = 1003;
constexpr int IDC_USB_CONNECT = 1004;
constexpr int IDC_IP_ADDRESS = 1005;
constexpr int IDC_NET_CONNECT = 1006;
constexpr int IDC_PORT_LABEL = 1007;
constexpr int IDC_SERIAL_GROUP = 1008;
constexpr int IDC_USB_GROUP = 1009;
constexpr int IDC_NET_GROUP = 1010;
constexpr int IDC_SWITCH_FRAME = 1011;
constexpr int IDC_SWITCH = 1013;
constexpr int IDC_COMMAND_GROUP = 1014;
constexpr int IDC_COMMAND_CODE = 1015;
constexpr int IDC_RETURN_CODE = 1016;
constexpr int IDC_COMMAND_LABEL = 1017;
constexpr int IDC_COMMAND_COMBO = 1018;
constexpr int IDC_CODE_LABEL = 1019;
constexpr int IDC_IP_LABEL = 1020;
constexpr int IDC_RETURN_LABEL = 1021;
constexpr int IDC_LEGEND = 1022;
constexpr int IDC_HELP_BUTTON = 1023;
constexpr int IDC_PROGRESS = 1024;

// The About entry that the window adds to its menu.
constexpr unsigned int IDM_ABOUTBOX = 0x0010;

// Button images: Chinese and English help faces, connect faces, the switch faces, logo.
constexpr unsigned int IDB_HELP_CN[3] = {2000, 2001, 2002};
constexpr unsigned int IDB_HELP_EN[3] = {2003, 2004, 2005};
constexpr unsigned int IDB_CONNECT_CN[6] = {2011, 2013, 2012, 2014, 2016, 2015};
constexpr unsigned int IDB_CONNECT_CN_DISABLED = 2010;
constexpr unsigned int IDB_CONNECT_EN[6] = {2021, 2023, 2022, 2024, 2026, 2025};
constexpr unsigned int IDB_CONNECT_EN_DISABLED = 2020;  // carries the Chinese words
// The English set's disabled face with English words, which the panel shows in English.
constexpr unsigned int IDB_CONNECT_EN_DISABLED_ENGLISH = 2027;
constexpr unsigned int IDB_SWITCH[6] = {133, 134, 135, 136, 137, 138};

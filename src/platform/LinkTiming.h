// The links' waits and pauses, in milliseconds, with the device's values. The device
// relies on this pacing: the product never changes it. Tests may shrink the whole record
// through SetLinkTiming (one setting for every link); each link keeps tests at real timing.
#pragma once

// The device's values (its serial, USB and network pacing) are its profile's.
#include "protocol/DeviceProfile.h"

// The panel
constexpr int PANEL_RECONNECT_INTERVAL_MS = 5000;  // ours: between tries to reconnect a lost link
constexpr int PANEL_BLINK_MS = 500;                // ours: the lost link's frame blinks meanwhile

struct LinkTiming {
    int nSerialWaitHandshake = SERIAL_WAIT_HANDSHAKE_MS;
    int nSerialWaitSynced = SERIAL_WAIT_SYNCED_MS;
    int nSerialWait = SERIAL_WAIT_MS;
    int nSerialTurnPause = SERIAL_TURN_PAUSE_MS;
    int nSerialTimeoutPause = SERIAL_TIMEOUT_PAUSE_MS;
    int nSerialReadPause = SERIAL_READ_PAUSE_MS;
    int nSerialReadPauseRs485 = SERIAL_READ_PAUSE_RS485_MS;
    int nSerialPortTimeout = SERIAL_PORT_TIMEOUT_MS;

    int nUsbWait = USB_WAIT_MS;
    int nUsbCyclePause = USB_CYCLE_PAUSE_MS;
    int nUsbOpenResetPause = USB_RESET_PAUSE_MS;
    int nUsbCloseResetPause = USB_RESET_PAUSE_MS;

    int nNetRecvTimeout = NET_RECV_TIMEOUT_MS;
    int nNetWait = NET_WAIT_MS;
    int nNetCyclePause = NET_CYCLE_PAUSE_MS;
    int nNetReceivePause = NET_RECEIVE_PAUSE_MS;
    int nNetReconnectPause = NET_RECONNECT_PAUSE_MS;
    int nNetReconnectResetPause = NET_RECONNECT_RESET_PAUSE_MS;
    int nNetCloseResetPause = NET_CLOSE_RESET_PAUSE_MS;
    int nNetConnectTimeout = NET_CONNECT_TIMEOUT_MS;

    int nPanelReconnectInterval = PANEL_RECONNECT_INTERVAL_MS;

    // Every value divided by `divisor` (at least 1 ms): for tests only.
    static LinkTiming Shrunk(int divisor);
    // The device's pacing with no pauses after the link is closed: the device sees nothing
    // of those pauses, so a program that closes once and exits (the command-line tool)
    // need not wait for them. The panel keeps the full record.
    static LinkTiming WithoutClosePauses();
};

// The record in force. Read it where a wait or pause starts.
LinkTiming Timing();
// Replaces the record: tests, and the command-line tool at its start (WithoutClosePauses).
// The panel never calls it.
void SetLinkTiming(const LinkTiming& timing);

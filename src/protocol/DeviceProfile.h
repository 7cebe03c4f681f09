// The MQ5830 as this program knows it, each value written once: how it is found on USB,
// the version tag it reports and the majors this program accepts, its two routings and
// their words, its network port and default address, its serial line and its pacing (the
// waits and pauses it relies on). The links, the simulated switcher, the tool, the server
// and the windows read it from here.
#pragma once

#include <string_view>

#include "protocol/LinkBuffer.h"

// --- USB: a HID device with these ids ---
constexpr unsigned short DEVICE_USB_VENDOR_ID = 0x0483;
constexpr unsigned short DEVICE_USB_PRODUCT_ID = 0x5750;
constexpr unsigned short DEVICE_USB_RELEASE = 0x0200;

// --- The version block's tag ---
constexpr char DEVICE_VERSION_TAG_PREFIX[] = "KQ-DV";  // looked for anywhere in the tag
// The software tag a refusal names: the prefix and the device's major digit.
constexpr char DEVICE_SOFTWARE_TAG_PREFIX[] = "KQ-SV";
// The device tag this program speaks with, as the refusal of a low version names it, and
// the software tag before any device was read.
constexpr char DEVICE_EXPECTED_TAG[] = "KQ-DV1";
constexpr char DEVICE_SOFTWARE_TAG[] = "KQ-SV1";
// A unit of this program's own version, as the simulated switcher reports it.
constexpr char DEVICE_CURRENT_TAG[] = "KQ-DV1.00";
// The major versions of a host unit this program works with.
constexpr long DEVICE_MAJOR_MIN = 1;
constexpr long DEVICE_MAJOR_MAX = 3;

// --- The two routings (byte STATE_ROUTING of the state block) and their words ---
// ROUTING_A (input A to output C) and ROUTING_B (input B to output C) are in LinkBuffer.h,
// with the state block's layout.
// The routing's word on MQTT and in the tool's arguments ("A", "B"), and its text
// ("A->C"). A byte the device should not send shows as A in the word, which the server
// publishes, and as B in the text, which the tool prints as any non-zero byte.
constexpr const char* RoutingWord(int routing) { return routing == ROUTING_B ? "B" : "A"; }
constexpr const char* RoutingText(int routing) { return routing != ROUTING_A ? "B->C" : "A->C"; }
// The routing a word names, in either case ("a", "B"); -1 for any other text.
constexpr int RoutingOfWord(std::string_view word) {
    if (word.size() != 1) return -1;
    if (word[0] == 'A' || word[0] == 'a') return ROUTING_A;
    if (word[0] == 'B' || word[0] == 'b') return ROUTING_B;
    return -1;
}

// --- The network: the WIFI module's TCP port, and its address until the operator types another ---
constexpr int DEVICE_NET_PORT = 8899;
constexpr const char* DEVICE_NET_ADDRESS = "10.10.100.254";

// --- The serial line: 9600 baud, 8 data bits, no parity, 1 stop bit ---
constexpr int DEVICE_SERIAL_BAUD = 9600;
constexpr char DEVICE_SERIAL_PARITY = 'N';
constexpr int DEVICE_SERIAL_DATA_BITS = 8;
constexpr int DEVICE_SERIAL_STOP_BITS = 1;

// --- The pacing, in milliseconds: the device's values, the defaults of the links' one
// timing record (platform/LinkTiming.h), which tests may shrink and the product never does ---
// Serial link
constexpr int SERIAL_WAIT_HANDSHAKE_MS = 1000;  // a frame of the connection sequence
constexpr int SERIAL_WAIT_SYNCED_MS = 500;      // an answer's header has been seen
constexpr int SERIAL_WAIT_MS = 3000;            // any other frame
constexpr int SERIAL_TURN_PAUSE_MS = 100;       // after every loop turn
constexpr int SERIAL_TIMEOUT_PAUSE_MS = 500;    // before a time-out is handled
constexpr int SERIAL_READ_PAUSE_MS = 20;        // after a run of reads
constexpr int SERIAL_READ_PAUSE_RS485_MS = 40;  // the same on the RS-485 link type
constexpr int SERIAL_PORT_TIMEOUT_MS = 3000;    // the port's read and write time-outs
// USB link
constexpr int USB_WAIT_MS = 5000;          // worker wait
constexpr int USB_CYCLE_PAUSE_MS = 100;    // end of every worker cycle
constexpr int USB_RESET_PAUSE_MS = 50;     // after each event reset in Open and in Close
// Network link
constexpr int NET_RECV_TIMEOUT_MS = 2000;        // socket receive time-out
constexpr int NET_WAIT_MS = 2000;                // worker wait
constexpr int NET_CYCLE_PAUSE_MS = 20;           // after a cycle
constexpr int NET_RECEIVE_PAUSE_MS = 10;         // after a receive step
constexpr int NET_RECONNECT_PAUSE_MS = 2000;     // before reconnecting
constexpr int NET_RECONNECT_RESET_PAUSE_MS = 10; // after each event reset in a reconnect
constexpr int NET_CLOSE_RESET_PAUSE_MS = 700;    // after each event reset in Close
constexpr int NET_CONNECT_TIMEOUT_MS = 3000;     // ours: a connect never blocks for minutes

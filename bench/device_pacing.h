// The device's pacing, as the switcher needs it from each link: the pause that ends every
// worker cycle, in milliseconds. Written here from the device's own numbers, not read from
// the timing record the workers sleep, so that a wrong value in that record shows in the
// figures as a missed ratio instead of moving the floor along with it.
#pragma once

// Serial: every loop turn (add-data, send, port input) ends in a 100 ms pause.
constexpr double DEVICE_SERIAL_TURN_MS = 100.0;
constexpr int DEVICE_SERIAL_TURNS_PER_EXCHANGE = 3;
// USB: every worker cycle (prepare, write, write done, read, read done) ends in 100 ms.
constexpr double DEVICE_USB_CYCLE_MS = 100.0;
constexpr int DEVICE_USB_CYCLES_PER_EXCHANGE = 5;
// Network: prepare and send end in 20 ms, the receive step in 10 ms.
constexpr double DEVICE_NET_CYCLE_MS = 20.0;
constexpr double DEVICE_NET_RECEIVE_MS = 10.0;

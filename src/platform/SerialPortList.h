// The seam of the machine's serial ports, for the port box of the main window and the
// tool's list-ports: one form per system. On Linux (SerialPortList.cpp) the source is
// libserialport's port listing: the label is the bare port name (ttyUSB0), which the
// window turns back into the port's path with SerialPortPath. On Windows
// (win32/SerialPortListWin32.cpp) SetupAPI's COM ports, then the registry's SERIALCOMM.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/SerialPortRules.h"

// A listing that failed; what() carries the source's own text.
class CSerialListError : public std::runtime_error {
public:
    explicit CSerialListError(const std::string& text) : std::runtime_error(text) {}
};

// Empties `list`, then appends one entry per port in the source's order and completes
// them. Throws CSerialListError when the source fails; entries appended before stay.
void ListSerialPorts(SerialPortList& list);

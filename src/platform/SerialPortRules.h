// The rules that complete the serial port listing: the label taken from a device's
// friendly name, the USB flag from its location, the description cut, and the merge of a
// port found twice. Plain text work, apart from any platform.
#pragma once

#include <string>
#include <vector>

struct SerialPortEntry {
    std::string strPath;   // the path that opens the port, as the source gives it
    std::string strPort;   // the port name (COM3, ttyUSB0); empty where the source has none
    std::string strLabel;  // shown in the port box; the window opens the port by it
    int bUsb = 0;          // 1 when the port belongs to a USB device
    std::string strDescription;
};
using SerialPortList = std::vector<SerialPortEntry>;

// The characters after the first "(" up to, not including, the next ")": "COM5" for
// "USB Serial Port (COM5)". Empty when there is no "(", or no ")" after it (the device is
// then left out rather than given a label that is not a port name).
std::string LabelFromFriendlyName(const std::string& friendlyName);

// 1 when the location text names USB (case-sensitive: "usb" alone does not count).
int IsUsbLocation(const std::string& location);

// A description made of a name, " (" and a parenthesised end ("Communications Port
// (COM1)") cut to the name; any other text is returned whole.
std::string CutPortSuffix(const std::string& description);

// Puts `entry` in place of the first entry with the same port name, or appends it.
void AddOrReplaceByPort(SerialPortList& list, const SerialPortEntry& entry);

// Completes every entry in place: an empty label becomes the port name; an empty
// description becomes the label, cut by CutPortSuffix. Nothing is removed or reordered.
void CompleteEntries(SerialPortList& list);

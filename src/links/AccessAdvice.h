// Telling a user who may not open the switcher or a port what to do about it. The panel
// adds this advice to its open-error box; mq5830ctl prints it (in English).
#pragma once

#include <string>

class CHidBackend;

// 1 when this user may open `path` for reading and writing.
int MayOpen(const std::string& path);
// The group that owns `path` ("dialout" when it cannot be read or is root's).
std::string OwningGroup(const std::string& path);
// The path of the first present HID device of the switcher's ids; empty when there is none.
std::string FindSwitcherHidPath(CHidBackend& backend);

// The udev rule when the switcher is present but may not be opened (`openError` names
// permission, or its node is not open to this user); empty otherwise.
std::string UsbAccessAdvice(CHidBackend& backend, const std::string& openError, bool bEnglish);
// UsbAccessAdvice, or the cable when there is no switcher at all.
std::string UsbOpenAdvice(CHidBackend& backend, const std::string& openError, bool bEnglish);
// When `path` exists but is no character device (a regular file, a directory): that it is
// not a serial port; empty otherwise.
std::string NotASerialPortAdvice(const std::string& path, bool bEnglish);
// NotASerialPortAdvice; else, for a device that takes no terminal settings (ENOTTY), that
// it is not a serial port; else the group to join when the serial port failed with EACCES
// or EPERM; empty otherwise.
std::string SerialOpenAdvice(const std::string& path, int errnum, bool bEnglish);
// When no listed serial port may be opened: the group that owns them to join.
std::string NoPortAccessAdvice(const std::string& group, bool bEnglish);

// Telling a user who may not open the switcher or a port what to do about it.
#pragma once

#include <string>

class CHidBackend;

// 1 when this user may open `path` for reading and writing.
int MayOpen(const std::string& path);
// The group that owns `path` ("dialout" when it cannot be read).
std::string OwningGroup(const std::string& path);
// The path of the first present HID device 0483:5750; empty when there is none.
std::string FindSwitcherHidPath(CHidBackend& backend);

// Advice for a failed USB open: the udev rule when the device is there but may not be
// opened, the cable when there is none, nothing otherwise.
std::string UsbOpenAdvice(CHidBackend& backend, const std::string& openError);
// Advice for a serial port that failed with `errnum`: the group when access was denied.
std::string SerialOpenAdvice(const std::string& path, int errnum);

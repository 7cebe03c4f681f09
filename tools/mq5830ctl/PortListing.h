// list-ports: the machine's serial ports as the panel's port box lists them, and the
// USB HID devices that are switchers.
#pragma once

struct CtlOptions;

int RunListPorts(const CtlOptions& options);

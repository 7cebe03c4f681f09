// The command line of mq5830ctl:
//   mq5830ctl [--tcp HOST[:PORT] | --serial PORT | --usb[=DEVICE]] [--json] [-v] [-q]
//             [--timeout S] COMMAND
// Options go before or after the command, as "--opt value" or "--opt=value"; "--" ends
// the options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "links/LinkKinds.h"
#include "protocol/DeviceProfile.h"

enum class CtlCommand { None, Help, Version, Status, Switch, Monitor, ListPorts };

constexpr int CTL_DEFAULT_TIMEOUT_S = 20;
constexpr int CTL_MONITOR_UNTIL_STOPPED = 0;  // monitor without --seconds
constexpr int CTL_MONITOR_NO_COUNT = 0;       // monitor without --count

struct CtlOptions {
    LinkKind link = LinkKind::Usb;
    std::string strHostName;   // --tcp: the host as given (a name, IPv4 or IPv6 text)
    // The address handed to the network link: the host as given until it is resolved
    // (ResolveTcpHost), then its dotted IPv4 address.
    std::string strHost;
    int nTcpPort = DEVICE_NET_PORT;
    std::string strSerialPort; // --serial as given
    // --usb=DEVICE: which switcher of several; a device path (/dev/hidraw2, \\?\hid#...)
    // or a serial number. Both empty: the first one found.
    std::string strUsbPath;
    std::string strUsbSerialNumber;
    bool bJson = false;
    bool bVerbose = false;     // -v: a failure also prints the system's reason
    bool bQuiet = false;       // -q: no failure texts on stderr; the exit status tells
    int nTimeoutMs = CTL_DEFAULT_TIMEOUT_S * 1000;
    CtlCommand command = CtlCommand::None;
    int nSwitchTo = 0;         // switch: 0 = A->C, 1 = B->C
    int nMonitorMs = CTL_MONITOR_UNTIL_STOPPED;  // --seconds, in milliseconds
    int nMonitorCount = CTL_MONITOR_NO_COUNT;    // --count: stop after this many events
    bool bEventsOnly = false;                    // --events-only: no frame lines
};

// Parses the arguments after the program name. 1 on success; 0 with `error` set.
int ParseCtlOptions(const std::vector<std::string>& args, CtlOptions& options, std::string& error);

// SplitHostPort, which reads --tcp's HOST[:PORT], is the tcp kind's (links/LinkKinds.h).

// "20", "2.5", "0.25": milliseconds as the seconds a text gives them.
std::string SecondsText(int milliseconds);

// The complete --help text.
const char* CtlUsageText();

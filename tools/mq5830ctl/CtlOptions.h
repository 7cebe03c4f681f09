// The command line of mq5830ctl:
//   mq5830ctl [--tcp HOST[:PORT] | --serial PORT | --usb] [--json] [-v] [--timeout S] COMMAND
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

struct CtlOptions {
    LinkKind link = LinkKind::Usb;
    std::string strHostName;   // --tcp: the host as given (a name, IPv4 or IPv6 text)
    // The address handed to the network link: the host as given until it is resolved
    // (ResolveTcpHost), then its dotted IPv4 address.
    std::string strHost;
    int nTcpPort = DEVICE_NET_PORT;
    std::string strSerialPort; // --serial as given
    bool bJson = false;
    bool bVerbose = false;     // -v: a failure also prints the system's reason
    int nTimeoutS = CTL_DEFAULT_TIMEOUT_S;
    CtlCommand command = CtlCommand::None;
    int nSwitchTo = 0;         // switch: 0 = A->C, 1 = B->C
    int nMonitorS = CTL_MONITOR_UNTIL_STOPPED;
};

// Parses the arguments after the program name. 1 on success; 0 with `error` set.
int ParseCtlOptions(const std::vector<std::string>& args, CtlOptions& options, std::string& error);

// SplitHostPort, which reads --tcp's HOST[:PORT], is the tcp kind's (links/LinkKinds.h).

// The complete --help text.
const char* CtlUsageText();

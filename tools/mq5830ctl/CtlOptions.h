// The command line of mq5830ctl:
//   mq5830ctl [--tcp HOST[:PORT] | --serial PORT | --usb] [--json] [-v] [--timeout S] COMMAND
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class CtlLink { Usb, Tcp, Serial };
enum class CtlCommand { None, Help, Version, Status, Switch, Monitor, ListPorts };

constexpr int CTL_DEFAULT_TIMEOUT_S = 20;
constexpr int CTL_DEFAULT_MONITOR_S = 10;
constexpr int CTL_DEFAULT_TCP_PORT = 8899;

struct CtlOptions {
    CtlLink link = CtlLink::Usb;
    std::string strHost;       // --tcp: dotted IPv4 text
    uint32_t nAddress = 0;     // the same in network byte order
    int nTcpPort = CTL_DEFAULT_TCP_PORT;
    std::string strSerialPort; // --serial as given
    bool bJson = false;
    bool bVerbose = false;     // -v: a failure also prints the system's reason
    int nTimeoutS = CTL_DEFAULT_TIMEOUT_S;
    CtlCommand command = CtlCommand::None;
    int nSwitchTo = 0;         // switch: 0 = A->C, 1 = B->C
    int nMonitorS = CTL_DEFAULT_MONITOR_S;
};

// Parses the arguments after the program name. 1 on success; 0 with `error` set.
int ParseCtlOptions(const std::vector<std::string>& args, CtlOptions& options, std::string& error);

// The complete --help text.
const char* CtlUsageText();

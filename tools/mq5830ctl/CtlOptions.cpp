#include "CtlOptions.h"

#include <cerrno>
#include <cstdlib>

#include "platform/Socket.h"

namespace {

constexpr int CTL_MAX_SECONDS = 24 * 3600;

// Whole decimal number within 1..max; 0 for anything else.
int ParseCount(const std::string& text, int max) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return value >= 1 && value <= max ? static_cast<int>(value) : 0;
}

int ParseTcp(const std::string& text, CtlOptions& options, std::string& error) {
    std::string host = text;
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        const int port = ParseCount(text.substr(colon + 1), 65535);
        if (!port) {
            error = "--tcp: \"" + text.substr(colon + 1) + "\" is not a port number (1..65535)";
            return 0;
        }
        options.nTcpPort = port;
    }
    // The device is addressed as the panel's IP box does: a dotted IPv4 address, no names.
    if (!SocketParseIpv4(host, &options.nAddress)) {
        error = "--tcp: \"" + host +
                "\" is not a dotted IPv4 address (for example 10.10.100.254); host names are "
                "not looked up";
        return 0;
    }
    options.strHost = host;
    return 1;
}

}  // namespace

int ParseCtlOptions(const std::vector<std::string>& args, CtlOptions& options, std::string& error) {
    int links = 0;
    size_t i = 0;
    auto value = [&](const std::string& name, std::string& out) {
        if (i + 1 >= args.size()) {
            error = name + " needs a value";
            return 0;
        }
        out = args[++i];
        return 1;
    };

    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string v;
        if (a == "-h" || a == "--help") {
            options.command = CtlCommand::Help;
            return 1;
        } else if (a == "--version") {
            options.command = CtlCommand::Version;
            return 1;
        } else if (a == "--tcp") {
            if (!value(a, v) || !ParseTcp(v, options, error))
                return 0;
            options.link = CtlLink::Tcp;
            ++links;
        } else if (a == "--serial") {
            if (!value(a, v))
                return 0;
            if (v.empty()) {
                error = "--serial needs a port name (ttyUSB0, pts/3) or a path";
                return 0;
            }
            options.strSerialPort = v;
            options.link = CtlLink::Serial;
            ++links;
        } else if (a == "--usb") {
            options.link = CtlLink::Usb;
            ++links;
        } else if (a == "--json") {
            options.bJson = true;
        } else if (a == "-v" || a == "--verbose") {
            options.bVerbose = true;
        } else if (a == "--timeout") {
            if (!value(a, v))
                return 0;
            options.nTimeoutS = ParseCount(v, CTL_MAX_SECONDS);
            if (!options.nTimeoutS) {
                error = "--timeout needs a whole number of seconds (1.." + std::to_string(CTL_MAX_SECONDS) + ")";
                return 0;
            }
        } else if (!a.empty() && a[0] == '-') {
            error = "unknown option " + a;
            return 0;
        } else {
            break;
        }
    }
    if (links > 1) {
        error = "give one link only: --tcp, --serial or --usb";
        return 0;
    }
    if (i >= args.size()) {
        error = "no command given (status, switch, monitor or list-ports)";
        return 0;
    }

    const std::string& cmd = args[i++];
    const size_t rest = args.size() - i;
    if (cmd == "status" && rest == 0) {
        options.command = CtlCommand::Status;
    } else if (cmd == "list-ports" && rest == 0) {
        options.command = CtlCommand::ListPorts;
    } else if (cmd == "switch") {
        if (rest != 1 || (args[i] != "a" && args[i] != "b" && args[i] != "A" && args[i] != "B")) {
            error = "switch needs one argument: a (A->C) or b (B->C)";
            return 0;
        }
        options.nSwitchTo = (args[i] == "b" || args[i] == "B") ? 1 : 0;
        options.command = CtlCommand::Switch;
    } else if (cmd == "monitor") {
        if (rest == 2 && args[i] == "--seconds") {
            options.nMonitorS = ParseCount(args[i + 1], CTL_MAX_SECONDS);
            if (!options.nMonitorS) {
                error = "monitor --seconds needs a whole number of seconds (1.." +
                        std::to_string(CTL_MAX_SECONDS) + ")";
                return 0;
            }
        } else if (rest != 0) {
            error = "monitor takes only --seconds N";
            return 0;
        }
        options.command = CtlCommand::Monitor;
    } else if (cmd == "status" || cmd == "list-ports") {
        error = cmd + " takes no arguments";
        return 0;
    } else {
        error = "unknown command \"" + cmd + "\" (status, switch, monitor or list-ports)";
        return 0;
    }
    return 1;
}

const char* CtlUsageText() {
    return R"(Usage: mq5830ctl [--tcp HOST[:PORT] | --serial PORT | --usb] [--json] [-v]
                 [--timeout SECONDS] COMMAND

Controls an MQ5830 signal switcher (inputs A and B, output C) from the command line,
with the protocol and the links of the MQ5830 control panel.

Links (one; --usb when none is given):
  --tcp HOST[:PORT]   the switcher's WIFI module over TCP. HOST is a dotted IPv4
                      address (10.10.100.254 is the module's default); host names are
                      refused. PORT defaults to 8899.
  --serial PORT       a serial port at 9600 baud, 8N1: a bare name (ttyUSB0, ttyS0,
                      pts/3), opened as /dev/PORT, or a full path.
  --usb               the USB HID device 0483:5750.

Options:
  --json              print results as JSON (one object; monitor: one per frame)
  -v, --verbose       on a failure, also print the system's reason ("reason: ...")
  --timeout SECONDS   how long to wait for the device at each step (default 20)
  -h, --help          this text
  --version           the program's version

Commands:
  status              connect, check the version, wait for the first state report and
                      print the routing (A->C or B->C), the unit role (host) and the
                      device's version tag (KQ-DV1.00, ...)
  switch a|b          connect as for status, set the routing to A->C (a) or B->C (b)
                      and wait for the device's acknowledgement; a device that already
                      has that routing is left as it is
  monitor [--seconds N]
                      connect as for status and print every frame both ways for N
                      seconds (default 10): direction, command, link, sequence,
                      address, echo, block, sub-code, length, data and the checksum
                      verdict
  list-ports          the serial ports (label, USB flag, path, description, access)
                      and the USB HID devices 0483:5750

Output (status, switch):
  routing: A->C | B->C
  role: host
  version: KQ-DV1.00
  switch adds "previous: ..." and "acknowledged: yes" (or "changed: no").

Exit status:
  0  success
  1  other failure
  2  bad command line
  3  the link cannot be opened ("Unable to Open COM-Port", "Unable to Open USB",
     "Unable to Open WIFI"); when the switcher or a port is there but this user may
     not open it, what to do follows the text
  4  the device's version is refused (the panel's version message)
  5  the device reports no version tag
  6  the unit is a slave ("PC cannot be connected to the slave!")
  7  the link was lost
  8  no answer (or no acknowledgement) within the time-out

Access without root: USB needs the udev rule 70-mq5830.rules, serial ports need
membership of the group dialout (see SERIAL-ACCESS.md and mq5830ctl(1)).

Examples:
  mq5830ctl --tcp 10.10.100.254 status
  mq5830ctl --tcp 127.0.0.1:5000 switch b
  mq5830ctl --serial ttyUSB0 --json status
  mq5830ctl --usb monitor --seconds 5
  mq5830ctl list-ports
)";
}

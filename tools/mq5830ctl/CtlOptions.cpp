#include "CtlOptions.h"

#include <CLI/CLI.hpp>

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

int ParseSeconds(const std::string& name, const std::string& text, int& seconds, std::string& error) {
    seconds = ParseCount(text, CTL_MAX_SECONDS);
    if (!seconds)
        error = name + " needs a whole number of seconds (1.." + std::to_string(CTL_MAX_SECONDS) + ")";
    return seconds != 0;
}

// The command and its arguments, the words left when the options are taken out.
int ParseCommand(const std::vector<std::string>& words, bool bSeconds, CtlOptions& options,
                 std::string& error) {
    if (words.empty()) {
        error = "no command given (status, switch, monitor or list-ports)";
        return 0;
    }
    const std::string& cmd = words[0];
    const size_t rest = words.size() - 1;
    if (cmd == "status" && rest == 0) {
        options.command = CtlCommand::Status;
    } else if (cmd == "list-ports" && rest == 0) {
        options.command = CtlCommand::ListPorts;
    } else if (cmd == "switch") {
        const std::string to = rest == 1 ? words[1] : "";
        if (to != "a" && to != "b" && to != "A" && to != "B") {
            error = "switch needs one argument: a (A->C) or b (B->C)";
            return 0;
        }
        options.nSwitchTo = (to == "b" || to == "B") ? 1 : 0;
        options.command = CtlCommand::Switch;
    } else if (cmd == "monitor" && rest == 0) {
        options.command = CtlCommand::Monitor;
    } else if (cmd == "status" || cmd == "list-ports" || cmd == "monitor") {
        error = cmd + " takes no arguments" + (cmd == "monitor" ? " (only the option --seconds N)" : "");
        return 0;
    } else {
        error = "unknown command \"" + cmd + "\" (status, switch, monitor or list-ports)";
        return 0;
    }
    if (bSeconds && options.command != CtlCommand::Monitor) {
        error = "--seconds belongs to monitor";
        return 0;
    }
    return 1;
}

// CLI11's own texts name its internals ("ExtrasError"); the operator gets ours.
std::string ParseErrorText(const CLI::ParseError& e) {
    const std::string what = e.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
        const size_t colon = what.find(": ");
        return "unknown option " + (colon == std::string::npos ? what : what.substr(colon + 2));
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
        const size_t colon = what.find(':');
        const std::string name = what.substr(0, colon);
        return what.find("At Most") != std::string::npos ? name + " is given more than once"
                                                        : name + " needs a value";
    }
    return what;
}

}  // namespace

int ParseCtlOptions(const std::vector<std::string>& args, CtlOptions& options, std::string& error) {
    CLI::App app{"", "mq5830ctl"};
    // The help text is ours (CtlUsageText), with the exit statuses and the examples.
    app.set_help_flag();
    bool bHelp = false, bVersion = false;
    std::string timeout, seconds;
    std::vector<std::string> words;
    app.add_flag("-h,--help", bHelp);
    app.add_flag("--version", bVersion);
    // One option per link kind, named by its word: a value where its target is text.
    const std::vector<LinkKindRow>& kinds = LinkKindTable();
    std::vector<std::string> linkTexts(kinds.size());
    std::vector<int> linkFlags(kinds.size(), 0);
    std::vector<CLI::Option*> linkOptions;
    for (size_t i = 0; i < kinds.size(); ++i) {
        const std::string name = std::string("--") + kinds[i].szWord;
        linkOptions.push_back(kinds[i].bTakesText ? app.add_option(name, linkTexts[i])
                                                  : app.add_flag(name, linkFlags[i]));
    }
    app.add_flag("--json", options.bJson);
    app.add_flag("-v,--verbose", options.bVerbose);
    auto* pTimeout = app.add_option("--timeout", timeout);
    auto* pSeconds = app.add_option("--seconds", seconds);
    app.add_option("command", words);

    // CLI11 wants the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        error = ParseErrorText(e);
        return 0;
    }
    if (bHelp) {
        options.command = CtlCommand::Help;
        return 1;
    }
    if (bVersion) {
        options.command = CtlCommand::Version;
        return 1;
    }

    const LinkKindRow* chosen = nullptr;
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (!linkOptions[i]->count()) continue;
        if (chosen) {
            error = "give one link only: " + LinkKindWords("--");
            return 0;
        }
        chosen = &kinds[i];
        options.link = chosen->eKind;
        // The session reads the target as the kind reads it (CCtlSession::Open); what the
        // tool resolves or checks before (ResolveTcpHost, CheckSerialPath) it keeps apart.
        const std::string& text = linkTexts[i];
        if (chosen->eKind == LinkKind::Tcp) {
            if (!SplitHostPort(text, options.strHostName, options.nTcpPort, error))
                return 0;
            options.strHost = options.strHostName;
        } else if (chosen->eKind == LinkKind::Serial) {
            if (text.empty()) {
                error = "--serial needs a port name (ttyUSB0, pts/3) or a path";
                return 0;
            }
            options.strSerialPort = text;
        }
    }
    if (pTimeout->count() && !ParseSeconds("--timeout", timeout, options.nTimeoutS, error))
        return 0;
    if (pSeconds->count() && !ParseSeconds("--seconds", seconds, options.nMonitorS, error))
        return 0;
    return ParseCommand(words, pSeconds->count() != 0, options, error);
}

const char* CtlUsageText() {
    return R"(Usage: mq5830ctl [--tcp HOST[:PORT] | --serial PORT | --usb] [--json] [-v]
                 [--timeout SECONDS] COMMAND [ARGUMENT]

Controls an MQ5830 signal switcher (inputs A and B, output C) from the command line,
with the protocol and the links of the MQ5830 control panel. Options may stand before
or after the command, as "--option value" or "--option=value"; "--" ends the options.

Links (one; --usb when none is given):
  --tcp HOST[:PORT]   the switcher's WIFI module over TCP. HOST is a name (looked up
                      with the system's resolver), an IPv4 address (10.10.100.254 is
                      the module's default) or an IPv6 address in brackets ([::1]:8899;
                      the network link connects over IPv4 only for now, so an IPv6
                      address is refused with exit status 3). PORT defaults to 8899.
  --serial PORT       a serial port at 9600 baud, 8N1: a bare name (ttyUSB0, ttyS0,
                      pts/3), opened as /dev/PORT, or a full path.
  --usb               the USB HID device 0483:5750.

Options:
  --json              print results as JSON (one object; monitor: one per line), as
                      documented in /usr/share/doc/mq5830/json.md
  -v, --verbose       on a failure, also print the system's reason ("reason: ...")
  --timeout SECONDS   how long to wait for the device at each step (default 20)
  --seconds N         monitor: stop after N seconds (default: run until SIGINT or
                      SIGTERM, then exit 0)
  -h, --help          this text
  --version           the program's version

Commands:
  status              connect, check the version, wait for the first state report and
                      print the routing (A->C or B->C), the unit role (host), the
                      device's version tag (KQ-DV1.00, ...) and the link
  switch a|b          connect as for status, set the routing to A->C (a) or B->C (b)
                      and wait for the device's acknowledgement; a device that already
                      has that routing is left as it is
  monitor             connect as for status and print every frame both ways
                      (direction, command, link, sequence, address, echo, block,
                      sub-code, length, data and the checksum verdict), and the events
                      they mean: the version, and each change of routing and role
  list-ports          the serial ports (label, USB flag, path, description, access)
                      and the USB HID devices 0483:5750

Output (status, switch):
  routing: A->C | B->C
  role: host
  version: KQ-DV1.00
  link: tcp | serial | usb
  switch adds "previous: A->C" and "result: switched" (the device acknowledged the
  new routing) or "result: unchanged" (it had that routing already; nothing written).
  Bytes from the device that are not printable ASCII show as \xHH (a backslash as
  \\); in JSON, bytes that are not UTF-8 show as \u00HH.

Exit status:
  0  success
  1  other failure
  2  bad command line
  3  the link cannot be opened ("Unable to Open COM-Port", "Unable to Open USB",
     "Unable to Open WIFI"), a --tcp host that does not resolve, or a --serial path
     that is not a serial port; when the switcher or a port is there but this user
     may not open it, what to do follows the text
  4  the device's version is refused (the panel's version message)
  5  the device reports no version tag
  6  the unit is a slave ("PC cannot be connected to the slave!")
  7  the link broke (connection closed or reset, port gone)
  8  no answer (or no acknowledgement) from the device, whether the time-out ran
     out or the link gave up waiting first

Access without root: USB needs the udev rule 70-mq5830.rules (the package installs
it), serial ports need membership of the group dialout (see SERIAL-ACCESS.md and
mq5830ctl(1)).

Examples:
  mq5830ctl --tcp 10.10.100.254 status
  mq5830ctl --tcp=127.0.0.1:5000 switch b
  mq5830ctl status --serial ttyUSB0 --json
  mq5830ctl --usb monitor --seconds 5
  mq5830ctl list-ports
)";
}

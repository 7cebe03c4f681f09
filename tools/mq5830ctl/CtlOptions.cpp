/*
 * Turns the command line into a CtlOptions and builds the usage text. ParseCtlOptions first
 * rewrites --usb=DEVICE, lets CLI11 sort the words into strings and flags, then checks the link,
 * the numbers and last the command. The first fault ends it with 0 and a text in error, and
 * options may then be partly filled. The link options and their help both come from LinkKindTable,
 * while the other options stand once in the parser and once in the usage text, so a change to one
 * needs the other.
 */
#include "CtlOptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "links/LinkKinds.h"
#include "platform/Socket.h"
#include "protocol/DeviceProfile.h"

namespace {

// One day, 86,400 seconds; as 86,400,000 milliseconds it still fits an int.
constexpr int CTL_MAX_SECONDS = 24 * 3600;
// The largest number of nine digits, which matches the length limit in ParseCount.
constexpr int CTL_MAX_COUNT = 999999999;

// Whole decimal number within 1..max; 0 for anything else.
int ParseCount(const std::string& text, int max) {
    // Signs, blanks and decimals are refused because only digits pass. Nine digits cannot overflow
    // a 32-bit long, so strtol needs no range check. "0" gives 0, the same as a bad text, which is
    // why the range starts at 1.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return value >= 1 && value <= max ? static_cast<int>(value) : 0;
}

// A number of seconds, whole or with up to three decimals ("20", "2.5", "0.25"), read
// without the locale (a script's "2.5" is the same everywhere), into milliseconds within
// 1 ms..max.
int ParseMilliseconds(const std::string& text, int& milliseconds) {
    // Without a dot, find gives npos and substr takes the whole text. "1.2.3" is split at the
    // first dot, and its fraction "2.3" then fails the digit check.
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    const auto digits = [](const std::string& t) {
        return t.find_first_not_of("0123456789") == std::string::npos;
    };
    // Both sides of a dot need digits, so ".5" and "5." are refused. Six whole digits keep the
    // product below within a 32-bit long: 999999 * 1000 is 999,999,000.
    if (whole.empty() || whole.size() > 6 || !digits(whole) || !digits(fraction) || fraction.size() > 3 ||
        (dot != std::string::npos && fraction.empty()))
        return 0;
    long value = std::strtol(whole.c_str(), nullptr, 10) * 1000;
    // The scale is the worth of the next decimal in milliseconds. "2.5" gives 2000 + 5 * 100 =
    // 2500, and "0.25" gives 2 * 100 + 5 * 10 = 250. With three decimals at most it goes 100, 10,
    // 1 and does not reach 0 while in use.
    long scale = 100;
    for (const char ch : fraction) {
        value += (ch - '0') * scale;
        scale /= 10;
    }
    // "0.000" passes the digit checks and is refused here, as is "86400.001"; "86400" is the
    // longest time accepted. The caller's value is written only after this check, so a bad text
    // leaves it as it was.
    if (value < 1 || value > static_cast<long>(CTL_MAX_SECONDS) * 1000)
        return 0;
    milliseconds = static_cast<int>(value);
    return 1;
}

// The option's name is passed in so that --timeout and --seconds share one rule and one message.
int ParseSeconds(const std::string& name, const std::string& text, int& milliseconds, std::string& error) {
    if (ParseMilliseconds(text, milliseconds))
        return 1;
    error = name + " needs a number of seconds, whole or with up to three decimals (0.001.." +
            std::to_string(CTL_MAX_SECONDS) + ")";
    return 0;
}

// --usb=DEVICE is taken out before the parser sees it: --usb alone stays a flag, so
// "--usb status" is never read as a device named "status". The words after "--" are
// the command's.
int TakeUsbChoice(std::vector<std::string>& args, CtlOptions& options, std::string& error) {
    const std::string prefix = "--usb=";
    for (std::string& arg : args) {
        if (arg == "--")
            break;
        // A bare "--usb" is shorter than the prefix, so it compares unequal and stays as it is.
        if (arg.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string device = arg.substr(prefix.size());
        if (device.empty()) {
            error = "--usb= needs a switcher: its device path (/dev/hidraw2) or its serial number";
            return 0;
        }
        // Catches a second --usb=DEVICE. A DEVICE together with a bare --usb passes here and is
        // caught by the count of each link option in ParseCtlOptions.
        if (!options.strUsbPath.empty() || !options.strUsbSerialNumber.empty()) {
            error = "--usb is given more than once";
            return 0;
        }
        // A path has a separator in it; anything else is the serial number the device reports.
        if (device.find_first_of("/\\") != std::string::npos)
            options.strUsbPath = device;
        else
            options.strUsbSerialNumber = device;
        // The bare flag stays in place of the word, so that the parser still counts --usb as the
        // chosen link.
        arg = "--usb";
    }
    return 1;
}

// The command and its arguments, the words left when the options are taken out.
int ParseCommand(const std::vector<std::string>& words, const char* monitorOption, CtlOptions& options,
                 std::string& error) {
    // Options are already gone from words, so the first word is the command wherever it stood on
    // the line.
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
        // Left empty when the number of arguments is wrong, so "switch", "switch a b" and "switch
        // c" all end in the same message.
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
        error = cmd + " takes no arguments" +
                (cmd == "monitor" ? " (only the options --seconds, --count and --events-only)" : "");
        return 0;
    } else {
        error = "unknown command \"" + cmd + "\" (status, switch, monitor or list-ports)";
        return 0;
    }
    // Checked after the command itself, so a mistyped command is reported before an option that
    // does not suit it.
    if (monitorOption != nullptr && options.command != CtlCommand::Monitor) {
        error = std::string(monitorOption) + " belongs to monitor";
        return 0;
    }
    return 1;
}

// CLI11's own texts name its internals ("ExtrasError"); the operator gets ours.
std::string ParseErrorText(const CLI::ParseError& e) {
    // The exception's type selects the message and its text supplies the name. For an unexpected
    // word, the part after ": " is kept: "...not expected: --foo" becomes "unknown option --foo".
    // A text without the separator is shown whole.
    const std::string what = e.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
        const size_t colon = what.find(": ");
        return "unknown option " + (colon == std::string::npos ? what : what.substr(colon + 2));
    }
    // The option's name stands before the colon. "At Most" in the text marks a repeated option;
    // any other mismatch is taken as a missing value. Both depend on CLI11's wording, so check
    // them when the library changes.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
        const size_t colon = what.find(':');
        const std::string name = what.substr(0, colon);
        return what.find("At Most") != std::string::npos ? name + " is given more than once"
                                                        : name + " needs a value";
    }
    return what;
}

}  // namespace

int ParseCtlOptions(const std::vector<std::string>& givenArgs, CtlOptions& options, std::string& error) {
    // A copy, because TakeUsbChoice rewrites words in place and the caller's list is const.
    std::vector<std::string> args = givenArgs;
    if (!TakeUsbChoice(args, options, error))
        return 0;
    CLI::App app{"", "mq5830ctl"};
    // The help text is ours (CtlUsageText), with the exit statuses and the examples.
    app.set_help_flag();
    bool bHelp = false, bVersion = false;
    // The numbers are taken as text, so that ParseSeconds and ParseCount decide what is valid and
    // not the library's own conversion.
    std::string timeout, seconds, count;
    std::vector<std::string> words;
    // These names can be registered only because the library's own help flag was removed just
    // before; it would clash with them.
    app.add_flag("-h,--help", bHelp);
    app.add_flag("-V,--version", bVersion);
    // One option per link kind, named by its word: a value where its target is text.
    const std::vector<LinkKindRow>& kinds = LinkKindTable();
    // Sized in full before the loop: the parser keeps a reference to each element, and a vector
    // that grew would leave those references dangling. linkOptions may grow, as it holds only
    // pointers to options that app owns.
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
    app.add_flag("-q,--quiet", options.bQuiet);
    auto* pTimeout = app.add_option("--timeout", timeout);
    auto* pSeconds = app.add_option("--seconds", seconds);
    auto* pCount = app.add_option("--count", count);
    auto* pEventsOnly = app.add_flag("--events-only", options.bEventsOnly);
    // A positional list that gathers the words that are not options, so that options may stand
    // before or after the command.
    app.add_option("command", words);

    // CLI11 wants the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        error = ParseErrorText(e);
        return 0;
    }
    // Tested before the link and the command, so "--help" works alone. Parsing has already
    // succeeded by then: an unknown option next to --help is still an error. With both flags, help
    // wins.
    if (bHelp) {
        options.command = CtlCommand::Help;
        return 1;
    }
    if (bVersion) {
        options.command = CtlCommand::Version;
        return 1;
    }

    // Stays null when no link option is given, and options.link then keeps the value it came with.
    const LinkKindRow* chosen = nullptr;
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (!linkOptions[i]->count()) continue;
        // Two different kinds end here. The same kind given twice is still one row and is left to
        // the count check after this loop.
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
            // Both start as the name typed; strHostName keeps it for later texts when strHost is
            // resolved.
            options.strHost = options.strHostName;
        } else if (chosen->eKind == LinkKind::Serial) {
            if (text.empty()) {
                error = "--serial needs a port name (ttyUSB0, pts/3) or a path";
                return 0;
            }
            options.strSerialPort = text;
        }
    }
    // Needed for flags, which the parser lets repeat: "--usb --usb" arrives here with a count of
    // 2.
    for (size_t i = 0; i < kinds.size(); ++i)
        if (linkOptions[i]->count() > 1) {
            error = std::string("--") + kinds[i].szWord + " is given more than once";
            return 0;
        }
    // count() tells an option that was not given, which leaves the default alone, from one given
    // with an empty value, which ParseSeconds refuses.
    if (pTimeout->count() && !ParseSeconds("--timeout", timeout, options.nTimeoutMs, error))
        return 0;
    if (pSeconds->count() && !ParseSeconds("--seconds", seconds, options.nMonitorMs, error))
        return 0;
    if (pCount->count()) {
        options.nMonitorCount = ParseCount(count, CTL_MAX_COUNT);
        if (!options.nMonitorCount) {
            error = "--count needs a whole number of events (1.." + std::to_string(CTL_MAX_COUNT) + ")";
            return 0;
        }
    }
    // Only the first one given is named, in this order: "status --count 3 --events-only" complains
    // of --count. Null means that no option tied to monitor was used.
    const char* monitorOption = pSeconds->count()       ? "--seconds"
                                : pCount->count()       ? "--count"
                                : pEventsOnly->count()  ? "--events-only"
                                                        : nullptr;
    return ParseCommand(words, monitorOption, options, error);
}

// The reverse of ParseMilliseconds for values from 0 up: 20000 gives "20", 2500 gives "2.5" and 1
// gives "0.001".
std::string SecondsText(int milliseconds) {
    std::string text = std::to_string(milliseconds / 1000);
    // Zeros are trimmed only when there is a fraction, or "20" would become "2". As rest is not 0,
    // one of its digits stops the trimming before the dot.
    if (const int rest = milliseconds % 1000) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03d", rest);
        text += fraction;
        while (text.back() == '0')
            text.pop_back();
    }
    return text;
}

namespace {

// Pads with zeros to four digits, the usual form of a USB id: 0x483 becomes "0483".
std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// What the tool says of a link kind after its option: the kind's own help line, and for the
// kinds the tool knows more of, how it reads their targets. The device's values come from
// its profile.
std::string LinkUsage(const LinkKindRow& row) {
    const std::string usb = Hex4(DEVICE_USB_VENDOR_ID) + ":" + Hex4(DEVICE_USB_PRODUCT_ID);
    const std::string port = std::to_string(DEVICE_NET_PORT);
    // There is no default case: a kind without a text of its own leaves the switch and gets the
    // general line below, so a new row in the table shows up in the help at once.
    switch (row.eKind) {
    case LinkKind::Tcp:
        return "  --tcp HOST[:PORT]   the switcher's WIFI module over TCP. HOST is a name (looked up\n"
               "                      with the system's resolver), an IPv4 address (" +
               std::string(DEVICE_NET_ADDRESS) + " is\n"
               "                      the module's default) or an IPv6 address in brackets ([::1]:" + port + ";\n"
               "                      the network link connects over IPv4 only for now, so an IPv6\n"
               "                      address is refused with exit status 3). PORT defaults to " + port + ".\n";
    case LinkKind::Serial:
        return "  --serial PORT       a serial port at " + std::to_string(DEVICE_SERIAL_BAUD) + " baud, " +
               std::to_string(DEVICE_SERIAL_DATA_BITS) + DEVICE_SERIAL_PARITY + std::to_string(DEVICE_SERIAL_STOP_BITS) +
               ": a bare name (ttyUSB0, ttyS0,\n"
               "                      pts/3), opened as /dev/PORT, or a full path.\n";
    case LinkKind::Usb:
        return "  --usb[=DEVICE]      the USB HID device " + usb + "; with several plugged in, DEVICE\n"
               "                      chooses one: its device path (/dev/hidraw2, as list-ports\n"
               "                      shows it) or the serial number it reports. Without DEVICE, the\n"
               "                      first one found.\n";
    }
    std::string line = std::string("  --") + row.szWord + (row.bTakesText ? " TARGET" : "");
    // Column 22 is where the descriptions of the hand-written entries start. resize also cuts a
    // longer text, so with " TARGET" a word may have ten letters and still keep a blank after it.
    line.resize(22, ' ');
    return line + row.szHelp + "\n";
}

}  // namespace

const char* CtlUsageText() {
    // Built once, on the first call. Being static, the string outlives the call, and the pointer
    // returned stays valid until the program ends.
    static const std::string text = [] {
        std::string links;
        std::string words;
        for (const LinkKindRow& row : LinkKindTable()) {
            links += LinkUsage(row);
            // Joins the options with " | ", without one in front of the first.
            words += std::string(words.empty() ? "" : " | ") + "--" + row.szWord;
        }
        const std::string usb = Hex4(DEVICE_USB_VENDOR_ID) + ":" + Hex4(DEVICE_USB_PRODUCT_ID);
        std::string rest = R"(Options:
  --json              print results as JSON (one object; monitor: one per line), as
                      documented in /usr/share/doc/mq5830/json.md
  -v, --verbose       on a failure, also print the system's reason ("reason: ...")
  -q, --quiet         print no failure texts on standard error; the exit status (and
                      with --json the error object) still tells what happened. A bad
                      command line is reported all the same.
  --timeout SECONDS   how long to wait for the device at each step (default 20;
                      fractions too: 0.5)
  --seconds SECONDS   monitor: stop after that long (2.5 too; default: run until
                      SIGINT or SIGTERM, then exit 0)
  --count N           monitor: stop after N events (version, role, routing; exit 0);
                      with --seconds, whichever comes first, and exit 8 when the
                      time ran out before N events
  --events-only       monitor: print the events only, not the frames
  -h, --help          this text
  -V, --version       the program's version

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
                      and the USB HID devices @USB@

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
     out or the link gave up waiting first (over TCP, a device that says nothing
     may be one whose only link another client holds); monitor --count: fewer
     than N events before --seconds ran out
  A failed write of the output (a full disk, a closed pipe) ends the tool with
  status 1 and a message on standard error; it ends monitor at once.

Access without root: USB needs the udev rule 70-mq5830.rules (the package installs
it), serial ports need membership of the group dialout (see SERIAL-ACCESS.md and
mq5830ctl(1)).

Examples:
  mq5830ctl --tcp 10.10.100.254 status
  mq5830ctl --tcp=127.0.0.1:5000 switch b
  mq5830ctl status --serial ttyUSB0 --json
  mq5830ctl --usb monitor --seconds 5
  mq5830ctl --usb=/dev/hidraw2 --json monitor --events-only --count 3
  mq5830ctl --tcp 127.0.0.1:5000 --timeout 0.5 --quiet status
  mq5830ctl list-ports
)";
        // The port listing names the device's USB ids.
        for (size_t at; (at = rest.find("@USB@")) != std::string::npos;) rest.replace(at, 5, usb);
        // This literal stops in the middle of a line, so that the link words from the table finish
        // it before the entries for each link follow.
        return std::string(R"(Usage: mq5830ctl [--tcp HOST[:PORT] | --serial PORT | --usb[=DEVICE]] [--json]
                 [-v] [-q] [--timeout SECONDS] COMMAND [ARGUMENT]

Controls an MQ5830 signal switcher (inputs A and B, output C) from the command line,
with the protocol and the links of the MQ5830 control panel. Options may stand before
or after the command, as "--option value" or "--option=value"; "--" ends the options.

Links (one: )") + words +
               "; --usb when none is given):\n" + links + "\n" + rest;
    }();
    return text.c_str();
}

/*
 * Turns an operator's choice of link into the parts a connection needs. The kinds meet in one
 * table, and the lookups scan it from the front and hand out references or pointers to its rows,
 * which stay valid because the table is built once and is constant. A row's target reader fills a
 * LinkTarget from text and answers 1, or 0 with an error text. The network reader first passes its
 * text through SplitHostPort, which separates host and port and refuses malformed addresses and
 * port numbers.
 */
#include "links/LinkKinds.h"

#include "links/NetPort.h"
#include "links/SerialPort.h"
#include "links/UsbPort.h"
#include "platform/LinkTiming.h"
#include "platform/SerialDevice.h"
#include "platform/Socket.h"
#include "protocol/DeviceProfile.h"

namespace {

constexpr int PORT_NUMBER_MAX = 65535;

// Instantiated per port class, so that a row can hold a plain function pointer; the caller owns
// the port it returns.
template <class Port>
std::unique_ptr<CLinkPort> Make(CCommand& command) {
    return std::make_unique<Port>(command);
}

// A bare name ("ttyUSB0", "pts/3", "COM3") or a whole path.
int ReadSerialTarget(const std::string& text, LinkTarget& target, std::string& error) {
    if (text.empty()) {
        error = "a serial port needs a name (ttyUSB0, pts/3) or a path";
        return 0;
    }
    target.strSerialPath = SerialPortPath(text);
    return 1;
}

// The device path of one switcher when several are plugged in; empty: the first found.
int ReadUsbTarget(const std::string& text, LinkTarget& target, std::string&) {
    target.strUsbPath = text;
    return 1;
}

// HOST[:PORT]: an IPv4 address is connected to as it is, a name is looked up at each open.
int ReadTcpTarget(const std::string& text, LinkTarget& target, std::string& error) {
    std::string host;
    // Stands when the text names no port, because SplitHostPort then leaves it alone.
    int port = DEVICE_NET_PORT;
    if (!SplitHostPort(text, host, port, error)) return 0;
    uint32_t address = 0;
    // One of the two fields is written and the other left as it was, so the target should arrive
    // with both empty: a leftover strHostName would be looked up and replace the address.
    if (SocketParseIpv4(host, &address))
        target.strIpAddress = host;
    else
        target.strHostName = host;
    target.nNetPort = port;
    return 1;
}

// Whole decimal number within 1..max; 0 for anything else.
int ParsePortNumber(const std::string& text) {
    // Nine digits at most keep std::stol within a 32-bit long: 999999999 still converts and then
    // fails the range check. A sign, space or letter fails the digit test, so "+80" gives 0, while
    // "0080" gives 80.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
    const long value = std::stol(text);
    return value >= 1 && value <= PORT_NUMBER_MAX ? static_cast<int>(value) : 0;
}

int SerialAnswerWait(const LinkTiming& t) { return t.nSerialWait; }
int UsbAnswerWait(const LinkTiming& t) { return t.nUsbWait; }
int NetAnswerWait(const LinkTiming& t) { return t.nNetRecvTimeout; }

}  // namespace

const std::vector<LinkKindRow>& LinkKindTable() {
    static const std::vector<LinkKindRow> table = {
        {LinkKind::Serial, "serial", LINK_COM, Make<CSerialPort>, true, ReadSerialTarget, SerialAnswerWait,
         "a serial port: a bare name (ttyUSB0, ttyS0, pts/3), opened as /dev/PORT, or a full path"},
        {LinkKind::Usb, "usb", LINK_USB, Make<CUsbPort>, false, ReadUsbTarget, UsbAnswerWait,
         "the USB HID device of the switcher"},
        {LinkKind::Tcp, "tcp", LINK_WIFI, Make<CNetPort>, true, ReadTcpTarget, NetAnswerWait,
         "the switcher's WIFI module over TCP: HOST[:PORT], a name, an IPv4 address or [IPv6]"},
    };
    return table;
}

const LinkKindRow& RowOf(LinkKind kind) {
    for (const LinkKindRow& row : LinkKindTable())
        if (row.eKind == kind) return row;
    return LinkKindTable().front();  // every kind has its row
}

const LinkKindRow* FindLinkKind(const std::string& word) {
    for (const LinkKindRow& row : LinkKindTable())
        if (word == row.szWord) return &row;
    return nullptr;
}

const LinkKindRow* LinkKindOfType(int linkType) {
    for (const LinkKindRow& row : LinkKindTable())
        if (row.nLinkType == linkType) return &row;
    return nullptr;
}

const char* LinkKindWord(LinkKind kind) { return RowOf(kind).szWord; }

std::string LinkKindWords(const char* prefix) {
    const auto& table = LinkKindTable();
    std::string words;
    for (size_t i = 0; i < table.size(); ++i) {
        // With three rows and the prefix "--" the result is "--serial, --usb or --tcp".
        if (i > 0) words += i + 1 == table.size() ? " or " : ", ";
        words += std::string(prefix) + table[i].szWord;
    }
    return words;
}

// Brackets and the number of colons decide the shape; host and port are checked afterwards. After
// a 0 result both may already have been overwritten (a bad port number leaves 0 in `port`), so
// they must not be used.
int SplitHostPort(const std::string& text, std::string& host, int& port, std::string& error) {
    std::string portText;
    bool bPort = false;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        // Only the end of the text or a colon may follow the bracket: "[::1]:80" gives "::1" and
        // "80", while "[::1]80" is refused.
        if (close == std::string::npos || (close + 1 < text.size() && text[close + 1] != ':')) {
            error = "--tcp: \"" + text + "\" is not HOST[:PORT] or [IPV6][:PORT]";
            return 0;
        }
        host = text.substr(1, close - 1);
        bPort = close + 1 < text.size();
        if (bPort) portText = text.substr(close + 2);
    } else if (const size_t colon = text.find(':');
               colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
        // Exactly one colon: "panel:8080" splits into "panel" and "8080"; "panel:" leaves an empty
        // port text, which the number check refuses.
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        bPort = true;
    } else {
        host = text;  // no colon, or a bare IPv6 address, which cannot carry a port
    }
    if (host.empty()) {
        error = "--tcp needs a host: a name, an IPv4 address or [IPv6]";
        return 0;
    }
    // Digits and dots are an IPv4 address, whole: the resolver would read "10.10.100" as
    // 10.10.0.100 and connect to a device nobody named.
    uint32_t address = 0;
    if (host.find_first_not_of("0123456789.") == std::string::npos && !SocketParseIpv4(host, &address)) {
        error = "--tcp: \"" + host + "\" is not a dotted IPv4 address (for example 10.10.100.254)";
        return 0;
    }
    if (bPort) {
        port = ParsePortNumber(portText);
        if (!port) {
            error = "--tcp: \"" + portText + "\" is not a port number (1..65535)";
            return 0;
        }
    }
    return 1;
}

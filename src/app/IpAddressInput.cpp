#include "app/IpAddressInput.h"

#include <algorithm>
#include <cstdint>

#include "platform/Socket.h"
#include "protocol/DeviceProfile.h"

namespace {

std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// An IPv6 address alone: bracketed, or with more than one colon ("[::1]:8899" is a host
// and a port).
bool IsIpv6(const std::string& text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') return true;
    return text.front() != '[' && std::count(text.begin(), text.end(), ':') > 1;
}

// The typed text goes on a line of its own below a fixed first line, so the box never
// takes it for markup; a long text is cut.
std::string Shown(const std::string& text) {
    if (text.size() <= IP_INPUT_SHOWN_MAX) return "\"" + text + "\"";
    std::size_t cut = IP_INPUT_SHOWN_MAX;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
    return "\"" + text.substr(0, cut) + "...\"";
}

}  // namespace

IpAddressInput CheckIpAddressInput(const std::string& typed, int english) {
    IpAddressInput result;
    const std::string text = Trimmed(typed);
    uint32_t address = 0;
    if (SocketParseIpv4(text, &address)) {
        result.strAddress = text;
        return result;
    }
    const std::string defaultAddress = DEVICE_NET_ADDRESS;
    const std::string port = std::to_string(DEVICE_NET_PORT);
    if (text.empty()) {
        result.strProblem = english ? "Type the switcher's IP address first (" + defaultAddress + " unless it was changed)."
                                    : "请先输入切换器的IP地址（未修改时为 " + defaultAddress + "）。";
    } else if (IsIpv6(text)) {
        result.strProblem = english ? "The switcher's network module takes IPv4 addresses only:\n" + Shown(text) +
                                          " is an IPv6 address."
                                    : "切换器的网络模块只支持IPv4地址：\n" + Shown(text) + " 是IPv6地址。";
    } else if (text.find(':') != std::string::npos) {
        result.strProblem = english ? "Type the IP address alone, without a port: the switcher always answers on port " +
                                          port + ".\nTyped: " + Shown(text)
                                    : "请只输入IP地址，不要带端口：切换器的端口固定为 " + port + "。\n输入的是：" + Shown(text);
    } else {
        result.strProblem = english ? "This is not an IPv4 address such as " + defaultAddress + ":\n" + Shown(text)
                                    : "这不是IPv4地址（例如 " + defaultAddress + "）：\n" + Shown(text);
    }
    return result;
}

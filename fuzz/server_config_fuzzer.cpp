// libFuzzer target: the server's configuration loading on any text. Whatever the text, the
// loader returns either a whole configuration that keeps the server's rules (at least one
// switcher, valid and distinct ids, a link of a known kind and its target, ports in range)
// or an error with its reason, and never crashes on the TOML library's behalf.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "server/ServerConfig.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // No folder: a password or CA file the text names is taken as it is (most are absent).
    const ConfigResult result = ParseServerConfig(text, "fuzz.toml", "/nonexistent-mq5830-fuzz");
    if (!result.config) {
        Require(!result.error.strReason.empty());
        Require(result.error.nLine >= 0);
        return 0;
    }
    const ServerConfig& config = *result.config;
    Require(!config.switchers.empty());
    Require(config.broker.nPort >= 1 && config.broker.nPort <= 65535);
    Require(!config.broker.strHost.empty());
    std::set<std::string> ids;
    for (const SwitcherConfig& sw : config.switchers) {
        Require(IsValidSwitcherId(sw.strId));
        Require(ids.insert(sw.strId).second);
        Require(!sw.strName.empty());
        switch (sw.eLink) {
            case LinkKind::Serial: Require(!sw.target.strSerialPath.empty() && sw.nLinkType == LINK_COM); break;
            case LinkKind::Usb: Require(sw.nLinkType == LINK_USB); break;
            case LinkKind::Tcp:
                // A dotted address, or a host name to look up at each open: one of the two.
                Require(sw.nLinkType == LINK_WIFI);
                Require(sw.target.strIpAddress.empty() != sw.target.strHostName.empty());
                Require(sw.target.strHostName.empty() || IsValidHostName(sw.target.strHostName));
                Require(sw.target.nNetPort >= 1 && sw.target.nNetPort <= 65535);
                break;
        }
    }
    return 0;
}

// libFuzzer target: what the server takes from the broker and what it builds from a
// device's text. The input is a topic, a zero byte, and a payload. The server must name a
// switcher only by a well-formed set topic, take a routing only from "A" or "B" with white
// space around, and publish state and discovery that are valid UTF-8 whatever the device's
// version tag and the configured name hold. The same topic and payload are also taken as a
// bridge request (its name from the topic, its JSON from the payload) and as the retained
// devices list the server reads back at its start: the answer must be one JSON object
// whatever the request held, and only ids that can stand in a topic are taken from a list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "protocol/DeviceText.h"
#include "server/ServerConfig.h"
#include "server/ServerMessages.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

bool ValidUtf8(std::string_view text) {
    while (!text.empty()) {
        const size_t n = Utf8SequenceLength(text);
        if (n == 0) return false;
        text.remove_prefix(n);
    }
    return true;
}

// Parsed strictly (no replacement of bad UTF-8): what a client of the broker would read.
bool ValidJsonObject(const std::string& text) {
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    return !j.is_discarded() && j.is_object();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string_view topic = input.substr(0, split);
    const std::string_view payload = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    if (const auto id = IdOfSetTopic(topic)) {
        Require(IsValidSwitcherId(*id));
        Require(std::string(topic) == SwitcherTopic(*id, "routing/set"));
    }

    if (const auto routing = ParseRoutingPayload(payload)) {
        const size_t first = payload.find_first_not_of(" \t\r\n");
        const size_t last = payload.find_last_not_of(" \t\r\n");
        Require(first == last);
        const char c = payload[first];
        Require(*routing == ((c == 'B' || c == 'b') ? ROUTING_B : ROUTING_A));
        Require(c == 'A' || c == 'a' || c == 'B' || c == 'b');
    }

    SwitcherStateView view;
    view.strId = "fuzz";
    view.strName = std::string(topic);
    view.strVersion = std::string(payload);
    view.bKnown = !payload.empty();
    view.bOnline = view.bKnown;
    Require(ValidUtf8(StateJson(view)));
    Require(ValidUtf8(SelectDiscovery("homeassistant", view).strPayload));
    Require(ValidUtf8(ConnectivityDiscovery("homeassistant", view).strPayload));
    Require(ValidUtf8(ErrorJson(payload, "not connected")));

    if (const auto name = NameOfRequestTopic(topic)) {
        Require(IsValidSwitcherId(*name));
        Require(std::string(topic) == BridgeTopic("request/") + *name);
    }
    const BridgeRequest request = ParseBridgeRequest(payload);
    Require(request.bValid != !request.strError.empty());
    // The answers the server gives to a request: its error, an unknown id, a health check.
    const std::string unknown = "no switcher '" + request.strId + "' is served";
    Require(ValidJsonObject(ResponseJson(false, request.bValid ? unknown : request.strError, request.strTransaction)));
    Require(ValidJsonObject(ResponseJson(true, {}, request.strTransaction, "{\"healthy\":true}")));

    if (const auto ids = IdsOfDevicesJson(payload))
        for (const std::string& id : *ids) Require(IsValidSwitcherId(id));
    return 0;
}

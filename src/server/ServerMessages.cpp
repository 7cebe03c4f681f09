#include "server/ServerMessages.h"

#include <ctime>

#include "protocol/Command.h"
#include "protocol/DeviceText.h"

namespace {

constexpr std::string_view SPACE = " \t\r\n";

std::string Quote(std::string_view text) { return DeviceTextJson(text); }

std::string DeviceJson(const SwitcherStateView& view) {
    std::string json = "{\"identifiers\":[\"mq5830_" + view.strId + "\"],\"name\":" + Quote(view.strName) +
                       ",\"model\":\"MQ5830\"";
    if (!view.strVersion.empty()) json += ",\"sw_version\":" + Quote(view.strVersion);
    return json + "}";
}

}  // namespace

std::string SwitcherTopic(const std::string& id, const char* leaf) {
    return std::string(TOPIC_ROOT) + "/" + id + "/" + leaf;
}

std::string BridgeAvailabilityTopic() { return std::string(TOPIC_ROOT) + "/bridge/availability"; }

std::string SetSubscription() { return std::string(TOPIC_ROOT) + "/+/routing/set"; }

std::optional<std::string> IdOfSetTopic(std::string_view topic) {
    const std::string_view head = std::string_view(TOPIC_ROOT);
    constexpr std::string_view TAIL = "/routing/set";
    if (topic.size() <= head.size() + 1 + TAIL.size()) return std::nullopt;
    if (topic.substr(0, head.size()) != head || topic[head.size()] != '/') return std::nullopt;
    if (topic.substr(topic.size() - TAIL.size()) != TAIL) return std::nullopt;
    const std::string_view id = topic.substr(head.size() + 1, topic.size() - head.size() - 1 - TAIL.size());
    if (!IsValidSwitcherId(id)) return std::nullopt;
    return std::string(id);
}

std::optional<int> ParseRoutingPayload(std::string_view payload) {
    const size_t first = payload.find_first_not_of(SPACE);
    if (first == std::string_view::npos) return std::nullopt;
    const size_t last = payload.find_last_not_of(SPACE);
    const std::string_view word = payload.substr(first, last - first + 1);
    const int routing = RoutingOfWord(word);
    if (routing < 0) return std::nullopt;
    return routing;
}


std::string StateJson(const SwitcherStateView& view) {
    std::string json = "{\"id\":\"" + view.strId + "\",\"name\":" + Quote(view.strName);
    json += std::string(",\"routing\":") + (view.bKnown ? std::string("\"") + RoutingWord(view.nRouting) + "\"" : "null");
    json += std::string(",\"role\":") + (view.bKnown ? (view.nRole ? "\"host\"" : "\"slave\"") : "null");
    json += ",\"version\":" + (view.strVersion.empty() ? std::string("null") : Quote(view.strVersion));
    json += std::string(",\"link\":\"") + view.pszLink + "\"";
    json += std::string(",\"online\":") + (view.bOnline ? "true" : "false");
    json += ",\"last_change\":" + (view.strLastChange.empty() ? std::string("null") : "\"" + view.strLastChange + "\"");
    return json + "}";
}

std::string ErrorJson(std::string_view request, const std::string& reason) {
    return "{\"request\":" + Quote(request) + ",\"error\":" + Quote(reason) + "}";
}

DiscoveryMessage SelectDiscovery(const std::string& prefix, const SwitcherStateView& view) {
    DiscoveryMessage m;
    m.strTopic = prefix + "/select/mq5830_" + view.strId + "/routing/config";
    m.strPayload = "{\"name\":\"Routing\",\"unique_id\":\"mq5830_" + view.strId + "_routing\"" +
                   ",\"object_id\":\"mq5830_" + view.strId + "_routing\"" +
                   ",\"command_topic\":\"" + SwitcherTopic(view.strId, "routing/set") + "\"" +
                   ",\"state_topic\":\"" + SwitcherTopic(view.strId, "routing") + "\"" +
                   ",\"options\":[\"A\",\"B\"],\"icon\":\"mdi:video-input-component\"" +
                   ",\"availability\":[{\"topic\":\"" + BridgeAvailabilityTopic() + "\"},{\"topic\":\"" +
                   SwitcherTopic(view.strId, "availability") + "\"}],\"availability_mode\":\"all\"" +
                   ",\"device\":" + DeviceJson(view) + "}";
    return m;
}

DiscoveryMessage ConnectivityDiscovery(const std::string& prefix, const SwitcherStateView& view) {
    DiscoveryMessage m;
    m.strTopic = prefix + "/binary_sensor/mq5830_" + view.strId + "/connectivity/config";
    m.strPayload = "{\"name\":\"Link\",\"unique_id\":\"mq5830_" + view.strId + "_connectivity\"" +
                   ",\"object_id\":\"mq5830_" + view.strId + "_connectivity\"" +
                   ",\"state_topic\":\"" + SwitcherTopic(view.strId, "availability") + "\"" +
                   ",\"payload_on\":\"online\",\"payload_off\":\"offline\",\"device_class\":\"connectivity\"" +
                   ",\"entity_category\":\"diagnostic\"" +
                   ",\"availability_topic\":\"" + BridgeAvailabilityTopic() + "\"" +
                   ",\"device\":" + DeviceJson(view) + "}";
    return m;
}

std::string UtcNowText() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// What the server says on the broker: the topics of each switcher, the payloads it sends
// and the one it takes. Plain functions, so the tests and the fuzzer reach them directly.
//
//   mq5830/<id>/routing        retained  "A" or "B"
//   mq5830/<id>/state          retained  JSON: id, name, routing, role, version, link, online, last_change
//   mq5830/<id>/availability   retained  "online" / "offline"
//   mq5830/<id>/routing/set    taken     "A" or "B", any case, surrounding white space ignored
//   mq5830/<id>/error          not kept  JSON: the refused request and why
//   mq5830/bridge/availability retained  "online" / "offline" (the server's last will)
//   <discovery>/select/mq5830_<id>/routing/config             retained, Home Assistant
//   <discovery>/binary_sensor/mq5830_<id>/connectivity/config retained, Home Assistant
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/ServerConfig.h"

constexpr const char* TOPIC_ROOT = "mq5830";
constexpr const char* PAYLOAD_ONLINE = "online";
constexpr const char* PAYLOAD_OFFLINE = "offline";

std::string SwitcherTopic(const std::string& id, const char* leaf);  // "mq5830/<id>/<leaf>"
std::string BridgeAvailabilityTopic();
// What the server subscribes to: every switcher's routing/set.
std::string SetSubscription();
// The id of a "mq5830/<id>/routing/set" topic; nothing for any other topic.
std::optional<std::string> IdOfSetTopic(std::string_view topic);

// ROUTING_A or ROUTING_B for "A" / "B" in any case with white space around it (space, tab,
// CR, LF); nothing for any other payload.
std::optional<int> ParseRoutingPayload(std::string_view payload);
// RoutingWord (protocol/DeviceProfile.h): "A" or "B".

// What the state topic carries.
struct SwitcherStateView {
    std::string strId;
    std::string strName;
    const char* pszLink = "tcp";
    bool bOnline = false;
    bool bKnown = false;       // routing and role have been reported by the device
    int nRouting = 0;
    int nRole = 1;
    std::string strVersion;    // the tag's raw bytes; empty: not known yet
    std::string strLastChange; // ISO 8601 UTC; empty: none seen
};
std::string StateJson(const SwitcherStateView& view);
// The answer on the error topic to a set that was refused.
std::string ErrorJson(std::string_view request, const std::string& reason);

// Home Assistant discovery: the topic and the retained config of each entity.
struct DiscoveryMessage {
    std::string strTopic;
    std::string strPayload;
};
DiscoveryMessage SelectDiscovery(const std::string& prefix, const SwitcherStateView& view);
DiscoveryMessage ConnectivityDiscovery(const std::string& prefix, const SwitcherStateView& view);

// Now as "2026-12-15T18:23:34Z".
std::string UtcNowText();

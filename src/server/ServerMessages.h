// What the server says on the broker: the topics of each switcher, the payloads it sends
// and the ones it takes. Plain functions, so the tests and the fuzzer reach them directly.
// Every topic is under the base topic (`base_topic`, "mq5830" unless configured);
// docs/mqtt.md describes each one.
//
//   <base>/<id>/routing            retained  "A" or "B"
//   <base>/<id>/state              retained  JSON: id, name, routing, role, version, link, online, last_change, problem
//   <base>/<id>/availability       retained  "online" / "offline", once the first open has been tried
//   <base>/<id>/routing/set        taken     "A" or "B", any case, surrounding white space ignored
//   <base>/<id>/error              not kept  JSON: a set that was not carried out, and why
//   <base>/bridge/availability     retained  "online" / "offline" (the server's last will)
//   <base>/bridge/info             retained  JSON: version, log level, the configuration in force
//   <base>/bridge/devices          retained  JSON: every switcher served, with its link and whether online
//   <base>/bridge/request/<name>   taken     JSON requests: routing, health_check, reload
//   <base>/bridge/response/<name>  not kept  JSON: status, error, data, the request's transaction
//   <discovery>/select/mq5830_<id>/routing/config             retained, Home Assistant
//   <discovery>/binary_sensor/mq5830_<id>/connectivity/config retained, Home Assistant
//   <discovery>/status             taken     Home Assistant's birth message: discovery is sent again
#pragma once

#include "platform/UtcTime.h"  // UtcNowText, the state's last change

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/ServerConfig.h"

constexpr const char* TOPIC_ROOT = MQTT_DEFAULT_BASE_TOPIC;
constexpr const char* PAYLOAD_ONLINE = "online";
constexpr const char* PAYLOAD_OFFLINE = "offline";

std::string SwitcherTopic(const std::string& id, const char* leaf, const std::string& base = TOPIC_ROOT);
std::string BridgeTopic(const char* leaf, const std::string& base = TOPIC_ROOT);  // "<base>/bridge/<leaf>"
std::string BridgeAvailabilityTopic(const std::string& base = TOPIC_ROOT);
// What the server subscribes to: every switcher's routing/set.
std::string SetSubscription(const std::string& base = TOPIC_ROOT);
// The id of a "<base>/<id>/routing/set" topic; nothing for any other topic.
std::optional<std::string> IdOfSetTopic(std::string_view topic, const std::string& base = TOPIC_ROOT);
// Every request: "<base>/bridge/request/+".
std::string RequestSubscription(const std::string& base = TOPIC_ROOT);
// The name of a "<base>/bridge/request/<name>" topic; nothing for any other topic.
std::optional<std::string> NameOfRequestTopic(std::string_view topic, const std::string& base = TOPIC_ROOT);
// The discovery topics of one switcher, for clearing them.
std::vector<std::string> DiscoveryTopics(const std::string& prefix, const std::string& id);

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
    std::string strProblemCause;  // the last problem as one word ("open", "refused", ...); empty: none
    std::string strProblemText;   // and as the log said it
    std::string strBase = TOPIC_ROOT;
};
std::string StateJson(const SwitcherStateView& view);
// The answer on the error topic to a set that was not carried out.
std::string ErrorJson(std::string_view request, const std::string& reason);

// One entry of <base>/bridge/devices.
struct DeviceEntry {
    std::string strId;
    std::string strName;
    std::string strLink;    // "serial", "usb", "tcp"
    std::string strTarget;  // the port, the USB choice, host:port
    bool bOnline = false;
};
std::string DevicesJson(const std::vector<DeviceEntry>& devices);
// The ids of a devices list as the server published it; nothing when it is not one.
std::optional<std::vector<std::string>> IdsOfDevicesJson(std::string_view payload);
// <base>/bridge/info: the configuration in force without the password.
std::string InfoJson(const std::string& version, const std::string& logLevel, const ServerConfig& config);

// The deepest nesting of arrays and objects a request may hold (its transaction is given back
// as it came); a deeper one is answered with an error.
constexpr int BRIDGE_REQUEST_MAX_DEPTH = 64;
// A request as taken from <base>/bridge/request/<name>: the JSON object, or an error.
struct BridgeRequest {
    bool bValid = false;
    std::string strError;        // when not valid
    std::string strTransaction;  // the request's "transaction" as JSON text; empty: none given
    std::string strId;           // "id", for the routing request
    std::string strRouting;      // "routing", as given
};
BridgeRequest ParseBridgeRequest(std::string_view payload);
// The answer: {"status":"ok"|"error","data":{...},"error":"...","transaction":...}.
// `dataJson` is a JSON object's text (empty: {}).
std::string ResponseJson(bool bOk, const std::string& error, const std::string& transaction,
                         const std::string& dataJson = {});

// Home Assistant discovery: the topic and the retained config of each entity.
struct DiscoveryMessage {
    std::string strTopic;
    std::string strPayload;
};
DiscoveryMessage SelectDiscovery(const std::string& prefix, const SwitcherStateView& view);
DiscoveryMessage ConnectivityDiscovery(const std::string& prefix, const SwitcherStateView& view);
// Home Assistant's own availability, "<prefix>/status": "online" when it has (re)started.
std::string HomeAssistantStatusTopic(const std::string& prefix);


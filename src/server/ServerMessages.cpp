/*
 * Builds the MQTT topics and JSON payloads for the switchers and the bridge, and takes incoming
 * topics and payloads apart again. The functions share no state: each works from its arguments
 * alone. Builders and parsers depend on each other's shapes, so a topic layout must change in the
 * subscription, the parser and the discovery message together. Small fixed objects are joined as
 * text, with free text going through Quote; lists and the configuration go through nlohmann::json.
 * Malformed input comes back as an empty optional or an error text, and parse exceptions are
 * turned off.
 */
#include "server/ServerMessages.h"

#include <ctime>

#include <nlohmann/json.hpp>

#include "protocol/Command.h"
#include "protocol/DeviceText.h"

namespace {

constexpr std::string_view SPACE = " \t\r\n";

// The result is placed directly as a JSON value, so it has to bring its own quotation marks;
// callers add none.
std::string Quote(std::string_view text) { return DeviceTextJson(text); }

// Both discovery messages of a switcher embed this object, and the equal identifier makes Home
// Assistant group the two entities under one device. The id goes in unescaped, which relies on it
// being a topic word. The version is left out while it is empty.
std::string DeviceJson(const SwitcherStateView& view) {
    std::string json = "{\"identifiers\":[\"mq5830_" + view.strId + "\"],\"name\":" + Quote(view.strName) +
                       ",\"model\":\"MQ5830\"";
    if (!view.strVersion.empty()) json += ",\"sw_version\":" + Quote(view.strVersion);
    return json + "}";
}

}  // namespace

std::string SwitcherTopic(const std::string& id, const char* leaf, const std::string& base) {
    return base + "/" + id + "/" + leaf;
}

std::string BridgeTopic(const char* leaf, const std::string& base) { return base + "/bridge/" + leaf; }

std::string BridgeAvailabilityTopic(const std::string& base) { return BridgeTopic("availability", base); }

// '+' matches exactly one topic level, the switcher's id, which IdOfSetTopic takes out again.
std::string SetSubscription(const std::string& base) { return base + "/+/routing/set"; }

std::string RequestSubscription(const std::string& base) { return base + "/bridge/request/+"; }

// With base "mq5830", "mq5830/bridge/request/reload" gives "reload". Only the form of the name is
// checked, not whether such a request exists; a further '/' fails the topic word check.
std::optional<std::string> NameOfRequestTopic(std::string_view topic, const std::string& base) {
    const std::string head = base + "/bridge/request/";
    if (topic.size() <= head.size() || topic.substr(0, head.size()) != head) return std::nullopt;
    const std::string_view name = topic.substr(head.size());
    if (!IsValidSwitcherId(name)) return std::nullopt;
    return std::string(name);
}

// The order is fixed: SelectDiscovery takes entry 0 and ConnectivityDiscovery entry 1.
std::vector<std::string> DiscoveryTopics(const std::string& prefix, const std::string& id) {
    return {prefix + "/select/mq5830_" + id + "/routing/config",
            prefix + "/binary_sensor/mq5830_" + id + "/connectivity/config"};
}

std::string HomeAssistantStatusTopic(const std::string& prefix) { return prefix + "/status"; }

std::optional<std::string> IdOfSetTopic(std::string_view topic, const std::string& base) {
    const std::string_view head = base;
    constexpr std::string_view TAIL = "/routing/set";
    // Ensures at least one character of id, keeps head and tail from overlapping and keeps the
    // index below in range. For base "mq5830" the limit is 6 + 1 + 12 = 19, so the shortest topic
    // let through has 20 characters.
    if (topic.size() <= head.size() + 1 + TAIL.size()) return std::nullopt;
    if (topic.substr(0, head.size()) != head || topic[head.size()] != '/') return std::nullopt;
    if (topic.substr(topic.size() - TAIL.size()) != TAIL) return std::nullopt;
    // "mq5830/desk/routing/set" has 23 characters: 23 - 6 - 1 - 12 leaves 4, "desk".
    const std::string_view id = topic.substr(head.size() + 1, topic.size() - head.size() - 1 - TAIL.size());
    if (!IsValidSwitcherId(id)) return std::nullopt;
    return std::string(id);
}

// Trims blanks and line ends, so " A\r\n" (first and last both 1) becomes "A". RoutingOfWord
// decides which words count, and its negative result becomes an empty optional.
std::optional<int> ParseRoutingPayload(std::string_view payload) {
    const size_t first = payload.find_first_not_of(SPACE);
    if (first == std::string_view::npos) return std::nullopt;
    const size_t last = payload.find_last_not_of(SPACE);
    const std::string_view word = payload.substr(first, last - first + 1);
    const int routing = RoutingOfWord(word);
    if (routing < 0) return std::nullopt;
    return routing;
}


// Values not yet known are written as null, so the keys stay the same in every state. Id, link and
// last change are put between quotes unescaped and must hold nothing JSON would escape. The
// problem depends on its cause alone: a text without a cause is not shown.
std::string StateJson(const SwitcherStateView& view) {
    std::string json = "{\"id\":\"" + view.strId + "\",\"name\":" + Quote(view.strName);
    json += std::string(",\"routing\":") + (view.bKnown ? std::string("\"") + RoutingWord(view.nRouting) + "\"" : "null");
    json += std::string(",\"role\":") + (view.bKnown ? (view.nRole ? "\"host\"" : "\"slave\"") : "null");
    json += ",\"version\":" + (view.strVersion.empty() ? std::string("null") : Quote(view.strVersion));
    json += std::string(",\"link\":\"") + view.pszLink + "\"";
    json += std::string(",\"online\":") + (view.bOnline ? "true" : "false");
    json += ",\"last_change\":" + (view.strLastChange.empty() ? std::string("null") : "\"" + view.strLastChange + "\"");
    json += ",\"problem\":" + (view.strProblemCause.empty() ? std::string("null")
                                                           : "{\"cause\":" + Quote(view.strProblemCause) +
                                                                 ",\"text\":" + Quote(view.strProblemText) + "}");
    return json + "}";
}

std::string ErrorJson(std::string_view request, const std::string& reason) {
    return "{\"request\":" + Quote(request) + ",\"error\":" + Quote(reason) + "}";
}

// With availability_mode "all" the entity is usable only while both the bridge and the switcher
// are reported available. The command topic must keep the shape IdOfSetTopic accepts.
DiscoveryMessage SelectDiscovery(const std::string& prefix, const SwitcherStateView& view) {
    DiscoveryMessage m;
    m.strTopic = DiscoveryTopics(prefix, view.strId)[0];
    m.strPayload = "{\"name\":\"Routing\",\"unique_id\":\"mq5830_" + view.strId + "_routing\"" +
                   ",\"default_entity_id\":\"select.mq5830_" + view.strId + "_routing\"" +
                   ",\"command_topic\":\"" + SwitcherTopic(view.strId, "routing/set", view.strBase) + "\"" +
                   ",\"state_topic\":\"" + SwitcherTopic(view.strId, "routing", view.strBase) + "\"" +
                   ",\"options\":[\"A\",\"B\"],\"icon\":\"mdi:video-input-component\"" +
                   ",\"availability\":[{\"topic\":\"" + BridgeAvailabilityTopic(view.strBase) + "\"},{\"topic\":\"" +
                   SwitcherTopic(view.strId, "availability", view.strBase) + "\"}],\"availability_mode\":\"all\"" +
                   ",\"device\":" + DeviceJson(view) + "}";
    return m;
}

// The switcher's availability topic serves as the state here, so a lost link shows as off instead
// of making the entity unavailable; only the bridge's topic does that.
DiscoveryMessage ConnectivityDiscovery(const std::string& prefix, const SwitcherStateView& view) {
    DiscoveryMessage m;
    m.strTopic = DiscoveryTopics(prefix, view.strId)[1];
    m.strPayload = "{\"name\":\"Link\",\"unique_id\":\"mq5830_" + view.strId + "_connectivity\"" +
                   ",\"default_entity_id\":\"binary_sensor.mq5830_" + view.strId + "_connectivity\"" +
                   ",\"state_topic\":\"" + SwitcherTopic(view.strId, "availability", view.strBase) + "\"" +
                   ",\"payload_on\":\"online\",\"payload_off\":\"offline\",\"device_class\":\"connectivity\"" +
                   ",\"entity_category\":\"diagnostic\"" +
                   ",\"availability_topic\":\"" + BridgeAvailabilityTopic(view.strBase) + "\"" +
                   ",\"device\":" + DeviceJson(view) + "}";
    return m;
}

std::string DevicesJson(const std::vector<DeviceEntry>& devices) {
    nlohmann::json list = nlohmann::json::array();
    for (const DeviceEntry& d : devices)
        list.push_back({{"id", d.strId}, {"name", d.strName}, {"link", d.strLink}, {"target", d.strTarget},
                        {"online", d.bOnline}});
    // The replace handler substitutes invalid UTF-8 in a name; the default handler would throw.
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::vector<std::string>> IdsOfDevicesJson(std::string_view payload) {
    // With exceptions off, broken JSON yields a discarded value, which is no array and ends as
    // nullopt. A valid "[]" gives an empty vector instead, so callers can tell the two apart.
    const nlohmann::json list = nlohmann::json::parse(payload, nullptr, false);
    if (!list.is_array()) return std::nullopt;
    std::vector<std::string> ids;
    for (const nlohmann::json& entry : list) {
        // The key must be checked before it is read: operator[] on a const object has undefined
        // behaviour for a missing key. Unusable entries are skipped and the rest still count.
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) continue;
        const std::string id = entry["id"].get<std::string>();
        // Only what could be a topic word: the ids are put into topics to clear them.
        if (IsValidSwitcherId(id)) ids.push_back(id);
    }
    return ids;
}

std::string InfoJson(const std::string& version, const std::string& logLevel, const ServerConfig& config) {
    const BrokerConfig& b = config.broker;
    nlohmann::json broker = {{"host", b.strHost},
                             {"port", b.nPort},
                             {"client_id", b.strClientId},
                             {"tls", b.bTls},
                             {"keepalive", b.nKeepAliveS},
                             {"base_topic", b.strBaseTopic},
                             {"discovery_prefix", b.strDiscoveryPrefix}};
    // The password stays out; only whether one is set.
    if (!b.strUsername.empty()) broker["username"] = b.strUsername;
    broker["password"] = !b.strPassword.empty();
    if (!b.strCaFile.empty()) broker["ca_file"] = b.strCaFile;
    nlohmann::json switchers = nlohmann::json::array();
    for (const SwitcherConfig& sw : config.switchers) {
        nlohmann::json entry = {{"id", sw.strId}, {"name", sw.strName}, {"link", LinkKindWord(sw.eLink)}};
        const LinkTarget& t = sw.target;
        // The keys follow the link kind: "port" is a path string for serial but a number for TCP.
        // USB writes whichever of path and serial number is set.
        switch (sw.eLink) {
            case LinkKind::Serial: entry["port"] = t.strSerialPath; break;
            case LinkKind::Usb:
                if (!t.strUsbPath.empty()) entry["path"] = t.strUsbPath;
                if (!t.strUsbSerialNumber.empty()) entry["serial_number"] = t.strUsbSerialNumber;
                break;
            case LinkKind::Tcp:
                // The host name goes first; the address is shown only when no name is set.
                entry["host"] = t.strHostName.empty() ? t.strIpAddress : t.strHostName;
                entry["port"] = t.nNetPort;
                break;
        }
        switchers.push_back(std::move(entry));
    }
    const nlohmann::json info = {{"version", version},
                                 {"log_level", logLevel},
                                 {"config", {{"broker", broker}, {"switcher", switchers}}}};
    return info.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Checks run in order and stop at the first failure, and bValid is set only after the last one.
// The transaction is read before id and routing, so an error about either can still be answered
// with it. Unknown keys are ignored.
BridgeRequest ParseBridgeRequest(std::string_view payload) {
    BridgeRequest request;
    // An empty payload is a request without arguments (health_check, reload).
    // The reader keeps nothing below the depth limit, so the transaction that is written back
    // (recursively) can never nest deeper than that, whatever a client publishes.
    bool bTooDeep = false;
    // Returning false drops the value but lets the parser go on, so the flag has to remember that
    // something was cut.
    const auto depth = [&bTooDeep](int level, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (level <= BRIDGE_REQUEST_MAX_DEPTH) return true;
        bTooDeep = true;
        return false;
    };
    // Blank text is no valid JSON, so it is replaced by an empty object before the parser sees it.
    const nlohmann::json body = payload.find_first_not_of(SPACE) == std::string_view::npos
                                    ? nlohmann::json::object()
                                    : nlohmann::json::parse(payload, depth, false);
    // Text that is malformed as well as too deep falls through to the next check and is reported
    // as not an object.
    if (bTooDeep && !body.is_discarded()) {
        request.strError = "the request nests deeper than " + std::to_string(BRIDGE_REQUEST_MAX_DEPTH) + " levels";
        return request;
    }
    if (!body.is_object()) {
        request.strError = "the request is not a JSON object";
        return request;
    }
    // Kept as serialized JSON of any type: 7 stays 7 and "a" keeps its quotes, ready for
    // ResponseJson to insert.
    if (body.contains("transaction"))
        request.strTransaction = body["transaction"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (body.contains("id")) {
        if (!body["id"].is_string()) {
            request.strError = "id must be a string";
            return request;
        }
        request.strId = body["id"].get<std::string>();
    }
    if (body.contains("routing")) {
        // The type check comes first because get<std::string>() throws on other types. Any string
        // passes here, even "C"; its value is not examined.
        if (!body["routing"].is_string()) {
            request.strError = "routing must be \"A\" or \"B\"";
            return request;
        }
        request.strRouting = body["routing"].get<std::string>();
    }
    request.bValid = true;
    return request;
}

// Data and transaction are inserted verbatim, so both must already be serialized JSON; only the
// error is quoted here, and it is ignored when bOk is true. Empty data becomes {}, an empty
// transaction is left out.
std::string ResponseJson(bool bOk, const std::string& error, const std::string& transaction, const std::string& dataJson) {
    std::string json = std::string("{\"status\":\"") + (bOk ? "ok" : "error") + "\"";
    json += ",\"data\":" + (dataJson.empty() ? std::string("{}") : dataJson);
    if (!bOk) json += ",\"error\":" + Quote(error);
    if (!transaction.empty()) json += ",\"transaction\":" + transaction;
    return json + "}";
}


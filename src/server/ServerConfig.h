// The server's configuration: the broker and one table per switcher, read from a TOML
// file. A file that cannot be read, does not parse, or names anything this program does
// not know or cannot use is refused whole, with the line and the reason: the server never
// starts with part of its switchers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "links/LinkKinds.h"
#include "links/LinkPort.h"
#include "server/ServerLog.h"
#include "protocol/DeviceProfile.h"
#include "web/WebConfig.h"

constexpr int MQTT_DEFAULT_PORT = 1883;
constexpr int MQTT_DEFAULT_TLS_PORT = 8883;
constexpr int MQTT_DEFAULT_KEEPALIVE_S = 30;
constexpr const char* MQTT_DEFAULT_CLIENT_ID = "mq5830d";
constexpr const char* MQTT_DEFAULT_DISCOVERY_PREFIX = "homeassistant";
constexpr const char* MQTT_DEFAULT_BASE_TOPIC = "mq5830";

struct BrokerConfig {
    std::string strHost = "127.0.0.1";
    int nPort = MQTT_DEFAULT_PORT;
    std::string strClientId = MQTT_DEFAULT_CLIENT_ID;
    std::string strUsername;     // empty: none
    std::string strPassword;     // read from the password file; never logged
    bool bTls = false;
    std::string strCaFile;       // empty with TLS: the system's certificates
    int nKeepAliveS = MQTT_DEFAULT_KEEPALIVE_S;
    std::string strDiscoveryPrefix = MQTT_DEFAULT_DISCOVERY_PREFIX;  // empty: no discovery
    std::string strBaseTopic = MQTT_DEFAULT_BASE_TOPIC;               // every topic of the server under it
};

struct SwitcherConfig {
    std::string strId;    // the topic word
    std::string strName;  // shown to people; the id when not given
    LinkKind eLink = LinkKind::Tcp;
    int nLinkType = LINK_WIFI;  // the protocol's link type of eLink's row
    LinkTarget target;          // serial path, or IPv4 address and port
    int nLine = 0;              // where its table starts, for messages
};

// How late a link's pause may end so that it shares a wake-up with others: the kernel's
// timer slack of every thread of the server, and the network links' event loop's own.
constexpr long SERVER_TIMER_SLACK_NS = 1'000'000;

// Where the server runs its network links (network_links): all on one event loop, one
// thread for every switcher (the default), or each on a worker thread of its own, as the
// panel does (kept to compare the two).
enum class NetLinks { Loop, Workers };
// The name of the loop's thread, as top -H and /proc/PID/task/*/comm show it.
constexpr const char* SERVER_LINKS_THREAD_NAME = "mq5830d-links";

struct ServerConfig {
    LogLevel eLogLevel = LogLevel::Info;  // log_level; --log-level goes over it
    NetLinks eNetLinks = NetLinks::Loop;
    BrokerConfig broker;
    std::vector<SwitcherConfig> switchers;
    std::optional<WebConfig> web;  // [web]: the page and the HTTP API; off when absent
};

struct ConfigError {
    std::string strSource;  // the file's name as given
    int nLine = 0;          // 0: the file as a whole
    std::string strReason;
    // "FILE:LINE: REASON", or "FILE: REASON" without a line.
    std::string Text() const;
};

struct ConfigResult {
    std::optional<ServerConfig> config;
    ConfigError error;  // when config is empty
};

// Reads and checks the file at `path`. A relative password or CA file is taken from the
// configuration file's folder. A password file that every user may read (or write) is
// refused, as ssh refuses such a key: only its owner and its group may have access.
// `bSwitchersOptional`: a file without [[switcher]] is taken (--simulate brings its own).
ConfigResult LoadServerConfig(const std::string& path, bool bSwitchersOptional = false);
// The same on text already read; `source` names it in errors, `baseDir` anchors relative
// file names.
ConfigResult ParseServerConfig(std::string_view text, const std::string& source, const std::string& baseDir,
                               bool bSwitchersOptional = false);

// A topic word: 1 to 64 of ASCII letters, digits, '-' and '_'.
bool IsValidSwitcherId(std::string_view id);
// A DNS host name: dot-separated labels of letters, digits and '-' (not at a label's ends),
// 1 to 63 characters each, 253 in all; not all digits, which would be a malformed address.
bool IsValidHostName(std::string_view name);
// The names log_level and --log-level take, the journal's priorities: "error" (or "err"),
// "warning", "notice", "info", "debug"; empty for anything else.
std::optional<LogLevel> ParseLogLevel(std::string_view name);

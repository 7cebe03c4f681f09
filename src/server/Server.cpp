#include "server/Server.h"

#include <chrono>
#include <optional>

#include "links/Connection.h"
#include "links/NetLoopPort.h"
#include "platform/EventLoop.h"
#include "platform/LinkTiming.h"
#include "protocol/DeviceText.h"
#include "server/ServerLog.h"
#include "server/ServerMessages.h"

using Clock = std::chrono::steady_clock;

constexpr size_t LOGGED_PAYLOAD_MAX = 64;  // a refused payload is shown up to this many bytes

struct ServerEvent {
    enum class Kind { Opened, Closed, Handshake, DeviceState, SwitchDone, LinkLost, LinkMessage,
                      BrokerUp, BrokerLost, BrokerRefused, Message, Stop };
    explicit ServerEvent(Kind k = Kind::Stop, size_t index = 0) : kind(k), nIndex(index) {}
    Kind kind;
    size_t nIndex;  // the switcher, for the link's events
    int nVerdict = 0;
    bool bRetained = false;
    std::string strText;     // a reason, a message's topic
    std::string strPayload;  // a message's payload
    ConnectionSnapshot snapshot;  // what the connection handed over with its news
};

namespace {

// A switcher's link, as far as the loop has taken it.
enum class Phase { Idle, Opening, Handshaking, Online, Closing };

const char* VerdictText(HandshakeVerdict verdict) {
    switch (verdict) {
        case HandshakeVerdict::Accepted: return "accepted";
        case HandshakeVerdict::TagMissing: return "the unit sends no KQ-DV version tag";
        case HandshakeVerdict::VersionTooLow: return "the unit's version is older than this program speaks with";
        case HandshakeVerdict::VersionTooHigh: return "the unit's version is newer than this program speaks with";
        case HandshakeVerdict::SlaveUnit: return "the unit is a slave unit; connect its host unit";
        case HandshakeVerdict::SlaveState: return "the unit reports itself as a slave unit; connect its host unit";
    }
    return "refused";
}

std::string Shown(std::string_view payload) {
    const bool bLong = payload.size() > LOGGED_PAYLOAD_MAX;
    std::string text(1, '"');
    text.append(DeviceTextPrintable(bLong ? payload.substr(0, LOGGED_PAYLOAD_MAX) : payload));
    text.append(bLong ? "\"..." : "\"");
    return text;
}

}  // namespace

// What one switcher's connection tells, with the snapshot it hands over, posted to the
// server's loop. The loop keeps what it was handed and never asks the connection for its
// state: a switcher whose worker is stuck in a wait or a reconnect holds up nobody else.
class CSwitcherObserver : public CConnectionObserver {
public:
    CSwitcherObserver(CServer& server, size_t index) : m_server(server), m_nIndex(index) {}

    void OnHandshake(HandshakeVerdict verdict, const ConnectionSnapshot& snapshot) override {
        ServerEvent e(ServerEvent::Kind::Handshake, m_nIndex);
        e.nVerdict = static_cast<int>(verdict);
        e.snapshot = snapshot;
        m_server.Post(std::move(e));
    }
    void OnDeviceState(const ConnectionSnapshot& snapshot) override {
        ServerEvent e(ServerEvent::Kind::DeviceState, m_nIndex);
        e.snapshot = snapshot;
        m_server.Post(std::move(e));
    }
    // A switch asked over MQTT is published as soon as the device has taken it.
    void OnSwitchDone(const ConnectionSnapshot& snapshot) override {
        ServerEvent e(ServerEvent::Kind::SwitchDone, m_nIndex);
        e.snapshot = snapshot;
        m_server.Post(std::move(e));
    }
    void OnLinkLost(int, LinkFailure, const std::string& text) override {
        ServerEvent e(ServerEvent::Kind::LinkLost, m_nIndex);
        e.strText = text;
        m_server.Post(std::move(e));
    }
    void OnLinkMessage(const std::string&, const std::string& text, LinkMessageKind) override {
        ServerEvent e(ServerEvent::Kind::LinkMessage, m_nIndex);
        e.strText = text;
        m_server.Post(std::move(e));
    }

private:
    CServer& m_server;
    size_t m_nIndex;
};

struct CServerSwitcher {
    CServerSwitcher(CServer& server, size_t index, SwitcherConfig cfg)
        : nIndex(index), config(std::move(cfg)), observer(server, index), connection(&observer, NetLinksOnLoop(server.NetLoop())) {}

    size_t nIndex;
    SwitcherConfig config;
    CSwitcherObserver observer;
    CConnection connection;  // after the observer it tells
    Phase phase = Phase::Idle;
    Clock::time_point openAt{};  // Idle: when to open again
    std::string strProblem;     // the last failure logged, so that a repeat is not logged again
    // What has been published (or would be, once the broker is up).
    bool bOnline = false;
    bool bKnown = false;
    int nRouting = 0;
    int nRole = 1;
    std::string strVersion;
    std::string strLastChange;
    std::string strPublishedVersion;  // the version the discovery carries
    // The routing desired and the switch flag as the connection last handed them over (or
    // as the loop's own set made them since): what a set asked over MQTT compares with.
    int nDesired = ROUTING_A;
    int bPending = 0;
    unsigned int nSwitches = 0;  // the sets the loop has asked of the connection

    // Takes what a snapshot says of the switch, unless it was taken before the loop's
    // last set (which it does not show yet).
    void TakeSwitch(const ConnectionSnapshot& snap) {
        if (snap.nSwitchCount != nSwitches) return;
        nDesired = snap.nRouting;
        bPending = snap.bSwitchPending;
    }

    // The kind's word and what its target names.
    std::string Where() const {
        const LinkTarget& t = config.target;
        std::string where = LinkKindWord(config.eLink);
        if (!t.strSerialPath.empty()) where += " " + t.strSerialPath;
        if (!t.strUsbSerialNumber.empty()) where += " serial number " + t.strUsbSerialNumber;
        if (!t.strUsbPath.empty()) where += " " + t.strUsbPath;
        const std::string& host = t.strHostName.empty() ? t.strIpAddress : t.strHostName;
        if (!host.empty()) where += " " + host + ":" + std::to_string(t.nNetPort);
        return where;
    }
    SwitcherStateView View() const {
        SwitcherStateView view;
        view.strId = config.strId;
        view.strName = config.strName;
        view.pszLink = LinkKindWord(config.eLink);
        view.bOnline = bOnline;
        view.bKnown = bKnown;
        view.nRouting = nRouting;
        view.nRole = nRole;
        view.strVersion = strVersion;
        view.strLastChange = strLastChange;
        return view;
    }
};

CServer::CServer(ServerConfig config, MqttTiming mqttTiming)
    : m_config(std::move(config)), m_mqttTiming(mqttTiming) {
    if (m_config.eNetLinks == NetLinks::Loop) {
        m_pNetLoop = std::make_unique<CEventLoop>();
        if (!m_pNetLoop->Start(std::chrono::nanoseconds(SERVER_TIMER_SLACK_NS))) {
            ServerLog(LogLevel::Warning, "the network links' event loop cannot start: each link runs on a thread of its own");
            m_pNetLoop.reset();
        }
    }
    for (size_t i = 0; i < m_config.switchers.size(); ++i)
        m_switchers.push_back(std::make_unique<CServerSwitcher>(*this, i, m_config.switchers[i]));
}

CServer::~CServer() {
    // The client's thread and the links' workers post here: they end before the queue goes.
    m_mqtt.Stop({}, {});
    m_switchers.clear();
}

void CServer::Post(ServerEvent event) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    m_cv.notify_one();
}

void CServer::Stop() { Post(ServerEvent(ServerEvent::Kind::Stop)); }

int CServer::Run() {
    MqttHandlers handlers;
    handlers.onConnected = [this] { Post(ServerEvent(ServerEvent::Kind::BrokerUp)); };
    handlers.onLost = [this](const std::string& reason) {
        ServerEvent e(ServerEvent::Kind::BrokerLost);
        e.strText = reason;
        Post(std::move(e));
    };
    handlers.onRefused = [this](const std::string& reason) {
        ServerEvent e(ServerEvent::Kind::BrokerRefused);
        e.strText = reason;
        Post(std::move(e));
    };
    handlers.onMessage = [this](const std::string& topic, const std::string& payload, bool retained) {
        ServerEvent e(ServerEvent::Kind::Message);
        e.strText = topic;
        e.strPayload = payload;
        e.bRetained = retained;
        Post(std::move(e));
    };
    std::string error;
    const BrokerConfig& broker = m_config.broker;
    if (!m_mqtt.Start(broker, m_mqttTiming, BridgeAvailabilityTopic(), PAYLOAD_OFFLINE, std::move(handlers), error)) {
        ServerLog(LogLevel::Error, "broker: " + error);
        return 1;
    }
    ServerLog(LogLevel::Info, "serving " + std::to_string(m_switchers.size()) + " switcher(s); broker " + broker.strHost +
                                  ":" + std::to_string(broker.nPort) + (broker.bTls ? " (TLS)" : ""));
    for (auto& sw : m_switchers) BeginOpen(*sw);

    for (;;) {
        std::optional<Clock::time_point> due;
        for (const auto& sw : m_switchers)
            if (sw->phase == Phase::Idle && !m_bStopping && (!due || sw->openAt < *due)) due = sw->openAt;
        std::deque<ServerEvent> batch;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (due)
                m_cv.wait_until(lock, *due, [this] { return !m_events.empty(); });
            else
                m_cv.wait(lock, [this] { return !m_events.empty(); });
            batch.swap(m_events);
        }
        for (ServerEvent& event : batch) Handle(event);
        if (m_bStopping && AllClosed()) break;
        OpenDue();
    }
    // Every switcher has been told offline as its link closed; the server itself last.
    m_mqtt.Stop(BridgeAvailabilityTopic(), PAYLOAD_OFFLINE);
    ServerLog(LogLevel::Info, "stopped");
    return 0;
}

bool CServer::AllClosed() const {
    for (const auto& sw : m_switchers)
        if (sw->phase != Phase::Idle) return false;
    return true;
}

void CServer::OpenDue() {
    if (m_bStopping) return;
    const auto now = Clock::now();
    for (auto& sw : m_switchers)
        if (sw->phase == Phase::Idle && sw->openAt <= now) BeginOpen(*sw);
}

void CServer::Handle(ServerEvent& event) {
    using K = ServerEvent::Kind;
    CServerSwitcher* sw = event.nIndex < m_switchers.size() ? m_switchers[event.nIndex].get() : nullptr;
    switch (event.kind) {
        case K::Opened: OnOpened(*sw); break;
        case K::Closed: OnClosed(*sw); break;
        case K::Handshake: OnHandshake(*sw, event.nVerdict, event.snapshot); break;
        case K::DeviceState: OnDeviceState(*sw, event.snapshot); break;
        case K::SwitchDone: OnSwitchDone(*sw, event.snapshot); break;
        case K::LinkLost: OnLinkLost(*sw, event.strText); break;
        case K::LinkMessage: ServerLog(LogLevel::Warning, sw->config.strId + ": " + event.strText); break;
        case K::BrokerUp:
            m_bBrokerUp = true;
            m_strBrokerProblem.clear();
            ServerLog(LogLevel::Info, "broker: connected");
            m_mqtt.Subscribe(SetSubscription());
            PublishAll();
            break;
        case K::BrokerLost:
            m_bBrokerUp = false;
            ServerLog(LogLevel::Warning, "broker: connection lost (" + event.strText + "); connecting again");
            break;
        case K::BrokerRefused:
            m_bBrokerUp = false;
            if (event.strText != m_strBrokerProblem)
                ServerLog(LogLevel::Warning, "broker: cannot connect: " + event.strText + "; trying again");
            m_strBrokerProblem = event.strText;
            break;
        case K::Message: OnSet(event.strText, event.strPayload, event.bRetained); break;
        case K::Stop: StartStopping(); break;
    }
}

void CServer::StartStopping() {
    if (m_bStopping) return;
    m_bStopping = true;
    ServerLog(LogLevel::Info, "stopping");
    for (auto& sw : m_switchers) {
        if (sw->phase == Phase::Opening) sw->connection.CancelOpen();
        if (sw->phase == Phase::Handshaking || sw->phase == Phase::Online) BeginClose(*sw);
    }
}

void CServer::BeginOpen(CServerSwitcher& sw) {
    const size_t i = sw.nIndex;
    sw.phase = Phase::Opening;
    if (!sw.connection.BeginOpen(sw.config.nLinkType, sw.config.target, [this, i] { Post(ServerEvent(ServerEvent::Kind::Opened, i)); })) {
        sw.phase = Phase::Idle;
        sw.openAt = Clock::now() + std::chrono::milliseconds(Timing().nPanelReconnectInterval);
    }
}

void CServer::OnOpened(CServerSwitcher& sw) {
    if (sw.phase != Phase::Opening) return;
    if (!sw.connection.FinishOpen()) {
        sw.phase = Phase::Idle;
        sw.openAt = Clock::now() + std::chrono::milliseconds(Timing().nPanelReconnectInterval);
        if (!m_bStopping) {
            const std::string why = sw.connection.LastOpenError();
            Problem(sw, "cannot open " + sw.Where() + (why.empty() ? std::string(": no device") : ": " + why));
        }
        return;
    }
    sw.phase = Phase::Handshaking;
    if (m_bStopping || !sw.connection.Start()) BeginClose(sw);
}

void CServer::BeginClose(CServerSwitcher& sw) {
    const size_t i = sw.nIndex;
    GoOffline(sw);
    sw.phase = Phase::Closing;
    if (!sw.connection.BeginClose([this, i] { Post(ServerEvent(ServerEvent::Kind::Closed, i)); })) {
        sw.phase = Phase::Idle;
        sw.openAt = Clock::now() + std::chrono::milliseconds(Timing().nPanelReconnectInterval);
    }
}

void CServer::OnClosed(CServerSwitcher& sw) {
    sw.connection.FinishClose();
    sw.phase = Phase::Idle;
    sw.openAt = Clock::now() + std::chrono::milliseconds(Timing().nPanelReconnectInterval);
}

void CServer::OnHandshake(CServerSwitcher& sw, int verdict, const ConnectionSnapshot& snap) {
    if (sw.phase != Phase::Handshaking && sw.phase != Phase::Online) return;
    sw.TakeSwitch(snap);
    const auto v = static_cast<HandshakeVerdict>(verdict);
    if (v == HandshakeVerdict::Accepted) return;  // the device's first report follows
    Problem(sw, std::string("refused: ") + VerdictText(v));
    BeginClose(sw);
}

void CServer::OnDeviceState(CServerSwitcher& sw, const ConnectionSnapshot& snap) {
    if (sw.phase == Phase::Handshaking || sw.phase == Phase::Online) sw.TakeSwitch(snap);
    if (sw.phase == Phase::Handshaking) {
        if (!snap.bStateKnown) return;
        sw.phase = Phase::Online;
        sw.bOnline = true;
        sw.strProblem.clear();
        Refresh(sw, snap);
        ServerLog(LogLevel::Info, sw.config.strId + ": online over " + sw.Where() + ", routing " + RoutingWord(sw.nRouting) +
                                      ", version " + DeviceTextPrintable(sw.strVersion));
        PublishSwitcher(sw, true);
        return;
    }
    if (sw.phase == Phase::Online) {
        const int before = sw.nRouting;
        Refresh(sw, snap);
        if (sw.nRouting != before)
            ServerLog(LogLevel::Info, sw.config.strId + ": routing " + RoutingWord(sw.nRouting) + " (changed at the switcher)");
    }
}

void CServer::OnLinkLost(CServerSwitcher& sw, const std::string& reason) {
    if (sw.phase != Phase::Handshaking && sw.phase != Phase::Online) return;
    Problem(sw, "link lost (" + reason + "); opening it again every " +
                    std::to_string(Timing().nPanelReconnectInterval / 1000) + " s");
    BeginClose(sw);
}

void CServer::OnSwitchDone(CServerSwitcher& sw, const ConnectionSnapshot& snap) {
    if (sw.phase != Phase::Online) return;
    sw.TakeSwitch(snap);
    // A set asked since is still on its way: its own acknowledgement follows.
    if (snap.nSwitchCount != sw.nSwitches || snap.bSwitchPending) return;
    if (snap.nRouting == sw.nRouting) return;
    sw.nRouting = snap.nRouting;
    sw.strLastChange = UtcNowText();
    ServerLog(LogLevel::Info, sw.config.strId + ": routing " + RoutingWord(sw.nRouting));
    PublishSwitcher(sw, false);
}

void CServer::OnSet(const std::string& topic, const std::string& payload, bool retained) {
    const std::optional<std::string> id = IdOfSetTopic(topic);
    if (!id) return;
    CServerSwitcher* sw = nullptr;
    for (auto& s : m_switchers)
        if (s->config.strId == *id) sw = s.get();
    if (!sw) {
        ServerLog(LogLevel::Warning, "routing/set for unknown switcher '" + *id + "' dropped");
        return;
    }
    if (retained) {
        ServerLog(LogLevel::Warning, *id + ": a retained routing/set " + Shown(payload) +
                                         " is left from before; dropped (commands are not retained)");
        return;
    }
    const std::optional<int> routing = ParseRoutingPayload(payload);
    if (!routing) {
        ServerLog(LogLevel::Warning, *id + ": routing/set " + Shown(payload) + " is not A or B; dropped");
        return;
    }
    if (sw->phase != Phase::Online) {
        ServerLog(LogLevel::Warning, *id + ": routing/set " + RoutingWord(*routing) + " refused: not connected");
        m_mqtt.Publish(SwitcherTopic(*id, "error"), ErrorJson(payload, "not connected"), false);
        return;
    }
    if (!sw->bPending && sw->nDesired == *routing) {
        // Already there: nothing to write; the retained routing says so again.
        m_mqtt.Publish(SwitcherTopic(*id, "routing"), RoutingWord(*routing), true);
        return;
    }
    ServerLog(LogLevel::Info, *id + ": switching to " + RoutingWord(*routing));
    if (sw->connection.RequestSwitch(*routing)) {
        ++sw->nSwitches;
        sw->nDesired = *routing;
        sw->bPending = 1;
    }
}

void CServer::GoOffline(CServerSwitcher& sw) {
    if (!sw.bOnline) return;
    sw.bOnline = false;
    ServerLog(LogLevel::Info, sw.config.strId + ": offline");
    PublishSwitcher(sw, false);
}

void CServer::Refresh(CServerSwitcher& sw, const ConnectionSnapshot& snap) {
    if (!snap.bStateKnown || snap.bSwitchPending) return;
    const bool bRoutingChanged = !sw.bKnown || snap.nRouting != sw.nRouting;
    const bool bChanged = bRoutingChanged || snap.nRole != sw.nRole || snap.strVersionTag != sw.strVersion;
    if (bRoutingChanged) sw.strLastChange = UtcNowText();
    sw.bKnown = true;
    sw.nRouting = snap.nRouting;
    sw.nRole = snap.nRole;
    sw.strVersion = snap.strVersionTag;
    if (bChanged && sw.phase == Phase::Online) PublishSwitcher(sw, sw.strVersion != sw.strPublishedVersion);
}

void CServer::PublishSwitcher(CServerSwitcher& sw, bool bDiscovery) {
    if (!m_bBrokerUp) return;
    const SwitcherStateView view = sw.View();
    const std::string& id = sw.config.strId;
    if (bDiscovery && !m_config.broker.strDiscoveryPrefix.empty()) {
        for (const DiscoveryMessage& m : {SelectDiscovery(m_config.broker.strDiscoveryPrefix, view),
                                          ConnectivityDiscovery(m_config.broker.strDiscoveryPrefix, view)})
            m_mqtt.Publish(m.strTopic, m.strPayload, true);
        sw.strPublishedVersion = sw.strVersion;
    }
    if (sw.bKnown) m_mqtt.Publish(SwitcherTopic(id, "routing"), RoutingWord(sw.nRouting), true);
    m_mqtt.Publish(SwitcherTopic(id, "state"), StateJson(view), true);
    m_mqtt.Publish(SwitcherTopic(id, "availability"), sw.bOnline ? PAYLOAD_ONLINE : PAYLOAD_OFFLINE, true);
}

void CServer::PublishAll() {
    m_mqtt.Publish(BridgeAvailabilityTopic(), PAYLOAD_ONLINE, true);
    for (auto& sw : m_switchers) PublishSwitcher(*sw, true);
}

void CServer::Problem(CServerSwitcher& sw, const std::string& text) {
    if (text == sw.strProblem) return;
    sw.strProblem = text;
    ServerLog(LogLevel::Warning, sw.config.strId + ": " + text);
}

#include "server/Server.h"

#include <atomic>
#include <chrono>
#include <optional>

#include "links/Connection.h"
#include "platform/LinkTiming.h"
#include "platform/SharedValue.h"
#include "protocol/DeviceText.h"
#include "server/ServerLog.h"
#include "server/ServerMessages.h"
#include "server/ServerWeb.h"

using Clock = std::chrono::steady_clock;

constexpr size_t LOGGED_PAYLOAD_MAX = 64;  // a refused payload is shown up to this many bytes

struct ServerEvent {
    enum class Kind { Opened, Closed, Handshake, DeviceState, LinkLost, LinkMessage, Check,
                      BrokerUp, BrokerLost, BrokerRefused, Message, Stop, Call };
    explicit ServerEvent(Kind k = Kind::Stop, size_t index = 0) : kind(k), nIndex(index) {}
    Kind kind;
    size_t nIndex;  // the switcher, for the link's events
    int nVerdict = 0;
    bool bRetained = false;
    std::string strText;     // a reason, a message's topic
    std::string strPayload;  // a message's payload
    std::function<void()> fnCall;  // Call: runs on the loop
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

// The routing desired and the switch flag, read without the connection's lock (both are
// shared values; the worker holds the lock through each step): what a set asked over MQTT
// compares with, at once.
struct SwitchView {
    int nRouting = 0;
    int bPending = 0;
};
SwitchView ReadSwitch(CConnection& connection) {
    CCommand& command = connection.Command();
    return {LoadShared(command.m_byStateDesired[STATE_ROUTING]), LoadShared(command.m_bSwitchPending)};
}

std::string Shown(std::string_view payload) {
    const bool bLong = payload.size() > LOGGED_PAYLOAD_MAX;
    std::string text(1, '"');
    text.append(DeviceTextPrintable(bLong ? payload.substr(0, LOGGED_PAYLOAD_MAX) : payload));
    text.append(bLong ? "\"..." : "\"");
    return text;
}

}  // namespace

// What one switcher's connection tells, handed to the server's loop. The frame tap nudges
// the loop after an answer while a switch asked over MQTT waits for its acknowledgement,
// so the new routing is published as soon as the device has taken it.
class CSwitcherObserver : public CConnectionObserver, public CFrameTap {
public:
    CSwitcherObserver(CServer& server, size_t index) : m_server(server), m_nIndex(index) {}

    void OnHandshake(HandshakeVerdict verdict) override {
        ServerEvent e(ServerEvent::Kind::Handshake, m_nIndex);
        e.nVerdict = static_cast<int>(verdict);
        m_server.Post(std::move(e));
    }
    void OnDeviceState() override { m_server.Post(ServerEvent(ServerEvent::Kind::DeviceState, m_nIndex)); }
    void OnLinkLost(int, const std::string& reason) override {
        ServerEvent e(ServerEvent::Kind::LinkLost, m_nIndex);
        e.strText = reason;
        m_server.Post(std::move(e));
    }
    void OnLinkMessage(const std::string&, const std::string& text, LinkMessageKind) override {
        ServerEvent e(ServerEvent::Kind::LinkMessage, m_nIndex);
        e.strText = text;
        m_server.Post(std::move(e));
    }
    void OnLinkBytes(LinkDirection direction, const unsigned char*, int, Clock::time_point) override {
        if (direction != LinkDirection::FromDevice || !m_bWatching.load(std::memory_order_relaxed)) return;
        if (!m_bNudged.exchange(true)) m_server.Post(ServerEvent(ServerEvent::Kind::Check, m_nIndex));
    }

    std::atomic<bool> m_bWatching{false};  // a switch waits for its acknowledgement
    std::atomic<bool> m_bNudged{false};    // a Check is on its way to the loop

private:
    CServer& m_server;
    size_t m_nIndex;
};

struct CServerSwitcher {
    CServerSwitcher(CServer& server, size_t index, SwitcherConfig cfg)
        : nIndex(index), config(std::move(cfg)), observer(server, index) {
        connection.SetFrameTap(&observer);
    }

    size_t nIndex;
    SwitcherConfig config;
    CSwitcherObserver observer;
    CConnection connection{&observer};  // after the observer it tells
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

    std::string Where() const {
        switch (config.eLink) {
            case SwitcherLinkKind::Serial: return "serial " + config.target.strSerialPath;
            case SwitcherLinkKind::Usb: {
                std::string where = "usb";
                if (!config.target.strUsbSerialNumber.empty()) where += " serial number " + config.target.strUsbSerialNumber;
                if (!config.target.strUsbPath.empty()) where += " " + config.target.strUsbPath;
                return where;
            }
            case SwitcherLinkKind::Tcp: {
                const std::string& host =
                    config.target.strHostName.empty() ? config.target.strIpAddress : config.target.strHostName;
                return "tcp " + host + ":" + std::to_string(config.target.nNetPort);
            }
        }
        return "?";
    }
    SwitcherStateView View() const {
        SwitcherStateView view;
        view.strId = config.strId;
        view.strName = config.strName;
        view.pszLink = LinkKindName(config.eLink);
        view.bOnline = bOnline;
        view.bKnown = bKnown;
        view.nRouting = nRouting;
        view.nRole = nRole;
        view.strVersion = strVersion;
        view.strLastChange = strLastChange;
        return view;
    }
};

namespace {

// A switcher as the page and the HTTP API see it.
WebSwitcherState WebState(const CServerSwitcher& sw) {
    WebSwitcherState s;
    s.strId = sw.config.strId;
    s.strName = sw.config.strName;
    s.strLink = LinkKindName(sw.config.eLink);
    s.strTarget = sw.Where();
    s.bOnline = sw.bOnline;
    s.bKnown = sw.bKnown;
    s.nRouting = sw.nRouting;
    s.strVersion = sw.strVersion;
    s.strLastChange = sw.strLastChange;
    if (!sw.bOnline) s.strProblem = sw.strProblem;
    return s;
}

}  // namespace

CServer::CServer(ServerConfig config, MqttTiming mqttTiming)
    : m_config(std::move(config)), m_mqttTiming(mqttTiming) {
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

void CServer::PostCall(std::function<void()> call) {
    ServerEvent e(ServerEvent::Kind::Call);
    e.fnCall = std::move(call);
    Post(std::move(e));
}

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
    if (m_config.web) {
        m_pWeb = std::make_unique<CServerWeb>(
            *m_config.web, [this](std::function<void()> call) { PostCall(std::move(call)); },
            [this](const std::string& id, int routing, std::function<void(WebRoutingResult)> done) {
                WebRouting(id, routing, std::move(done));
            });
        std::vector<WebSwitcherState> states;
        for (const auto& sw : m_switchers) states.push_back(WebState(*sw));
        if (!m_pWeb->Start(std::move(states), error)) {
            ServerLog(LogLevel::Error, "web: " + error);
            m_pWeb.reset();
            return 1;
        }
        ServerLog(LogLevel::Info, "web: the page and the API at " + std::string(m_config.web->strTlsCert.empty() ? "http" : "https") +
                                      "://" + m_config.web->strHost + ":" + std::to_string(m_config.web->nPort) + "/" +
                                      (m_config.web->strToken.empty() ? "" : " (changes need the token)"));
    }
    const BrokerConfig& broker = m_config.broker;
    if (!m_mqtt.Start(broker, m_mqttTiming, BridgeAvailabilityTopic(), PAYLOAD_OFFLINE, std::move(handlers), error)) {
        ServerLog(LogLevel::Error, "broker: " + error);
        if (m_pWeb) m_pWeb->Stop();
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
    if (m_pWeb) m_pWeb->Stop();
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
        case K::Handshake: OnHandshake(*sw, event.nVerdict); break;
        case K::DeviceState: OnDeviceState(*sw); break;
        case K::LinkLost: OnLinkLost(*sw, event.strText); break;
        case K::LinkMessage: ServerLog(LogLevel::Warning, sw->config.strId + ": " + event.strText); break;
        case K::Check: OnCheck(*sw); break;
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
        case K::Call: event.fnCall(); break;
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
    {
        std::lock_guard<CCriticalSection> lock(sw.connection.Command().m_csMainLock);
        sw.connection.QueueVersionQuery();
    }
    sw.phase = Phase::Handshaking;
    if (m_bStopping || !sw.connection.Start()) BeginClose(sw);
}

void CServer::BeginClose(CServerSwitcher& sw) {
    const size_t i = sw.nIndex;
    GoOffline(sw);
    if (m_pWeb) m_pWeb->LinkDown(WebState(sw), sw.strProblem);
    sw.observer.m_bWatching = false;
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

void CServer::OnHandshake(CServerSwitcher& sw, int verdict) {
    if (sw.phase != Phase::Handshaking && sw.phase != Phase::Online) return;
    const auto v = static_cast<HandshakeVerdict>(verdict);
    if (v == HandshakeVerdict::Accepted) return;  // the device's first report follows
    Problem(sw, std::string("refused: ") + VerdictText(v));
    BeginClose(sw);
}

void CServer::OnDeviceState(CServerSwitcher& sw) {
    if (sw.phase == Phase::Handshaking) {
        if (!sw.connection.Snapshot().bStateKnown) return;
        sw.phase = Phase::Online;
        sw.bOnline = true;
        sw.strProblem.clear();
        Refresh(sw);
        ServerLog(LogLevel::Info, sw.config.strId + ": online over " + sw.Where() + ", routing " + RoutingWord(sw.nRouting) +
                                      ", version " + DeviceTextPrintable(sw.strVersion));
        PublishSwitcher(sw, true);
        return;
    }
    if (sw.phase == Phase::Online) {
        const int before = sw.nRouting;
        Refresh(sw);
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

void CServer::OnCheck(CServerSwitcher& sw) {
    sw.observer.m_bNudged = false;
    if (sw.phase != Phase::Online) return;
    // The tap sees the answer's bytes before the receiver takes them, under the lock: the
    // snapshot waits for that step, so it reads the acknowledgement's outcome.
    const ConnectionSnapshot snap = sw.connection.Snapshot();
    const SwitchView now{snap.nRouting, snap.bSwitchPending};
    if (now.bPending) return;  // the next answer nudges again
    sw.observer.m_bWatching = false;
    if (now.nRouting != sw.nRouting) {
        sw.nRouting = now.nRouting;
        sw.strLastChange = UtcNowText();
        ServerLog(LogLevel::Info, sw.config.strId + ": routing " + RoutingWord(sw.nRouting));
        PublishSwitcher(sw, false);
    }
    if (m_pWeb) m_pWeb->Settled(WebState(sw));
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
    const SwitchView now = ReadSwitch(sw->connection);
    if (!now.bPending && now.nRouting == *routing) {
        // Already there: nothing to write; the retained routing says so again.
        m_mqtt.Publish(SwitcherTopic(*id, "routing"), RoutingWord(*routing), true);
        return;
    }
    ServerLog(LogLevel::Info, *id + ": switching to " + RoutingWord(*routing));
    sw->observer.m_bWatching = true;
    sw->connection.RequestSwitch(*routing);
}

void CServer::GoOffline(CServerSwitcher& sw) {
    if (!sw.bOnline) return;
    sw.bOnline = false;
    ServerLog(LogLevel::Info, sw.config.strId + ": offline");
    PublishSwitcher(sw, false);
}

void CServer::Refresh(CServerSwitcher& sw) {
    const ConnectionSnapshot snap = sw.connection.Snapshot();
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
    if (m_pWeb) m_pWeb->Changed(WebState(sw));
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
    if (m_pWeb) m_pWeb->Changed(WebState(sw));
}

void CServer::WebRouting(const std::string& id, int routing, std::function<void(WebRoutingResult)> done) {
    CServerSwitcher* sw = nullptr;
    for (auto& s : m_switchers)
        if (s->config.strId == id) sw = s.get();
    WebRoutingResult r;
    if (!sw) {
        r.eOutcome = WebRoutingOutcome::Unknown;
        r.strReason = "no switcher has that id";
        return done(std::move(r));
    }
    r.state = WebState(*sw);
    if (sw->phase != Phase::Online || m_bStopping) {
        ServerLog(LogLevel::Warning, id + ": routing " + RoutingWord(routing) + " over the web refused: not connected");
        r.eOutcome = WebRoutingOutcome::NotConnected;
        r.strReason = sw->strProblem.empty() ? "not connected" : "not connected: " + sw->strProblem;
        return done(std::move(r));
    }
    const SwitchView now = ReadSwitch(sw->connection);
    if (!now.bPending && now.nRouting == routing) {
        r.eOutcome = WebRoutingOutcome::Acknowledged;  // already there: nothing to write
        return done(std::move(r));
    }
    ServerLog(LogLevel::Info, id + ": switching to " + RoutingWord(routing) + " (web)");
    m_pWeb->Wait(id, routing, std::move(done));
    sw->observer.m_bWatching = true;
    sw->connection.RequestSwitch(routing);
}

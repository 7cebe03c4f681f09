#include "server/Server.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include <sys/resource.h>
#include <optional>

#include "links/Connection.h"
#include "links/NetLoopPort.h"
#include "platform/EventLoop.h"
#include "platform/LinkTiming.h"
#include "protocol/DeviceText.h"
#include "server/ServerLog.h"
#include "server/ServerMessages.h"
#include "server/ServerWeb.h"

using Clock = std::chrono::steady_clock;

constexpr size_t LOGGED_PAYLOAD_MAX = 64;  // a refused payload is shown up to this many bytes
// A link takes a few descriptors (its events, its socket; a simulated device's end too):
// below this many free ones a switcher is not opened, so that the links already open, the
// broker's connection and the reconnects keep theirs.
constexpr long LINK_DESCRIPTOR_RESERVE = 16;

struct ServerEvent {
    enum class Kind { Opened, Closed, Handshake, DeviceState, SwitchDone, LinkLost, LinkMessage,
                      BrokerUp, BrokerLost, BrokerRefused, BrokerTakenOver, Message, Reload, Stop, Call };
    explicit ServerEvent(Kind k = Kind::Stop, size_t key = 0) : kind(k), nKey(key) {}
    Kind kind;
    size_t nKey;  // the switcher, for the link's events
    int nVerdict = 0;
    bool bRetained = false;  // a message kept from before; for a take-over, the broker said so
    std::string strText;     // a reason, a message's topic
    std::string strPayload;  // a message's payload
    ConnectionSnapshot snapshot;  // what the connection handed over with its news
    std::function<void()> fnCall;  // Call: runs on the loop
};

// A set waiting for the device's acknowledgement, and whom to answer.
struct PendingSet {
    int nRouting = 0;
    std::string strPayload;      // as it came, for the error topic
    bool bRequest = false;       // from bridge/request/routing: answered on its response
    std::string strTransaction;  // the request's, as JSON text
};

namespace {

// A switcher's link, as far as the loop has taken it.
enum class Phase { Idle, Opening, Handshaking, Online, Closing };

// The switch has no default, so a compiler can warn when a new verdict lacks a text; the return
// after it covers a value outside the enum.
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

// The cause word of the state topic's problem.
const char* VerdictCause(HandshakeVerdict verdict) {
    switch (verdict) {
        case HandshakeVerdict::TagMissing: return "tag_missing";
        case HandshakeVerdict::VersionTooLow:
        case HandshakeVerdict::VersionTooHigh: return "version";
        case HandshakeVerdict::SlaveUnit:
        case HandshakeVerdict::SlaveState: return "slave";
        case HandshakeVerdict::Accepted: break;
    }
    return "refused";
}

// Quotes a payload for the log. It is cut before it is made printable, so a huge message costs no
// more than 64 bytes of work; the dots stand outside the closing quote to tell a cut from dots in
// the payload. 65 bytes give the first 64, then the quote and the dots.
std::string Shown(std::string_view payload) {
    const bool bLong = payload.size() > LOGGED_PAYLOAD_MAX;
    std::string text(1, '"');
    text.append(DeviceTextPrintable(bLong ? payload.substr(0, LOGGED_PAYLOAD_MAX) : payload));
    text.append(bLong ? "\"..." : "\"");
    return text;
}

bool SameLink(const SwitcherConfig& a, const SwitcherConfig& b) {
    const LinkTarget& x = a.target;
    const LinkTarget& y = b.target;
    return a.eLink == b.eLink && a.nLinkType == b.nLinkType && x.strSerialPath == y.strSerialPath &&
           x.strIpAddress == y.strIpAddress && x.strHostName == y.strHostName && x.nNetPort == y.nNetPort &&
           x.strUsbPath == y.strUsbPath && x.strUsbSerialNumber == y.strUsbSerialNumber;
}

bool SameBroker(const BrokerConfig& a, const BrokerConfig& b) {
    return a.strHost == b.strHost && a.nPort == b.nPort && a.strClientId == b.strClientId &&
           a.strUsername == b.strUsername && a.strPassword == b.strPassword && a.bTls == b.bTls &&
           a.strCaFile == b.strCaFile && a.nKeepAliveS == b.nKeepAliveS &&
           a.strDiscoveryPrefix == b.strDiscoveryPrefix && a.strBaseTopic == b.strBaseTopic;
}

}  // namespace

// What one switcher's connection tells, with the snapshot it hands over, posted to the
// server's loop. The loop keeps what it was handed and never asks the connection for its
// state: a switcher whose worker is stuck in a wait or a reconnect holds up nobody else.
class CSwitcherObserver : public CConnectionObserver {
public:
    CSwitcherObserver(CServer& server, size_t key) : m_server(server), m_nIndex(key) {}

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
    // A switch asked over MQTT is answered as soon as the device has taken it.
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
    size_t m_nIndex;  // the switcher's key
};

struct CServerSwitcher {
    CServerSwitcher(CServer& server, size_t key, SwitcherConfig cfg)
        : nKey(key), config(std::move(cfg)), observer(server, key), connection(&observer, NetLinksOnLoop(server.NetLoop())) {}

    size_t nKey;  // never used again by another switcher: events of a removed one find nothing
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
    bool bTried = false;        // the first open has ended: availability is known
    bool bDiscoveryDue = true;  // discovery goes out with the first publish once it is known
    bool bRetiring = false;     // removed or changed by a reload: closing, then gone
    bool bClearOnRetire = false;  // removed: its topics are cleared once it is closed
    std::string strProblemCause;
    std::string strProblemText;
    std::vector<PendingSet> pending;  // sets waiting for the device's acknowledgement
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
    std::string Target() const {
        const std::string where = Where();
        const size_t space = where.find(' ');
        return space == std::string::npos ? std::string() : where.substr(space + 1);
    }
    SwitcherStateView View(const std::string& base) const {
        SwitcherStateView view;
        view.strBase = base;
        view.strProblemCause = strProblemCause;
        view.strProblemText = strProblemText;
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

namespace {

// A switcher as the page and the HTTP API see it.
WebSwitcherState WebState(const CServerSwitcher& sw) {
    WebSwitcherState s;
    s.strId = sw.config.strId;
    s.strName = sw.config.strName;
    s.strLink = LinkKindWord(sw.config.eLink);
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
    if (m_config.eNetLinks == NetLinks::Loop) {
        m_pNetLoop = std::make_unique<CEventLoop>();
        if (!m_pNetLoop->Start(std::chrono::nanoseconds(SERVER_TIMER_SLACK_NS), SERVER_LINKS_THREAD_NAME)) {
            ServerLog(LogLevel::Warning, "the network links' event loop cannot start: each link runs on a thread of its own");
            m_pNetLoop.reset();
        }
    }
    for (const SwitcherConfig& sw : m_config.switchers) AddSwitcher(sw);
}

CServer::~CServer() {
    // The client's thread and the links' workers post here: they end before the queue goes.
    m_mqtt.Stop({}, {});
    // Cleared by hand because m_switchers is declared before m_mutex, m_cv and m_events: left to
    // the implicit order, those three would be destroyed first, while a link could still Post.
    m_switchers.clear();
}

CServerSwitcher& CServer::AddSwitcher(const SwitcherConfig& config) {
    m_switchers.push_back(std::make_unique<CServerSwitcher>(*this, m_nNextKey++, config));
    return *m_switchers.back();
}

CServerSwitcher* CServer::Find(size_t key) const {
    for (const auto& sw : m_switchers)
        if (sw->nKey == key) return sw.get();
    return nullptr;
}

CServerSwitcher* CServer::FindById(const std::string& id) const {
    for (const auto& sw : m_switchers)
        if (!sw->bRetiring && sw->config.strId == id) return sw.get();
    return nullptr;
}

// May be called from any thread, the loop's own included, since the loop does not hold m_mutex
// while it handles events. Events keep the order in which they were posted.
void CServer::Post(ServerEvent event) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    m_cv.notify_one();
}

// Only queues the request, so a stop posted before Run is not lost. Post takes a mutex, so a
// signal handler must not call this directly; a thread that waits for the signal can.
void CServer::Stop() { Post(ServerEvent(ServerEvent::Kind::Stop)); }

void CServer::Reload() { Post(ServerEvent(ServerEvent::Kind::Reload)); }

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
    handlers.onTakenOver = [this](int pauseMs, bool bSaid) {
        ServerEvent e(ServerEvent::Kind::BrokerTakenOver);
        e.nVerdict = pauseMs;
        e.bRetained = bSaid;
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
    if (!m_mqtt.Start(broker, m_mqttTiming, BridgeAvailabilityTopic(Base()), PAYLOAD_OFFLINE, std::move(handlers), error)) {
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
            if (sw->phase == Phase::Idle && !m_bStopping && MayOpen(*sw) && (!due || sw->openAt < *due)) due = sw->openAt;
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
        if (m_bDevicesDirty) PublishDevices();
        if (m_bStopping && AllClosed()) break;
        OpenDue();
    }
    if (m_pWeb) m_pWeb->Stop();
    // Every switcher has been told offline as its link closed; the server itself last.
    m_mqtt.Stop(BridgeAvailabilityTopic(Base()), PAYLOAD_OFFLINE);
    ServerLog(LogLevel::Info, "stopped");
    return 0;
}

// Idle is the one phase with no completion outstanding. Opening and Closing still owe an event,
// which must be handled before the loop may end.
bool CServer::AllClosed() const {
    for (const auto& sw : m_switchers)
        if (sw->phase != Phase::Idle) return false;
    return true;
}

// A changed switcher's new link waits until the old one has closed: both may be one device.
bool CServer::MayOpen(const CServerSwitcher& sw) const {
    if (sw.bRetiring) return false;
    for (const auto& other : m_switchers)
        if (other.get() != &sw && other->bRetiring && other->config.strId == sw.config.strId) return false;
    return true;
}

void CServer::OpenDue() {
    if (m_bStopping) return;
    const auto now = Clock::now();
    for (size_t i = 0; i < m_switchers.size(); ++i) {
        CServerSwitcher& sw = *m_switchers[i];
        if (sw.phase == Phase::Idle && sw.openAt <= now && MayOpen(sw)) BeginOpen(sw);
    }
}

void CServer::Handle(ServerEvent& event) {
    using K = ServerEvent::Kind;
    switch (event.kind) {
        case K::BrokerUp:
            m_bBrokerUp = true;
            m_strBrokerProblem.clear();
            m_published.clear();  // a new session: the broker may have forgotten everything
            ServerLog(LogLevel::Info, "broker: connected");
            // The retained device list of the last run comes first: the switchers it names
            // that are no longer served are cleared (OnDevicesList).
            m_mqtt.Subscribe(BridgeTopic("devices", Base()));
            m_mqtt.Subscribe(SetSubscription(Base()));
            m_mqtt.Subscribe(RequestSubscription(Base()));
            if (!m_config.broker.strDiscoveryPrefix.empty())
                m_mqtt.Subscribe(HomeAssistantStatusTopic(m_config.broker.strDiscoveryPrefix));
            PublishAll();
            return;
        case K::BrokerLost:
            m_bBrokerUp = false;
            ServerLog(LogLevel::Warning, "broker: connection lost (" + event.strText + "); connecting again");
            return;
        case K::BrokerRefused:
            m_bBrokerUp = false;
            if (event.strText != m_strBrokerProblem)
                ServerLog(LogLevel::Warning, "broker: cannot connect: " + event.strText + "; trying again");
            m_strBrokerProblem = event.strText;
            return;
        case K::BrokerTakenOver: {
            m_bBrokerUp = false;
            const std::string who = "another client with client_id '" + m_config.broker.strClientId + "'";
            const std::string pause = std::to_string((event.nVerdict + 999) / 1000) + " s";
            ServerLog(LogLevel::Warning, event.bRetained
                                             ? "broker: " + who + " holds the connection (the broker handed the session over); trying again in " + pause
                                             : "broker: the broker ends each session right after accepting it: " + who +
                                                   " seems to hold the connection; trying again in " + pause);
            return;
        }
        case K::Message: OnMessage(event.strText, event.strPayload, event.bRetained); return;
        case K::Reload: {
            std::string error;
            DoReload(error);
            return;
        }
        case K::Stop: StartStopping(); return;
        case K::Call: event.fnCall(); return;
        default: break;
    }
    CServerSwitcher* sw = Find(event.nKey);
    if (!sw) return;  // removed by a reload since
    switch (event.kind) {
        case K::Opened: OnOpened(*sw); break;
        case K::Closed: OnClosed(*sw); break;
        case K::Handshake: OnHandshake(*sw, event.nVerdict, event.snapshot); break;
        case K::DeviceState: OnDeviceState(*sw, event.snapshot); break;
        case K::SwitchDone: OnSwitchDone(*sw, event.snapshot); break;
        case K::LinkLost: OnLinkLost(*sw, event.strText); break;
        case K::LinkMessage: ServerLog(LogLevel::Warning, sw->config.strId + ": " + event.strText); break;
        default: break;
    }
}

void CServer::StartStopping() {
    if (m_bStopping) return;
    m_bStopping = true;
    ServerLog(LogLevel::Info, "stopping");
    std::vector<CServerSwitcher*> all;  // a retiring one may be gone after its BeginClose
    for (auto& sw : m_switchers) all.push_back(sw.get());
    for (CServerSwitcher* sw : all) {
        if (sw->phase == Phase::Opening) sw->connection.CancelOpen();
        if (sw->phase == Phase::Handshaking || sw->phase == Phase::Online) BeginClose(*sw, "the server is stopping");
    }
}

namespace {

// How many more descriptors this process may open; a large number when it cannot tell.
long FreeDescriptors() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1L << 30;
    std::error_code error;
    long open = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error))
        ++open;
    if (error) return 1L << 30;
    return static_cast<long>(limit.rlim_cur) - open;
}

}  // namespace

void CServer::BeginOpen(CServerSwitcher& sw) {
    const size_t key = sw.nKey;
    if (const long free = FreeDescriptors(); free < LINK_DESCRIPTOR_RESERVE) {
        // Named once, tried again at its next turn; the others run.
        sw.phase = Phase::Idle;
        sw.openAt = Clock::now() + std::chrono::milliseconds(Timing().nPanelReconnectInterval);
        if (!m_bStopping) {
            const bool bFirst = !sw.bTried;
            sw.bTried = true;
            Problem(sw, "open", "cannot open " + sw.Where() + ": too few file descriptors left (" + std::to_string(free) +
                                    " free; raise LimitNOFILE or the limit of open files)");
            if (bFirst) PublishSwitcher(sw, false);
        }
        return;
    }
    sw.phase = Phase::Opening;
    if (!sw.connection.BeginOpen(sw.config.nLinkType, sw.config.target, [this, key] { Post(ServerEvent(ServerEvent::Kind::Opened, key)); })) {
        sw.phase = Phase::Idle;
        sw.openAt = Clock::now() + std::chrono::milliseconds(Timing().nPanelReconnectInterval);
        // The link's resources could not be had (the process is out of descriptors, say):
        // the switcher is named once and stays closed until its next try; the others run.
        const std::string why = sw.connection.LastOpenError();
        if (!why.empty() && !m_bStopping) {
            const bool bFirst = !sw.bTried;
            sw.bTried = true;
            Problem(sw, "open", "cannot open " + sw.Where() + ": " + why);
            if (bFirst) PublishSwitcher(sw, false);
        }
    }
}

void CServer::OnOpened(CServerSwitcher& sw) {
    if (sw.phase != Phase::Opening) return;
    if (!sw.connection.FinishOpen()) {
        sw.phase = Phase::Idle;
        sw.openAt = Clock::now() + std::chrono::milliseconds(Timing().nPanelReconnectInterval);
        if (sw.bRetiring) {
            FinishRetire(sw);
            return;
        }
        if (!m_bStopping) {
            const bool bFirst = !sw.bTried;
            sw.bTried = true;
            const std::string why = sw.connection.LastOpenError();
            Problem(sw, "open", "cannot open " + sw.Where() + (why.empty() ? std::string(": no device") : ": " + why));
            if (bFirst) PublishSwitcher(sw, false);
        }
        return;
    }
    sw.phase = Phase::Handshaking;
    if (m_bStopping || sw.bRetiring || !sw.connection.Start()) BeginClose(sw, "the link closed");
}

void CServer::BeginClose(CServerSwitcher& sw, const std::string& why) {
    const size_t key = sw.nKey;
    FailPending(sw, why);
    const bool bFirst = !sw.bTried;
    sw.bTried = true;
    if (sw.bOnline)
        GoOffline(sw);
    else if (bFirst)
        PublishSwitcher(sw, false);
    if (m_pWeb) m_pWeb->LinkDown(WebState(sw), sw.strProblem);  // a switch the page waits for ends here
    sw.phase = Phase::Closing;
    if (!sw.connection.BeginClose([this, key] { Post(ServerEvent(ServerEvent::Kind::Closed, key)); })) {
        sw.phase = Phase::Idle;
        sw.openAt = Clock::now() + std::chrono::milliseconds(Timing().nPanelReconnectInterval);
        if (sw.bRetiring) FinishRetire(sw);
    }
}

void CServer::OnClosed(CServerSwitcher& sw) {
    sw.connection.FinishClose();
    sw.phase = Phase::Idle;
    sw.openAt = Clock::now() + std::chrono::milliseconds(Timing().nPanelReconnectInterval);
    if (sw.bRetiring) FinishRetire(sw);  // last: it is gone after this
}

void CServer::OnHandshake(CServerSwitcher& sw, int verdict, const ConnectionSnapshot& snap) {
    if (sw.phase != Phase::Handshaking && sw.phase != Phase::Online) return;
    sw.TakeSwitch(snap);
    const auto v = static_cast<HandshakeVerdict>(verdict);
    if (v == HandshakeVerdict::Accepted) return;  // the device's first report follows
    sw.bTried = true;
    Problem(sw, VerdictCause(v), std::string("refused: ") + VerdictText(v));
    BeginClose(sw, std::string("refused: ") + VerdictText(v));
}

bool CServer::Apply(CServerSwitcher& sw, const ConnectionSnapshot& snap) {
    if (!snap.bStateKnown || snap.bSwitchPending) return false;
    const bool bRoutingChanged = !sw.bKnown || snap.nRouting != sw.nRouting;
    const bool bChanged = bRoutingChanged || snap.nRole != sw.nRole || snap.strVersionTag != sw.strVersion;
    if (bRoutingChanged) sw.strLastChange = UtcNowText();
    sw.bKnown = true;
    sw.nRouting = snap.nRouting;
    sw.nRole = snap.nRole;
    sw.strVersion = snap.strVersionTag;
    return bChanged;
}

void CServer::OnDeviceState(CServerSwitcher& sw, const ConnectionSnapshot& snap) {
    if (sw.phase == Phase::Handshaking || sw.phase == Phase::Online) sw.TakeSwitch(snap);
    if (sw.phase == Phase::Handshaking) {
        if (!snap.bStateKnown) return;
        sw.phase = Phase::Online;
        sw.bOnline = true;
        m_bDevicesDirty = true;
        sw.bTried = true;
        sw.strProblem.clear();
        sw.strProblemCause.clear();
        sw.strProblemText.clear();
        Apply(sw, snap);
        ServerLog(LogLevel::Info, sw.config.strId + ": online over " + sw.Where() + ", routing " + RoutingWord(sw.nRouting) +
                                      ", version " + DeviceTextPrintable(sw.strVersion));
        PublishSwitcher(sw, true);
        return;
    }
    if (sw.phase == Phase::Online) {
        const int before = sw.nRouting;
        if (!Apply(sw, snap)) return;
        if (sw.nRouting != before)
            ServerLog(LogLevel::Info, sw.config.strId + ": routing " + RoutingWord(sw.nRouting) + " (changed at the switcher)");
        PublishSwitcher(sw, sw.strVersion != sw.strPublishedVersion);
    }
}

void CServer::OnLinkLost(CServerSwitcher& sw, const std::string& reason) {
    if (sw.phase != Phase::Handshaking && sw.phase != Phase::Online) return;
    const char* cause = reason.find("no answer") != std::string::npos ? "no_answer" : "link_lost";
    Problem(sw, cause, "link lost (" + reason + "); opening it again every " +
                           std::to_string(Timing().nPanelReconnectInterval / 1000) + " s");
    BeginClose(sw, "the link was lost before the switcher acknowledged (" + reason + ")");
}

void CServer::OnSwitchDone(CServerSwitcher& sw, const ConnectionSnapshot& snap) {
    if (sw.phase != Phase::Online) return;
    sw.TakeSwitch(snap);
    // A set asked since is still on its way: its own acknowledgement follows.
    if (snap.nSwitchCount != sw.nSwitches || snap.bSwitchPending) return;
    if (snap.nRouting != sw.nRouting) {
        sw.nRouting = snap.nRouting;
        sw.strLastChange = UtcNowText();
        ServerLog(LogLevel::Info, sw.config.strId + ": routing " + RoutingWord(sw.nRouting));
        PublishSwitcher(sw, false);
    }
    std::vector<PendingSet> settled;
    settled.swap(sw.pending);
    bool bSuperseded = false;  // a later set asked for the routing the switcher took
    for (const PendingSet& set : settled) bSuperseded = bSuperseded || set.nRouting == sw.nRouting;
    for (const PendingSet& set : settled) {
        // A set waited only for a routing other than the one published, so the change has
        // been published by now (here or by the device's report): that is its answer.
        if (set.nRouting == sw.nRouting)
            Succeed(sw, set, true);
        else if (bSuperseded)
            Refuse(sw, set, std::string("a later set asked for ") + RoutingWord(sw.nRouting));
        else
            Refuse(sw, set, std::string("the switcher did not take it; its routing is ") + RoutingWord(sw.nRouting));
    }
    if (m_pWeb) m_pWeb->Settled(WebState(sw));
}

void CServer::OnMessage(const std::string& topic, const std::string& payload, bool retained) {
    if (IdOfSetTopic(topic, Base())) {
        OnSet(topic, payload, retained);
    } else if (const auto name = NameOfRequestTopic(topic, Base())) {
        OnRequest(*name, payload, retained);
    } else if (topic == BridgeTopic("devices", Base())) {
        // Only the list kept from before this session; our own comes back live.
        if (retained) OnDevicesList(payload);
    } else if (!m_config.broker.strDiscoveryPrefix.empty() &&
               topic == HomeAssistantStatusTopic(m_config.broker.strDiscoveryPrefix)) {
        // Home Assistant has started (again) and asks for discovery; a retained birth is
        // the one from before, and discovery went out with this session already.
        if (retained || payload != PAYLOAD_ONLINE) return;
        ServerLog(LogLevel::Info, "Home Assistant is online: discovery sent again");
        for (auto& sw : m_switchers) PublishSwitcher(*sw, true, true);
    }
}

void CServer::OnSet(const std::string& topic, const std::string& payload, bool retained) {
    const std::optional<std::string> id = IdOfSetTopic(topic, Base());
    if (!id) return;
    CServerSwitcher* sw = FindById(*id);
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
    PendingSet set;
    set.nRouting = *routing;
    set.strPayload = payload;
    StartSet(*sw, *routing, std::move(set));
}

void CServer::OnRequest(const std::string& name, const std::string& payload, bool retained) {
    if (retained) {
        ServerLog(LogLevel::Warning, "bridge/request/" + name + ": a retained request is left from before; dropped");
        return;
    }
    const BridgeRequest request = ParseBridgeRequest(payload);
    if (!request.bValid) {
        Respond(name, false, request.strError, request.strTransaction);
        return;
    }
    if (name == "health_check") {
        Respond(name, true, {}, request.strTransaction, "{\"healthy\":true}");
    } else if (name == "reload") {
        std::string error;
        const bool bOk = DoReload(error);
        Respond(name, bOk, error, request.strTransaction);
    } else if (name == "routing") {
        CServerSwitcher* sw = request.strId.empty() ? nullptr : FindById(request.strId);
        if (!sw) {
            Respond(name, false, request.strId.empty() ? "id is missing" : "no switcher '" + request.strId + "' is served",
                    request.strTransaction);
            return;
        }
        const std::optional<int> routing = ParseRoutingPayload(request.strRouting);
        if (!routing) {
            Respond(name, false, "routing must be \"A\" or \"B\"", request.strTransaction);
            return;
        }
        PendingSet set;
        set.nRouting = *routing;
        set.strPayload = payload;
        set.bRequest = true;
        set.strTransaction = request.strTransaction;
        StartSet(*sw, *routing, std::move(set));
    } else {
        Respond(name, false, "unknown request '" + name + "' (routing, health_check, reload)", request.strTransaction);
    }
}

// A routing asked over HTTP: answered at once when it cannot be written or is already
// there; else the page's request waits (ServerWeb) until the switch settles or the link goes.
void CServer::WebRouting(const std::string& id, int routing, std::function<void(WebRoutingResult)> done) {
    CServerSwitcher* sw = FindById(id);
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
    if (sw->pending.empty() && !sw->bPending && sw->nRouting == routing) {
        r.eOutcome = WebRoutingOutcome::Acknowledged;  // already there: nothing to write
        return done(std::move(r));
    }
    if (!sw->connection.RequestSwitch(routing)) {
        r.eOutcome = WebRoutingOutcome::NotConnected;
        r.strReason = "the link does not take a switch now";
        return done(std::move(r));
    }
    ServerLog(LogLevel::Info, id + ": switching to " + RoutingWord(routing) + " (web)");
    ++sw->nSwitches;
    sw->nDesired = routing;
    sw->bPending = 1;
    m_pWeb->Wait(id, routing, std::move(done));
}

void CServer::StartSet(CServerSwitcher& sw, int routing, PendingSet set) {
    const std::string& id = sw.config.strId;
    if (sw.phase != Phase::Online) {
        Refuse(sw, set, "not connected");
        return;
    }
    if (sw.pending.empty() && !sw.bPending && sw.nRouting == routing) {
        Succeed(sw, set, false);  // already there: nothing to write
        return;
    }
    if (!sw.connection.RequestSwitch(routing)) {
        Refuse(sw, set, "the link does not take a switch now");
        return;
    }
    ServerLog(LogLevel::Info, id + ": switching to " + RoutingWord(routing));
    ++sw.nSwitches;
    sw.nDesired = routing;
    sw.bPending = 1;
    sw.pending.push_back(std::move(set));
}

void CServer::Succeed(CServerSwitcher& sw, const PendingSet& set, bool bRoutingPublished) {
    const std::string& id = sw.config.strId;
    if (set.bRequest) {
        Respond("routing", true, {}, set.strTransaction,
                "{\"id\":\"" + id + "\",\"routing\":\"" + RoutingWord(sw.nRouting) + "\"}");
    } else if (!bRoutingPublished && m_bBrokerUp) {
        // The answer to a set on the routing topic is the routing: said again when unchanged.
        m_mqtt.Publish(SwitcherTopic(id, "routing", Base()), RoutingWord(sw.nRouting), true);
    }
}

void CServer::Refuse(CServerSwitcher& sw, const PendingSet& set, const std::string& reason) {
    const std::string& id = sw.config.strId;
    ServerLog(LogLevel::Warning, id + ": routing " + RoutingWord(set.nRouting) + " not carried out: " + reason);
    if (set.bRequest)
        Respond("routing", false, reason, set.strTransaction, "{\"id\":\"" + id + "\"}", false);
    else
        m_mqtt.Publish(SwitcherTopic(id, "error", Base()), ErrorJson(set.strPayload, reason), false);
}

void CServer::FailPending(CServerSwitcher& sw, const std::string& reason) {
    std::vector<PendingSet> failed;
    failed.swap(sw.pending);
    for (const PendingSet& set : failed) Refuse(sw, set, reason);
}

void CServer::Respond(const std::string& name, bool bOk, const std::string& error, const std::string& transaction,
                      const std::string& dataJson, bool bLog) {
    if (!bOk && bLog) ServerLog(LogLevel::Warning, "bridge/request/" + name + ": " + error);
    m_mqtt.Publish(BridgeTopic(("response/" + name).c_str(), Base()), ResponseJson(bOk, error, transaction, dataJson), false);
}

bool CServer::DoReload(std::string& error) {
    if (!m_reloader) {
        error = "nothing to reload: the server was started without a configuration file";
        ServerLog(LogLevel::Warning, "reload: " + error);
        return false;
    }
    if (m_bStopping) {
        error = "the server is stopping";
        return false;
    }
    ConfigResult loaded = m_reloader();
    if (!loaded.config) {
        error = loaded.error.Text();
        ServerLog(LogLevel::Warning, "reload: " + error + "; the configuration in force is kept");
        return false;
    }
    ServerConfig& next = *loaded.config;
    if (!SameBroker(next.broker, m_config.broker))
        ServerLog(LogLevel::Notice, "reload: the [broker] settings changed; they take effect at the next start");
    int nAdded = 0, nRemoved = 0, nChanged = 0, nKept = 0;
    // A switcher retired while idle is gone at once: the ids are kept apart from the switchers.
    std::vector<CServerSwitcher*> current;
    std::vector<std::string> currentIds;
    for (auto& sw : m_switchers)
        if (!sw->bRetiring) {
            current.push_back(sw.get());
            currentIds.push_back(sw->config.strId);
        }
    for (CServerSwitcher* sw : current) {
        const SwitcherConfig* wanted = nullptr;
        for (const SwitcherConfig& cfg : next.switchers)
            if (cfg.strId == sw->config.strId) wanted = &cfg;
        if (!wanted) {
            ServerLog(LogLevel::Info, sw->config.strId + ": removed from the configuration; closing it");
            ++nRemoved;
            Retire(*sw, true);
        } else if (!SameLink(*wanted, sw->config)) {
            ServerLog(LogLevel::Info, sw->config.strId + ": its link changed; opening it again");
            ++nChanged;
            const SwitcherConfig cfg = *wanted;
            Retire(*sw, false);
            AddSwitcher(cfg).openAt = Clock::now();
        } else {
            ++nKept;
            const bool bRenamed = wanted->strName != sw->config.strName;
            sw->config = *wanted;
            if (bRenamed) PublishSwitcher(*sw, true);
        }
    }
    for (const SwitcherConfig& cfg : next.switchers) {
        bool bKnown = false;
        for (const std::string& id : currentIds) bKnown = bKnown || id == cfg.strId;
        if (bKnown) continue;
        ServerLog(LogLevel::Info, cfg.strId + ": added by the configuration");
        ++nAdded;
        AddSwitcher(cfg).openAt = Clock::now();
    }
    m_config.switchers = std::move(next.switchers);
    ServerLog(LogLevel::Info, "reload: " + std::to_string(m_config.switchers.size()) + " switcher(s): " +
                                  std::to_string(nAdded) + " added, " + std::to_string(nRemoved) + " removed, " +
                                  std::to_string(nChanged) + " changed, " + std::to_string(nKept) + " kept");
    PublishInfo();
    m_bDevicesDirty = true;
    return true;
}

void CServer::Retire(CServerSwitcher& sw, bool bClear) {
    sw.bRetiring = true;
    sw.bClearOnRetire = bClear;
    const std::string why = bClear ? "the switcher was removed from the configuration"
                                   : "the switcher's link was changed by a reload";
    switch (sw.phase) {
        case Phase::Idle: FinishRetire(sw); break;
        case Phase::Opening: sw.connection.CancelOpen(); break;  // OnOpened closes it or ends it
        case Phase::Handshaking:
        case Phase::Online: BeginClose(sw, why); break;
        case Phase::Closing: break;  // OnClosed ends it
    }
}

void CServer::FinishRetire(CServerSwitcher& sw) {
    const std::string id = sw.config.strId;
    const bool bClear = sw.bClearOnRetire;
    for (auto it = m_switchers.begin(); it != m_switchers.end(); ++it)
        if (it->get() == &sw) {
            m_switchers.erase(it);
            break;
        }
    if (bClear && !FindById(id)) ClearTopics(id);
    m_bDevicesDirty = true;
}

void CServer::ClearTopics(const std::string& id) {
    if (!m_bBrokerUp) return;  // the retained device list still names it: cleared at the next connect
    // An empty retained message removes what the broker keeps.
    for (const char* leaf : {"routing", "state", "availability"}) PublishRetained(SwitcherTopic(id, leaf, Base()), "", true);
    if (!m_config.broker.strDiscoveryPrefix.empty())
        for (const std::string& topic : DiscoveryTopics(m_config.broker.strDiscoveryPrefix, id))
            PublishRetained(topic, "", true);
    ServerLog(LogLevel::Info, id + ": no longer served; its retained topics are cleared");
}

void CServer::OnDevicesList(const std::string& payload) {
    const auto ids = IdsOfDevicesJson(payload);
    if (!ids) return;
    for (const std::string& id : *ids) {
        bool bServed = false;
        for (const auto& sw : m_switchers) bServed = bServed || sw->config.strId == id;
        if (!bServed) ClearTopics(id);
    }
}

void CServer::GoOffline(CServerSwitcher& sw) {
    if (!sw.bOnline) return;
    sw.bOnline = false;
    m_bDevicesDirty = true;
    ServerLog(LogLevel::Info, sw.config.strId + ": offline");
    PublishSwitcher(sw, false);
}

void CServer::PublishRetained(const std::string& topic, const std::string& payload, bool bForce) {
    if (!m_bBrokerUp) return;
    const auto it = m_published.find(topic);
    if (!bForce && it != m_published.end() && it->second == payload) return;
    if (m_mqtt.Publish(topic, payload, true)) m_published[topic] = payload;
}

void CServer::PublishSwitcher(CServerSwitcher& sw, bool bDiscovery, bool bForceDiscovery) {
    if (m_pWeb) m_pWeb->Changed(WebState(sw));  // the page follows whether the broker is up or not
    if (!m_bBrokerUp) return;
    // Nothing is known of a switcher before its first open has ended: no "offline" before
    // it has even been tried, and no discovery that the device's version changes a moment later.
    if (!sw.bTried) return;
    const SwitcherStateView view = sw.View(Base());
    const std::string& id = sw.config.strId;
    if ((bDiscovery || sw.bDiscoveryDue) && !m_config.broker.strDiscoveryPrefix.empty()) {
        for (const DiscoveryMessage& m : {SelectDiscovery(m_config.broker.strDiscoveryPrefix, view),
                                          ConnectivityDiscovery(m_config.broker.strDiscoveryPrefix, view)})
            PublishRetained(m.strTopic, m.strPayload, bForceDiscovery);
        sw.strPublishedVersion = sw.strVersion;
    }
    sw.bDiscoveryDue = false;
    if (sw.bKnown) PublishRetained(SwitcherTopic(id, "routing", Base()), RoutingWord(sw.nRouting));
    PublishRetained(SwitcherTopic(id, "state", Base()), StateJson(view));
    PublishRetained(SwitcherTopic(id, "availability", Base()), sw.bOnline ? PAYLOAD_ONLINE : PAYLOAD_OFFLINE);
}

void CServer::PublishInfo() { PublishRetained(BridgeTopic("info", Base()), InfoJson(m_strVersion, m_strLogLevel, m_config)); }

void CServer::PublishDevices() {
    m_bDevicesDirty = false;
    std::vector<DeviceEntry> devices;
    for (const auto& sw : m_switchers) {
        if (sw->bRetiring) continue;
        devices.push_back({sw->config.strId, sw->config.strName, LinkKindWord(sw->config.eLink), sw->Target(), sw->bOnline});
    }
    PublishRetained(BridgeTopic("devices", Base()), DevicesJson(devices));
}

void CServer::PublishAll() {
    PublishRetained(BridgeAvailabilityTopic(Base()), PAYLOAD_ONLINE);
    PublishInfo();
    for (auto& sw : m_switchers)
        if (!sw->bRetiring) PublishSwitcher(*sw, true);
    m_bDevicesDirty = true;
}

void CServer::Problem(CServerSwitcher& sw, const char* cause, const std::string& text) {
    sw.strProblemCause = cause;
    sw.strProblemText = text;
    if (text == sw.strProblem) return;
    sw.strProblem = text;
    ServerLog(LogLevel::Warning, sw.config.strId + ": " + text);
    if (!sw.bOnline) PublishSwitcher(sw, false);  // else going offline publishes it, once
    else if (m_pWeb) m_pWeb->Changed(WebState(sw));
}

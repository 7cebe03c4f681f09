// The switcher server: one connection per configured switcher, each kept open (opened
// again every reconnect interval while it is lost), and one MQTT session that publishes
// what the switchers report and takes the routing they are asked for (ServerMessages.h
// has the topics). Everything the links and the broker tell arrives as an event on the
// server's one loop, the thread that calls Run; nothing of it waits on a link or the broker.
// Each retained topic is published when its value changes (and all of them again in each
// new broker session); every set ends in one answer, the device's acknowledgement or the
// reason it was not carried out. A reload applies a new configuration to the switchers
// while the untouched ones keep their links.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/ConnectionObserver.h"
#include "server/MqttClient.h"
#include "server/ServerConfig.h"
#include "web/WebBackend.h"

struct ServerEvent;
struct CServerSwitcher;
struct PendingSet;
struct ConnectionSnapshot;
class CServerWeb;
class CEventLoop;

class CServer {
public:
    explicit CServer(ServerConfig config, MqttTiming mqttTiming = {});
    ~CServer();
    CServer(const CServer&) = delete;
    CServer& operator=(const CServer&) = delete;

    // Runs until Stop: 0 after a clean stop (every switcher told offline, every link
    // closed), 1 when the MQTT client cannot be set up.
    int Run();
    // From any thread (a signal watcher, a test).
    void Stop();
    // From any thread: reads the configuration again (the reloader) and applies it.
    void Reload();

    // Before Run. Where a reload takes its configuration from; without one a reload is
    // refused. What bridge/info tells of the server.
    void SetReloader(std::function<ConfigResult()> reloader) { m_reloader = std::move(reloader); }
    void SetVersion(std::string version) { m_strVersion = std::move(version); }
    void SetLogLevelName(std::string level) { m_strLogLevel = std::move(level); }

    // For the loop's helpers: hands an event to the loop.
    void Post(ServerEvent event);
    // Hands a call to the loop (the web thread's requests).
    void PostCall(std::function<void()> call);
    // The event loop the network links run on; null when each runs on a worker.
    CEventLoop* NetLoop() const { return m_pNetLoop.get(); }

private:
    void Handle(ServerEvent& event);
    void OpenDue();
    void BeginOpen(CServerSwitcher& sw);
    void OnOpened(CServerSwitcher& sw);
    // `why`: the answer to the sets still waiting for the device.
    void BeginClose(CServerSwitcher& sw, const std::string& why);
    void OnClosed(CServerSwitcher& sw);
    void OnHandshake(CServerSwitcher& sw, int verdict, const ConnectionSnapshot& snap);
    void OnDeviceState(CServerSwitcher& sw, const ConnectionSnapshot& snap);
    void OnSwitchDone(CServerSwitcher& sw, const ConnectionSnapshot& snap);
    void OnLinkLost(CServerSwitcher& sw, const std::string& reason);
    void OnMessage(const std::string& topic, const std::string& payload, bool retained);
    void OnSet(const std::string& topic, const std::string& payload, bool retained);
    void OnRequest(const std::string& name, const std::string& payload, bool retained);
    void OnDevicesList(const std::string& payload);
    // A set from either topic: carried out, answered at once, or refused.
    void StartSet(CServerSwitcher& sw, int routing, PendingSet set);
    void Succeed(CServerSwitcher& sw, const PendingSet& set, bool bRoutingPublished);
    void Refuse(CServerSwitcher& sw, const PendingSet& set, const std::string& reason);
    void FailPending(CServerSwitcher& sw, const std::string& reason);
    void Respond(const std::string& name, bool bOk, const std::string& error, const std::string& transaction,
                 const std::string& dataJson = {}, bool bLog = true);
    bool DoReload(std::string& error);
    void Retire(CServerSwitcher& sw, bool bClear);
    void FinishRetire(CServerSwitcher& sw);
    CServerSwitcher& AddSwitcher(const SwitcherConfig& config);
    void GoOffline(CServerSwitcher& sw);
    // Takes a snapshot into what the switcher shows; true when that changed.
    bool Apply(CServerSwitcher& sw, const ConnectionSnapshot& snap);
    void PublishSwitcher(CServerSwitcher& sw, bool bDiscovery, bool bForceDiscovery = false);
    void PublishAll();
    void PublishInfo();
    void PublishDevices();
    // Publishes retained unless the broker already holds this payload from this session.
    void PublishRetained(const std::string& topic, const std::string& payload, bool bForce = false);
    void ClearTopics(const std::string& id);
    void Problem(CServerSwitcher& sw, const char* cause, const std::string& text);
    void StartStopping();
    bool AllClosed() const;
    bool MayOpen(const CServerSwitcher& sw) const;
    CServerSwitcher* Find(size_t key) const;
    CServerSwitcher* FindById(const std::string& id) const;
    const std::string& Base() const { return m_config.broker.strBaseTopic; }
    // The page and the HTTP API (ServerWeb.h): a routing asked over HTTP, on the loop.
    void WebRouting(const std::string& id, int routing, std::function<void(WebRoutingResult)> done);

    ServerConfig m_config;
    MqttTiming m_mqttTiming;
    CMqttClient m_mqtt;
    std::unique_ptr<CEventLoop> m_pNetLoop;  // before the switchers, whose links use it
    std::vector<std::unique_ptr<CServerSwitcher>> m_switchers;
    std::mutex m_mutex;  // guards m_events
    std::condition_variable m_cv;
    std::deque<ServerEvent> m_events;
    bool m_bStopping = false;
    bool m_bBrokerUp = false;
    bool m_bDevicesDirty = false;    // the device list is published after the batch of events
    std::string m_strBrokerProblem;  // the last connect failure logged, so it is told once
    std::map<std::string, std::string> m_published;  // retained topic -> payload, this session
    size_t m_nNextKey = 0;
    std::function<ConfigResult()> m_reloader;
    std::string m_strVersion = "unknown";
    std::string m_strLogLevel = "info";
    std::unique_ptr<CServerWeb> m_pWeb;  // with [web] only
};

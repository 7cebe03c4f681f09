// The switcher server: one connection per configured switcher, each kept open (opened
// again every reconnect interval while it is lost), and one MQTT session that publishes
// what the switchers report and takes the routing they are asked for (ServerMessages.h
// has the topics). Everything the links and the broker tell arrives as an event on the
// server's one loop, the thread that calls Run; nothing of it waits on a link or the broker.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/MqttClient.h"
#include "server/ServerConfig.h"
#include "web/WebBackend.h"

struct ServerEvent;
struct CServerSwitcher;
class CServerWeb;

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

    // For the loop's helpers: hands an event to the loop.
    void Post(ServerEvent event);
    // Hands a call to the loop (the web thread's requests).
    void PostCall(std::function<void()> call);

private:
    void Handle(ServerEvent& event);
    void OpenDue();
    void BeginOpen(CServerSwitcher& sw);
    void OnOpened(CServerSwitcher& sw);
    void BeginClose(CServerSwitcher& sw);
    void OnClosed(CServerSwitcher& sw);
    void OnHandshake(CServerSwitcher& sw, int verdict);
    void OnDeviceState(CServerSwitcher& sw);
    void OnLinkLost(CServerSwitcher& sw, const std::string& reason);
    void OnCheck(CServerSwitcher& sw);
    void OnSet(const std::string& topic, const std::string& payload, bool retained);
    void GoOffline(CServerSwitcher& sw);
    // Reads the connection's state; publishes what changed.
    void Refresh(CServerSwitcher& sw);
    void PublishSwitcher(CServerSwitcher& sw, bool bDiscovery);
    void PublishAll();
    void Problem(CServerSwitcher& sw, const std::string& text);
    void StartStopping();
    bool AllClosed() const;
    // The page and the HTTP API (ServerWeb.h): a routing asked over HTTP, on the loop.
    void WebRouting(const std::string& id, int routing, std::function<void(WebRoutingResult)> done);

    ServerConfig m_config;
    MqttTiming m_mqttTiming;
    CMqttClient m_mqtt;
    std::vector<std::unique_ptr<CServerSwitcher>> m_switchers;
    std::mutex m_mutex;  // guards m_events
    std::condition_variable m_cv;
    std::deque<ServerEvent> m_events;
    bool m_bStopping = false;
    bool m_bBrokerUp = false;
    std::string m_strBrokerProblem;  // the last connect failure logged, so it is told once
    std::unique_ptr<CServerWeb> m_pWeb;  // with [web] only
};

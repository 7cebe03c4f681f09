// The switcher server: one connection per configured switcher, each kept open (opened
// again every reconnect interval while it is lost), and one MQTT session that publishes
// what the switchers report and takes the routing they are asked for (ServerMessages.h
// has the topics). Everything the links and the broker tell arrives as an event on the
// server's one loop, the thread that calls Run; nothing of it waits on a link or the broker.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/ConnectionObserver.h"
#include "server/MqttClient.h"
#include "server/ServerConfig.h"

struct ServerEvent;
struct CServerSwitcher;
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

    // For the loop's helpers: hands an event to the loop.
    void Post(ServerEvent event);
    // The event loop the network links run on; null when each runs on a worker.
    CEventLoop* NetLoop() const { return m_pNetLoop.get(); }

private:
    void Handle(ServerEvent& event);
    void OpenDue();
    void BeginOpen(CServerSwitcher& sw);
    void OnOpened(CServerSwitcher& sw);
    void BeginClose(CServerSwitcher& sw);
    void OnClosed(CServerSwitcher& sw);
    void OnHandshake(CServerSwitcher& sw, int verdict, const ConnectionSnapshot& snap);
    void OnDeviceState(CServerSwitcher& sw, const ConnectionSnapshot& snap);
    void OnSwitchDone(CServerSwitcher& sw, const ConnectionSnapshot& snap);
    void OnLinkLost(CServerSwitcher& sw, const std::string& reason);
    void OnSet(const std::string& topic, const std::string& payload, bool retained);
    void GoOffline(CServerSwitcher& sw);
    // Takes the state a snapshot shows; publishes what changed.
    void Refresh(CServerSwitcher& sw, const ConnectionSnapshot& snap);
    void PublishSwitcher(CServerSwitcher& sw, bool bDiscovery);
    void PublishAll();
    void Problem(CServerSwitcher& sw, const std::string& text);
    void StartStopping();
    bool AllClosed() const;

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
    std::string m_strBrokerProblem;  // the last connect failure logged, so it is told once
};

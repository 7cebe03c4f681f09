// The server's one MQTT session, through libmosquitto, on a thread of its own: it connects,
// runs the session, and when the broker goes away connects again after a pause that doubles
// up to a ceiling (reset once a session is accepted). Every session carries the last will
// given at Start. Publish and Subscribe may be called from any thread; the handlers run on
// the client's thread and must return at once (the server hands them to its own loop).
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Event.h"
#include "server/ServerConfig.h"

struct mosquitto;
struct mosquitto_message;

constexpr int MQTT_BACKOFF_FIRST_MS = 1000;  // the first pause before connecting again
constexpr int MQTT_BACKOFF_MAX_MS = 30000;   // the longest
constexpr int MQTT_LOOP_WAIT_MS = 1000;      // the longest the client's thread waits in one turn

struct MqttTiming {
    int nBackoffFirstMs = MQTT_BACKOFF_FIRST_MS;
    int nBackoffMaxMs = MQTT_BACKOFF_MAX_MS;
};

struct MqttHandlers {
    std::function<void()> onConnected;                  // a session was accepted
    std::function<void(const std::string&)> onLost;     // an accepted session ended (the reason)
    std::function<void(const std::string&)> onRefused;  // a connect failed or was refused (the reason)
    // `retained`: a message the broker kept from before this session (a stale command).
    std::function<void(const std::string& topic, const std::string& payload, bool retained)> onMessage;
};

class CMqttClient {
public:
    CMqttClient();
    ~CMqttClient();
    CMqttClient(const CMqttClient&) = delete;
    CMqttClient& operator=(const CMqttClient&) = delete;

    // Sets up the session (credentials, TLS, the will) and starts the thread; 0 with
    // `error` set when the library refuses the settings.
    int Start(const BrokerConfig& broker, const MqttTiming& timing, const std::string& willTopic,
              const std::string& willPayload, MqttHandlers handlers, std::string& error);
    // QoS 1. 0 while no session is up (the server publishes everything again on connect).
    int Publish(const std::string& topic, const std::string& payload, bool retain);
    int Subscribe(const std::string& pattern);
    // Publishes `topic` = `payload` retained as the session's last words, ends the session
    // cleanly and joins the thread. Never hangs on a broker that is gone.
    void Stop(const std::string& topic, const std::string& payload);
    bool IsConnected() const { return m_bConnected; }

private:
    void Run();
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
    // Waits `ms` unless a stop comes first; false on a stop.
    bool PauseUnlessStopped(int ms);
    // One turn of the network work on the client's thread (MqttClient.cpp says why not
    // mosquitto_loop).
    int LoopOnce(int timeoutMs);

    mosquitto* m_pMosq = nullptr;
    BrokerConfig m_broker;
    MqttTiming m_timing;
    MqttHandlers m_handlers;
    std::thread m_thread;
    // Set by a publish or subscribe from another thread: the client's thread wakes and
    // writes what the library could not write at once.
    CEvent m_hWake;
    std::atomic<bool> m_bConnected{false};
    std::atomic<bool> m_bAccepted{false};  // this session's CONNACK was a yes
    std::mutex m_mutex;                    // guards m_bStop with m_cv
    std::condition_variable m_cv;
    bool m_bStop = false;
    std::string m_strRefusal;  // the broker's no to this session, on the client's thread
};

// The server's one MQTT session (MQTT 5), through libmosquitto, on a thread of its own: it
// connects, runs the session, and when the broker goes away connects again after a pause
// that doubles up to a ceiling (reset once a session is accepted, unless another client with
// the same client id took the session over: then the pause keeps growing, so that two
// servers given one id do not knock each other off twice a second). Every session carries
// the last will given at Start. With TLS, a certificate that does not verify is told as
// the verification's result (an authority not trusted, another host's name, expired). Publish and Subscribe may be called from any thread; the handlers run on
// the client's thread and must return at once (the server hands them to its own loop).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Event.h"
#include "server/ServerConfig.h"

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;
typedef struct ssl_ctx_st SSL_CTX;

constexpr int MQTT_BACKOFF_FIRST_MS = 1000;  // the first pause before connecting again
constexpr int MQTT_BACKOFF_MAX_MS = 30000;   // the longest
constexpr int MQTT_LOOP_WAIT_MS = 1000;      // the longest the client's thread waits in one turn
// A broker that does not say why it ends a session (mosquitto 2.0.11 just closes the old
// connection when another client takes its client id) is taken to hand the session over
// when this many sessions in a row end this soon after they were accepted.
constexpr int MQTT_SHORT_SESSION_MS = 5000;
constexpr int MQTT_SHORT_SESSIONS_TAKEN_OVER = 2;

struct MqttTiming {
    int nBackoffFirstMs = MQTT_BACKOFF_FIRST_MS;
    int nBackoffMaxMs = MQTT_BACKOFF_MAX_MS;
};

struct MqttHandlers {
    std::function<void()> onConnected;                  // a session was accepted
    std::function<void(const std::string&)> onLost;     // an accepted session ended (the reason)
    // Another client connected with the same client id: the broker said so (`bSaid`, MQTT 5's
    // reason), or ended sessions in a row right after accepting them. The next try is in `pauseMs`.
    std::function<void(int pauseMs, bool bSaid)> onTakenOver;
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
    static void OnConnect(mosquitto*, void* self, int rc, int flags, const mqtt5__property* props);
    static void OnDisconnect(mosquitto*, void* self, int rc, const mqtt5__property* props);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message, const mqtt5__property* props);
    // The TLS context the session uses: the CA file or the system's certificates, the
    // broker's host name checked, and every verification failure kept for the log.
    bool SetUpTls(std::string& error);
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
    std::atomic<bool> m_bTakenOver{false}; // the broker said another client took the session
    std::chrono::steady_clock::time_point m_acceptedAt{};  // on the client's thread
    int m_nShortSessions = 0;              // sessions in a row that ended soon after their CONNACK
    SSL_CTX* m_pSslCtx = nullptr;
    std::mutex m_mutex;                    // guards m_bStop with m_cv
    std::condition_variable m_cv;
    bool m_bStop = false;
    std::string m_strRefusal;  // the broker's no to this session, on the client's thread
};

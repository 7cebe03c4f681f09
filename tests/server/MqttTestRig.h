// What the server's tests run against: a real mosquitto broker of their own on a free
// 127.0.0.1 port with its own configuration file, and a plain MQTT client that records
// every message it sees.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

constexpr int RIG_PATIENCE_MS = 20000;  // generous: the machine is shared

// Eventually `done()` within the patience; sleeps between looks.
bool Eventually(const std::function<bool()>& done, int timeoutMs = RIG_PATIENCE_MS);

// A free TCP port on 127.0.0.1 (closed again; the caller binds it at once).
int FreeLocalPort();

class CBroker {
public:
    CBroker();  // picks a port and writes the configuration; not started
    ~CBroker();
    // Before Start: the listener speaks TLS with this certificate and key (PEM files).
    void UseTls(const std::string& certFile, const std::string& keyFile);
    // Starts mosquitto on the port; true once it accepts connections.
    bool Start();
    // Stops it (SIGTERM) and waits for it; retained messages go with it (no persistence).
    void Stop();
    int Port() const { return m_nPort; }

private:
    void WriteConfig(const std::string& listenerExtra);

    int m_nPort = 0;
    std::string m_strDir;
    int m_nPid = -1;
};

struct RigMessage {
    std::string strTopic;
    std::string strPayload;
    bool bRetained = false;
};

class CTestClient {
public:
    explicit CTestClient(int port);  // connects and subscribes to every topic (#)
    ~CTestClient();
    CTestClient(const CTestClient&) = delete;
    CTestClient& operator=(const CTestClient&) = delete;

    bool Connected(int timeoutMs = RIG_PATIENCE_MS);
    void Publish(const std::string& topic, const std::string& payload, bool retain = false);
    // The last payload seen on `topic`.
    std::optional<std::string> Last(const std::string& topic) const;
    // Waits until the last payload on `topic` is `payload`.
    bool WaitFor(const std::string& topic, const std::string& payload, int timeoutMs = RIG_PATIENCE_MS);
    // Waits until some message has been seen on `topic`.
    bool WaitForAny(const std::string& topic, int timeoutMs = RIG_PATIENCE_MS);
    std::vector<RigMessage> Messages() const;
    int Count(const std::string& topic) const;

private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);

    mosquitto* m_pMosq = nullptr;
    mutable std::mutex m_mutex;  // guards everything below
    std::condition_variable m_cv;
    bool m_bSubscribed = false;
    std::map<std::string, std::string> m_last;
    std::vector<RigMessage> m_messages;
};

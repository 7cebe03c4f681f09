/*
 * Runs a private mosquitto process for a test and records the broker's traffic through a client of
 * its own. CBroker writes its configuration into a temporary directory, spawns the process and
 * polls the port until a connection succeeds; the process reads that file as it starts, so changes
 * to it have to come earlier. In CTestClient the mosquitto library's thread delivers the
 * callbacks, which store what arrived under a mutex and wake the test thread waiting on the
 * condition variable.
 */
#include "MqttTestRig.h"

#include <arpa/inet.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace {

constexpr const char* MOSQUITTO_PATH = "/usr/sbin/mosquitto";
constexpr int LOOK_PAUSE_MS = 10;

// A completed TCP connection is the whole test. Neither TLS nor MQTT is spoken, so the same probe
// serves a plain listener and one with a certificate.
bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

}  // namespace

// The condition is looked at before the clock, so one that already holds succeeds even with a
// timeout of 0. Time spent inside `done` is not cut short.
bool Eventually(const std::function<bool()>& done, int timeoutMs) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(LOOK_PAUSE_MS));
    }
    return true;
}

int FreeLocalPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in addr is still 0 here, which lets the kernel choose a free one; getsockname then
    // reads back which it was.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// The port is fixed before the process exists, so a test can put it in a configuration early, and
// a Start after a Stop listens on the same one.
CBroker::CBroker() : m_nPort(FreeLocalPort()) {
    char dir[] = "/tmp/mq5830-broker-XXXXXX";
    m_strDir = mkdtemp(dir);
    WriteConfig({});
}

void CBroker::UseTls(const std::string& certFile, const std::string& keyFile) {
    WriteConfig("certfile " + certFile + "\nkeyfile " + keyFile + "\n");
}

// Replaces the whole file. The extra lines stand directly below `listener` because mosquitto
// applies certfile and keyfile to the listener above them.
void CBroker::WriteConfig(const std::string& listenerExtra) {
    std::ofstream conf(m_strDir + "/mosquitto.conf");
    conf << "listener " << m_nPort << " 127.0.0.1\n"
         << listenerExtra
         << "allow_anonymous true\n"
         << "persistence false\n"
         << "log_dest none\n"
         // Small messages go out at once: without it a message can wait for the peer's
         // delayed acknowledgement of the one before (up to 40 ms on Linux).
         << "set_tcp_nodelay true\n";
}

CBroker::~CBroker() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(m_strDir, ignored);
}

bool CBroker::Start() {
    const std::string conf = m_strDir + "/mosquitto.conf";
    const char* argv[] = {MOSQUITTO_PATH, "-c", conf.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, MOSQUITTO_PATH, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
    // A zero return means a child was made, not that it listens yet. The pid is kept before the
    // polling so that Stop can end the child even if the port never opens.
    m_nPid = pid;
    return Eventually([this] { return Accepts(m_nPort); });
}

void CBroker::Stop() {
    // This guard makes a second Stop, or one without a Start, do nothing. It also keeps kill from
    // being called with -1, which would signal every process the user may signal.
    if (m_nPid <= 0) return;
    kill(m_nPid, SIGTERM);
    int status = 0;
    waitpid(m_nPid, &status, 0);
    m_nPid = -1;
}

CTestClient::CTestClient(int port) {
    mosquitto_lib_init();
    // With a null id the library makes one up, which needs a clean session; several test clients
    // on one broker therefore do not displace one another. `this` comes back as `self` in the
    // callbacks.
    m_pMosq = mosquitto_new(nullptr, true, this);
    mosquitto_int_option(m_pMosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(m_pMosq, &CTestClient::OnConnect);
    mosquitto_message_callback_set(m_pMosq, &CTestClient::OnMessage);
    mosquitto_connect_async(m_pMosq, "127.0.0.1", port, 30);
    mosquitto_loop_start(m_pMosq);
}

CTestClient::~CTestClient() {
    // The library's thread has to end before the handle is destroyed and before the mutex and the
    // maps that its callbacks use are gone.
    mosquitto_disconnect(m_pMosq);
    mosquitto_loop_stop(m_pMosq, true);
    mosquitto_destroy(m_pMosq);
}

void CTestClient::OnConnect(mosquitto* mosq, void* self, int rc) {
    // A refused connection leaves m_bSubscribed false, so Connected times out and returns false.
    if (rc != 0) return;
    int mid = 0;
    mosquitto_subscribe(mosq, &mid, "#", 1);
    auto* client = static_cast<CTestClient*>(self);
    {
        std::lock_guard<std::mutex> lock(client->m_mutex);
        client->m_bSubscribed = true;
    }
    client->m_cv.notify_all();
}

void CTestClient::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* client = static_cast<CTestClient*>(self);
    RigMessage m;
    m.strTopic = message->topic;
    // A cleared retained topic arrives with length 0 and is recorded with an empty payload, which
    // is what a test waits for when it expects a clearing.
    if (message->payloadlen > 0)
        m.strPayload.assign(static_cast<const char*>(message->payload), static_cast<size_t>(message->payloadlen));
    m.bRetained = message->retain;
    {
        std::lock_guard<std::mutex> lock(client->m_mutex);
        // This copy has to come before the move below, which empties m.
        client->m_last[m.strTopic] = m.strPayload;
        client->m_messages.push_back(std::move(m));
    }
    client->m_cv.notify_all();
}

bool CTestClient::Connected(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_bSubscribed; });
}

// The client is subscribed to everything, so its own publishes come back and are recorded and
// counted like those of others.
void CTestClient::Publish(const std::string& topic, const std::string& payload, bool retain) {
    mosquitto_publish(m_pMosq, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, retain);
}

std::optional<std::string> CTestClient::Last(const std::string& topic) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_last.find(topic);
    if (it == m_last.end()) return std::nullopt;
    return it->second;
}

// Looks at the latest payload alone: one that arrived before the call succeeds at once, and one
// already replaced by another when this thread wakes is missed.
bool CTestClient::WaitFor(const std::string& topic, const std::string& payload, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        const auto it = m_last.find(topic);
        return it != m_last.end() && it->second == payload;
    });
}

bool CTestClient::WaitForAny(const std::string& topic, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_last.count(topic) != 0; });
}

std::vector<RigMessage> CTestClient::Messages() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

int CTestClient::Count(const std::string& topic) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const RigMessage& m : m_messages) n += m.strTopic == topic ? 1 : 0;
    return n;
}

#include "server/MqttClient.h"

#include <poll.h>

#include <cerrno>

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <arpa/inet.h>

#include <chrono>

namespace {

constexpr int MQTT_QOS = 1;
constexpr int MQTT_STOP_GRACE_MS = 2000;  // the longest a stop waits for the last words to go out
constexpr const char* SYSTEM_CA_PATH = "/etc/ssl/certs";

std::once_flag g_libraryOnce;

// The first verification failure of the handshake under way. The handshake runs on the
// client's own thread, so each client sees only its own.
thread_local int t_nVerifyError = X509_V_OK;

int KeepVerifyError(int ok, X509_STORE_CTX* ctx) {
    if (!ok && t_nVerifyError == X509_V_OK) t_nVerifyError = X509_STORE_CTX_get_error(ctx);
    return ok;
}

// What an operator needs to fix it, then OpenSSL's own words.
std::string VerifyText(int error, const std::string& host) {
    const std::string openssl = X509_verify_cert_error_string(error);
    switch (error) {
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
            return "the broker's certificate is signed by an authority not trusted here (ca_file) (" + openssl + ")";
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return "the broker's certificate is for another host, not " + host + " (" + openssl + ")";
        case X509_V_ERR_CERT_HAS_EXPIRED: return "the broker's certificate has expired (" + openssl + ")";
        case X509_V_ERR_CERT_NOT_YET_VALID: return "the broker's certificate is not valid yet (" + openssl + ")";
        default: return "the broker's certificate does not verify (" + openssl + ")";
    }
}

}  // namespace

CMqttClient::CMqttClient() {
    std::call_once(g_libraryOnce, [] { mosquitto_lib_init(); });
}

CMqttClient::~CMqttClient() {
    if (m_thread.joinable()) Stop({}, {});
    if (m_pMosq) mosquitto_destroy(m_pMosq);
    if (m_pSslCtx) SSL_CTX_free(m_pSslCtx);
}

bool CMqttClient::SetUpTls(std::string& error) {
    m_pSslCtx = SSL_CTX_new(TLS_client_method());
    if (!m_pSslCtx) {
        error = "cannot set up TLS";
        return false;
    }
    SSL_CTX_set_min_proto_version(m_pSslCtx, TLS1_2_VERSION);
    const int loaded = m_broker.strCaFile.empty()
                           ? SSL_CTX_load_verify_locations(m_pSslCtx, nullptr, SYSTEM_CA_PATH)
                           : SSL_CTX_load_verify_locations(m_pSslCtx, m_broker.strCaFile.c_str(), nullptr);
    if (loaded != 1) {
        error = "cannot load the certificates of " + (m_broker.strCaFile.empty() ? std::string(SYSTEM_CA_PATH) : m_broker.strCaFile);
        return false;
    }
    // The broker's name (or address) must be the certificate's: checked in the chain's
    // verification, so that a mismatch has its own result.
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(m_pSslCtx);
    in_addr v4{};
    in6_addr v6{};
    const bool bAddress = inet_pton(AF_INET, m_broker.strHost.c_str(), &v4) == 1 ||
                          inet_pton(AF_INET6, m_broker.strHost.c_str(), &v6) == 1;
    const int named = bAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, m_broker.strHost.c_str())
                               : X509_VERIFY_PARAM_set1_host(param, m_broker.strHost.c_str(), 0);
    if (named != 1) {
        error = "cannot check the broker's certificate against " + m_broker.strHost;
        return false;
    }
    SSL_CTX_set_verify(m_pSslCtx, SSL_VERIFY_PEER, &KeepVerifyError);
    // This context as it is: libmosquitto's defaults would put its own verification back.
    int rc = mosquitto_int_option(m_pMosq, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_void_option(m_pMosq, MOSQ_OPT_SSL_CTX, m_pSslCtx);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = mosquitto_strerror(rc);
        return false;
    }
    return true;
}

int CMqttClient::Start(const BrokerConfig& broker, const MqttTiming& timing, const std::string& willTopic,
                       const std::string& willPayload, MqttHandlers handlers, std::string& error) {
    m_broker = broker;
    m_timing = timing;
    m_handlers = std::move(handlers);
    m_pMosq = mosquitto_new(broker.strClientId.c_str(), true, this);
    if (!m_pMosq) {
        error = "cannot make an MQTT client";
        return 0;
    }
    mosquitto_threaded_set(m_pMosq, true);
    // MQTT 5: the broker says why it ends a session (another client took the id over).
    mosquitto_int_option(m_pMosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    // Small packets at once: without it a routing published right after the PUBACK of the
    // set that asked for it waits for the broker's delayed ACK (about 20 ms here).
    mosquitto_int_option(m_pMosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_v5_callback_set(m_pMosq, &CMqttClient::OnConnect);
    mosquitto_disconnect_v5_callback_set(m_pMosq, &CMqttClient::OnDisconnect);
    mosquitto_message_v5_callback_set(m_pMosq, &CMqttClient::OnMessage);
    int rc = mosquitto_will_set(m_pMosq, willTopic.c_str(), static_cast<int>(willPayload.size()), willPayload.data(),
                                MQTT_QOS, true);
    if (rc == MOSQ_ERR_SUCCESS && !broker.strUsername.empty())
        rc = mosquitto_username_pw_set(m_pMosq, broker.strUsername.c_str(),
                                       broker.strPassword.empty() ? nullptr : broker.strPassword.c_str());
    if (rc != MOSQ_ERR_SUCCESS) {
        error = mosquitto_strerror(rc);
        return 0;
    }
    if (broker.bTls && !SetUpTls(error)) return 0;
    m_thread = std::thread([this] { Run(); });
    return 1;
}

int CMqttClient::Publish(const std::string& topic, const std::string& payload, bool retain) {
    if (!m_bConnected) return 0;
    const int rc = mosquitto_publish(m_pMosq, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), MQTT_QOS, retain);
    m_hWake.Set();
    return rc == MOSQ_ERR_SUCCESS;
}

int CMqttClient::Subscribe(const std::string& pattern) {
    if (!m_bConnected) return 0;
    const int rc = mosquitto_subscribe(m_pMosq, nullptr, pattern.c_str(), MQTT_QOS);
    m_hWake.Set();
    return rc == MOSQ_ERR_SUCCESS;
}

void CMqttClient::Stop(const std::string& topic, const std::string& payload) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bStop) return;
        m_bStop = true;
    }
    if (m_bConnected) {
        if (!topic.empty()) Publish(topic, payload, true);
        mosquitto_disconnect(m_pMosq);
        m_hWake.Set();
    }
    m_cv.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

// True after the full pause; false as soon as a stop is set, even one set before the wait began.
bool CMqttClient::PauseUnlessStopped(int ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bStop; });
}

// One turn of the client's network work, as mosquitto_loop does it, but waiting in poll():
// mosquitto_loop waits in select(), which cannot watch a descriptor numbered 1024 or more,
// and a server with a thousand switchers holds that many before it reaches the broker.
// mosquitto_loop also wakes when another thread queues a packet (its own socket pair,
// which the library's interface does not give out): m_hWake does that here.
int CMqttClient::LoopOnce(int timeoutMs) {
    const int fd = mosquitto_socket(m_pMosq);
    if (fd < 0) return MOSQ_ERR_NO_CONN;
    pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (mosquitto_want_write(m_pMosq) ? POLLOUT : 0)), 0},
                     {m_hWake.Fd(), POLLIN, 0}};
    const int n = poll(fds, 2, timeoutMs);
    if (n < 0 && errno != EINTR) return MOSQ_ERR_ERRNO;
    if (n > 0 && (fds[1].revents & POLLIN)) m_hWake.Reset();
    if (n > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL))) {
        const int rc = mosquitto_loop_read(m_pMosq, 1);
        if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(m_pMosq) < 0) return rc;
    }
    if (mosquitto_want_write(m_pMosq)) {
        const int rc = mosquitto_loop_write(m_pMosq, 1);
        if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(m_pMosq) < 0) return rc;
    }
    return mosquitto_loop_misc(m_pMosq);
}

void CMqttClient::Run() {
    int pauseMs = m_timing.nBackoffFirstMs;
    for (;;) {
        m_bAccepted = false;
        m_bTakenOver = false;
        t_nVerifyError = X509_V_OK;
        std::string reason;
        int rc = mosquitto_connect_async(m_pMosq, m_broker.strHost.c_str(), m_broker.nPort, m_broker.nKeepAliveS);
        if (rc == MOSQ_ERR_SUCCESS) {
            std::chrono::steady_clock::time_point stopBy{};
            for (;;) {
                rc = LoopOnce(MQTT_LOOP_WAIT_MS);
                if (rc != MOSQ_ERR_SUCCESS) break;
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_bStop) continue;
                // A stop: the last words and the goodbye go out, or the grace runs out.
                if (!m_bConnected && !m_bAccepted) break;
                const auto now = std::chrono::steady_clock::now();
                if (stopBy == std::chrono::steady_clock::time_point{})
                    stopBy = now + std::chrono::milliseconds(MQTT_STOP_GRACE_MS);
                else if (now > stopBy)
                    break;
            }
        }
        m_bConnected = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bStop) return;
        }
        reason = mosquitto_strerror(rc);  // for MOSQ_ERR_ERRNO, the system's text
        if (t_nVerifyError != X509_V_OK) reason = "TLS: " + VerifyText(t_nVerifyError, m_broker.strHost);
        if (m_bAccepted) {
            const auto lived = std::chrono::steady_clock::now() - m_acceptedAt;
            m_nShortSessions = lived < std::chrono::milliseconds(MQTT_SHORT_SESSION_MS) ? m_nShortSessions + 1 : 0;
        }
        if (m_bAccepted && (m_bTakenOver || m_nShortSessions >= MQTT_SHORT_SESSIONS_TAKEN_OVER)) {
            // Not a broken network: connecting again at once would take it back, and the
            // other client would do the same.
            if (m_handlers.onTakenOver) m_handlers.onTakenOver(pauseMs, m_bTakenOver);
        } else if (m_bAccepted) {
            pauseMs = m_timing.nBackoffFirstMs;
            if (m_handlers.onLost) m_handlers.onLost(reason);
        } else if (m_handlers.onRefused) {
            m_handlers.onRefused(m_strRefusal.empty() ? reason : m_strRefusal);
        }
        m_strRefusal.clear();
        if (!PauseUnlessStopped(pauseMs)) return;
        pauseMs = std::min(pauseMs * 2, m_timing.nBackoffMaxMs);
    }
}

void CMqttClient::OnConnect(mosquitto*, void* self, int rc, int, const mqtt5__property*) {
    auto* client = static_cast<CMqttClient*>(self);
    if (rc != 0) {
        client->m_strRefusal = std::string("refused: ") + mosquitto_reason_string(rc);
        return;
    }
    client->m_bAccepted = true;
    client->m_acceptedAt = std::chrono::steady_clock::now();
    client->m_bConnected = true;
    if (client->m_handlers.onConnected) client->m_handlers.onConnected();
}

void CMqttClient::OnDisconnect(mosquitto*, void* self, int rc, const mqtt5__property*) {
    auto* client = static_cast<CMqttClient*>(self);
    client->m_bConnected = false;
    if (rc == MQTT_RC_SESSION_TAKEN_OVER) client->m_bTakenOver = true;
}

void CMqttClient::OnMessage(mosquitto*, void* self, const mosquitto_message* message, const mqtt5__property*) {
    auto* client = static_cast<CMqttClient*>(self);
    if (!client->m_handlers.onMessage || !message->topic) return;
    std::string payload;
    if (message->payload && message->payloadlen > 0)
        payload.assign(static_cast<const char*>(message->payload), static_cast<size_t>(message->payloadlen));
    client->m_handlers.onMessage(message->topic, payload, message->retain);
}

/*
 * Serves a page, a JSON API and a server-sent event stream over HTTP or TLS, all on one io_context
 * run by a single thread. The public setters post their work to that thread, so the switcher list,
 * the log and the client lists need no lock. A session reads a request, WebRouteRequest decides
 * what it asks for without touching the socket, and the session then answers, sends a file, turns
 * into an event stream or hands a routing change to the backend and waits for its outcome. Stop
 * closes the connections on that same thread and then joins it.
 */
#include "web/WebServer.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/UtcTime.h"
#include "protocol/DeviceText.h"
#include "protocol/LinkBuffer.h"

#ifndef MQ5830_WEB_ROOT
// Used when the build names no folder; a strRoot in the configuration overrides either one at run
// time.
#define MQ5830_WEB_ROOT "/usr/share/mq5830/www"
#endif

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Json = nlohmann::json;

const char* WebDefaultRoot() { return MQ5830_WEB_ROOT; }

bool WebTokenEquals(const std::string& given, const std::string& expected) {
    // Every byte of the longer side is looked at, whatever differs first.
    const size_t n = std::max(given.size(), expected.size());
    // Unequal lengths count as a difference from the start; with the zero padding below, "abc"
    // would otherwise equal "abc" followed by a NUL byte.
    unsigned char diff = given.size() == expected.size() ? 0 : 1;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        const unsigned char b = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
        diff |= static_cast<unsigned char>(a ^ b);
    }
    // An empty expected token matches nothing, not even an empty given one.
    return diff == 0 && !expected.empty();
}

// Accepts an object with exactly one member: {"routing":"b"} gives ROUTING_B, while
// {"routing":"B","x":1}, {"routing":1} and {"routing":"AB"} give -1, which the caller answers with
// 400.
int ParseRoutingBody(const std::string& body) {
    // The false turns exceptions off: malformed text gives a discarded value, which the next line
    // catches.
    const Json j = Json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object() || j.size() != 1 || !j.contains("routing")) return -1;
    const Json& r = j["routing"];
    if (!r.is_string()) return -1;
    const std::string word = r.get<std::string>();
    if (word == "A" || word == "a") return ROUTING_A;
    if (word == "B" || word == "b") return ROUTING_B;
    return -1;
}

namespace {

// The one JSON shape of a switcher, shared by the list, the single answers and the stream's
// events. What is not known is sent as null rather than as an empty string.
Json StateObject(const WebSwitcherState& s) {
    Json j;
    j["id"] = s.strId;
    j["name"] = s.strName;
    j["link"] = s.strLink;
    j["target"] = s.strTarget;
    j["online"] = s.bOnline;
    // Until the device has been read, nRouting may hold just its default, so bKnown decides
    // whether it is shown at all.
    j["routing"] = s.bKnown ? Json(s.nRouting == ROUTING_B ? "B" : "A") : Json(nullptr);
    // Device text escaped as the tool shows it, so it is readable and never markup or control.
    j["version"] = s.strVersion.empty() ? Json(nullptr) : Json(DeviceTextPrintable(s.strVersion));
    j["last_change"] = s.strLastChange.empty() ? Json(nullptr) : Json(s.strLastChange);
    j["problem"] = s.strProblem.empty() ? Json(nullptr) : Json(s.strProblem);
    return j;
}

// Bytes that are not valid UTF-8 are replaced, since the default handler throws and an exception
// leaving the web thread would end the program. The output is compact, on a single line, as
// SseFrame needs it.
std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string ListJsonOf(const std::vector<WebSwitcherState>& switchers) {
    Json list = Json::array();
    for (const WebSwitcherState& s : switchers) list.push_back(StateObject(s));
    return Dump(list);
}

std::string ErrorBody(const std::string& error, const std::string& reason) {
    return Dump(Json{{"error", error}, {"reason", reason}});
}


struct StaticFile {
    const char* path;
    const char* file;
    const char* type;
};
// A target is compared with path as a whole, so "/app.js?v=1" matches nothing, and the name of the
// file opened is taken from this table, not from the request.
constexpr StaticFile STATIC_FILES[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/index.html", "index.html", "text/html; charset=utf-8"},
    {"/app.js", "app.js", "text/javascript; charset=utf-8"},
    {"/style.css", "style.css", "text/css; charset=utf-8"},
    {"/favicon.svg", "favicon.svg", "image/svg+xml"},
};

// Everything the web thread keeps; touched on that thread only, apart from the queue.
class CEventClient;

}  // namespace

// Shared by CWebServer, its thread, the sessions and the pending handlers, so a late handler still
// finds it alive. Start uses it directly before the thread exists, and Stop again after the thread
// has ended; in between it belongs to the web thread.
struct CWebServer::Impl : std::enable_shared_from_this<CWebServer::Impl> {
    Impl(WebConfig c, CWebBackend& b) : config(std::move(c)), backend(b), acceptor(ioc), keepalive(ioc) {}

    WebConfig config;
    CWebBackend& backend;
    // The hint 1 promises that one thread at a time runs the handlers; posting from other threads
    // is still allowed.
    net::io_context ioc{1};
    std::optional<ssl::context> tls;
    tcp::acceptor acceptor;
    net::steady_timer keepalive;
    std::thread thread;
    int nPort = 0;
    // Raised and lowered by the session's constructor and destructor, so a closed connection
    // counts until its last handler has let go of it.
    size_t nClients = 0;
    std::vector<WebSwitcherState> switchers;  // in the configuration's order
    std::deque<std::string> log;              // the recent events, as their JSON
    // Weak pointers, so neither list keeps a session alive; pending handlers do that, and expired
    // entries are swept out in passing.
    std::list<std::weak_ptr<CEventClient>> events;   // the clients of the event stream
    std::list<std::weak_ptr<CEventClient>> sessions; // every connection, to close them at a stop
    bool bStopping = false;

    void Accept();
    void Shutdown();
    void Broadcast(const std::string& event, const std::string& data);
    void Keepalive();
    std::string ListJson() const { return ListJsonOf(switchers); }
    // Returns the stored text itself, so the live event and a later snapshot carry the same entry
    // with the same time.
    std::string AddLog(const std::string& id, const std::string& text) {
        const std::string entry = Dump(Json{{"time", UtcNowText()}, {"id", id}, {"text", text}});
        log.push_back(entry);
        while (log.size() > WEB_LOG_LINES) log.pop_front();
        return entry;
    }
};

namespace {

// A client of the event stream: a queue of what it has not taken yet, bounded, and one
// write at a time. A client that falls too far behind, or stops reading, is dropped; its
// page connects again and starts from a fresh list.
class CEventClient : public std::enable_shared_from_this<CEventClient> {
public:
    virtual ~CEventClient() = default;
    // Starts a write only when the queue was empty; otherwise the write under way goes on to this
    // text when its turn comes. The text being written stays at the front and still counts towards
    // the backlog.
    void Send(std::string text) {
        if (m_bClosed) return;
        m_nQueued += text.size();
        m_queue.push_back(std::move(text));
        // Checked after the push, so a single text larger than the limit closes the client as
        // well.
        if (m_nQueued > WEB_EVENT_BACKLOG) {
            Close();
            return;
        }
        if (m_queue.size() == 1) WriteNext();
    }

protected:
    // Must leave the front in the queue until its write has ended: Send takes a queue of one as
    // the sign that nothing is being written.
    virtual void WriteNext() = 0;

public:
    // Can be called more than once for a client: by a full backlog, by a failed read or write, and
    // by the server's stop.
    virtual void Close() = 0;

protected:
    // A deque keeps its front string in place when others are pushed behind it, which the
    // asynchronous write reading from that string relies on.
    std::deque<std::string> m_queue;
    size_t m_nQueued = 0;
    bool m_bClosed = false;
};

// The blank line ends the event: "log" with {} gives "event: log", "data: {}" and an empty line.
// The data must hold no line break, as a second line would need a "data:" of its own.
std::string SseFrame(const std::string& event, const std::string& data) {
    return "event: " + event + "\ndata: " + data + "\n\n";
}

bool IsTimeout(const beast::error_code& ec) { return ec == beast::error::timeout; }

// One connection, plain or TLS according to Stream. Each pending operation holds a shared_ptr to
// the session, so a handler that returns without starting another lets it be destroyed, which also
// closes the socket.
template <class Stream>
class CSession : public CEventClient {
public:
    CSession(std::shared_ptr<CWebServer::Impl> server, Stream stream)
        : m_server(std::move(server)), m_stream(std::move(stream)), m_deadline(m_server->ioc) {
        ++m_server->nClients;
    }
    // Kept out of the constructor because weak_from_this is empty until make_shared has finished.
    // Sweeping here keeps the list from growing with every connection there ever was.
    void Register() {
        m_server->sessions.remove_if([](const std::weak_ptr<CEventClient>& w) { return w.expired(); });
        m_server->sessions.push_back(weak_from_this());
    }
    ~CSession() override { --m_server->nClients; }

    void Run() {
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            Read();
        } else {
            // Limits the handshake, so a client that connects and then says nothing does not hold
            // its place for good.
            beast::get_lowest_layer(m_stream).expires_after(std::chrono::milliseconds(WEB_READ_TIMEOUT_MS));
            m_stream.async_handshake(ssl::stream_base::server,
                                     [self = Self()](beast::error_code ec) {
                                         if (!ec) self->Read();
                                     });
        }
    }

private:
    // shared_from_this comes from the base class and gives a CEventClient, hence the cast.
    std::shared_ptr<CSession> Self() { return std::static_pointer_cast<CSession>(shared_from_this()); }
    CWebServer::Impl& Server() { return *m_server; }

    void Read() {
        // A parser reads one message, so each request on a kept connection gets a new one.
        // m_buffer stays, since it may already hold the start of the next request.
        m_parser.emplace();
        m_parser->header_limit(WEB_HEADER_LIMIT);
        m_parser->body_limit(WEB_BODY_LIMIT);
        // Covers the whole request, header and body, and also how long a kept connection may sit
        // idle before the next one.
        beast::get_lowest_layer(m_stream).expires_after(std::chrono::milliseconds(WEB_READ_TIMEOUT_MS));
        http::async_read(m_stream, m_buffer, *m_parser, [self = Self()](beast::error_code ec, size_t) { self->OnRead(ec); });
    }

    void OnRead(beast::error_code ec) {
        if (ec == http::error::end_of_stream || IsTimeout(ec)) return Shutdown();
        if (ec == http::error::body_limit) return Answer(http::status::payload_too_large, ErrorBody("too large", "the body is larger than " + std::to_string(WEB_BODY_LIMIT) + " bytes"), false);
        if (ec == http::error::header_limit) return Answer(http::status::request_header_fields_too_large, ErrorBody("too large", "the header is larger than " + std::to_string(WEB_HEADER_LIMIT) + " bytes"), false);
        if (ec) return Answer(http::status::bad_request, ErrorBody("bad request", ec.message()), false);
        // Kept in a member because Answer looks at its method and its keep-alive wish later, for a
        // routing request after the wait for the device.
        m_request = m_parser->release();
        Route();
    }

    // The decision is made from the request, the token and the current list alone; only acting on
    // it needs the session.
    void Route() {
        const WebRoute route = WebRouteRequest(WebRequestViewOf(m_request), m_server->config.strToken, m_server->switchers);
        switch (route.eKind) {
            case WebRoute::Kind::File: return File(route);
            case WebRoute::Kind::Events: return StartEvents();
            case WebRoute::Kind::Routing: return PutRouting(route.strId, route.nRouting);
            case WebRoute::Kind::Answer: break;
        }
        Reply(route);
    }

    // The extra headers travel in members because Answer has no parameters for them; it clears
    // them once used, so the next answer on this connection does not repeat them.
    void Reply(const WebRoute& route) {
        m_strAllow = route.strAllow;
        m_bAuthHeader = route.bAuthenticate;
        Answer(static_cast<http::status>(route.nStatus), route.strBody, route.bKeepAlive);
    }

    // Two outcomes can arrive, one from the deadline and one from the backend, and m_bWaiting lets
    // only the first answer. Both are handled on the web thread, so a plain bool is enough.
    void PutRouting(const std::string& id, int routing) {
        // The answer waits for the device; the read time-out does not count meanwhile, but
        // the request's own deadline does, whatever the link does meanwhile.
        beast::get_lowest_layer(m_stream).expires_never();
        auto self = Self();
        m_bWaiting = true;
        m_deadline.expires_after(std::chrono::milliseconds(WEB_SWITCH_DEADLINE_MS));
        m_deadline.async_wait([self](beast::error_code ec) {
            // An error means that Outcome cancelled the timer. The flag is tested too, because a
            // timer that has already expired may have its handler queued when the cancel comes.
            if (ec || !self->m_bWaiting) return;
            WebRoutingResult r;
            r.eOutcome = WebRoutingOutcome::NoAnswer;
            r.strReason = "no acknowledgement from the device within " + std::to_string(WEB_SWITCH_DEADLINE_MS / 1000) + " s";
            self->Outcome(r);
        });
        net::io_context& ioc = m_server->ioc;
        // The callback may run on any thread, so it does nothing but post. The captured self keeps
        // the session alive, and through it the io_context that ioc refers to.
        m_server->backend.RequestRouting(id, routing, [self, &ioc](WebRoutingResult result) {
            net::post(ioc, [self, result = std::move(result)] { self->Outcome(result); });
        });
    }

    void Outcome(const WebRoutingResult& r) {
        if (!m_bWaiting) return;  // answered already: the deadline came first
        m_bWaiting = false;
        m_deadline.cancel();
        Reply(WebRoutingAnswer(r));
    }

    void File(const WebRoute& f) {
        const std::string root = m_server->config.strRoot.empty() ? WebDefaultRoot() : m_server->config.strRoot;
        // Opened anew for each request, so a replaced file is served without a restart. It is read
        // whole, which gives the answer its length.
        std::ifstream in(std::filesystem::path(root) / f.strFile, std::ios::binary);
        if (!in) return Answer(http::status::not_found, ErrorBody("not found", "the page's file " + f.strFile + " is not installed"));
        std::ostringstream text;
        text << in.rdbuf();
        Answer(http::status::ok, text.str(), true, f.strType.c_str());
    }

    static void Secure(http::response<http::string_body>& res) {
        // Nothing from another host, no framing, no guessing of types.
        res.set("Content-Security-Policy",
                "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
                "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
        res.set("X-Content-Type-Options", "nosniff");
        res.set("Referrer-Policy", "no-referrer");
        res.set(http::field::cache_control, "no-store");
    }

    void Answer(http::status status, std::string body, bool bKeepAlive = true,
                const char* type = "application/json; charset=utf-8") {
        // async_write only refers to the response, so the handler holds it until the write has
        // ended. 11 stands for HTTP/1.1.
        auto res = std::make_shared<http::response<http::string_body>>(status, 11);
        res->set(http::field::server, "mq5830d");
        res->set(http::field::content_type, type);
        Secure(*res);
        if (!m_strAllow.empty()) res->set(http::field::allow, m_strAllow);
        if (m_bAuthHeader) res->set(http::field::www_authenticate, "Bearer");
        m_strAllow.clear();
        m_bAuthHeader = false;
        const bool bHead = m_request.method() == http::verb::head;
        res->body() = std::move(body);
        res->keep_alive(bKeepAlive && m_request.keep_alive());
        // Sets Content-Length from the body. For HEAD the body is emptied only afterwards, so the
        // header still gives the length that a GET would have.
        res->prepare_payload();
        if (bHead) res->body().clear();
        beast::get_lowest_layer(m_stream).expires_after(std::chrono::milliseconds(WEB_WRITE_TIMEOUT_MS));
        http::async_write(m_stream, *res, [self = Self(), res](beast::error_code ec, size_t) {
            if (ec) return;
            // The next read starts only when this answer is out, so requests sent ahead are
            // answered one by one in order. During a stop no new read begins, which lets the
            // thread run out of work.
            if (!res->keep_alive() || self->m_server->bStopping) return self->Shutdown();
            self->Read();
        });
    }

    void StartEvents() {
        auto res = std::make_shared<http::response<http::empty_body>>(http::status::ok, 11);
        res->set(http::field::server, "mq5830d");
        res->set(http::field::content_type, "text/event-stream; charset=utf-8");
        res->set(http::field::cache_control, "no-store");
        res->set("X-Content-Type-Options", "nosniff");
        res->keep_alive(false);  // the stream ends with the connection
        auto sr = std::make_shared<http::response_serializer<http::empty_body>>(*res);
        beast::get_lowest_layer(m_stream).expires_after(std::chrono::milliseconds(WEB_WRITE_TIMEOUT_MS));
        // Sends the header alone, with no length given, so the client takes everything up to the
        // close as the stream.
        http::async_write_header(m_stream, *sr, [self = Self(), res, sr](beast::error_code ec, size_t) {
            if (ec) return;
            CWebServer::Impl& server = self->Server();
            // Joining the list and queueing the snapshot happen in one handler, so no broadcast
            // falls between them: earlier changes are in the snapshot and later ones follow it.
            server.events.push_back(self);
            self->Drain();
            std::string log = "[";
            // The entries are JSON text already, so they are joined rather than parsed again: two
            // entries x and y give [x,y].
            for (size_t i = 0; i < server.log.size(); ++i) log += (i ? "," : "") + server.log[i];
            self->Send(SseFrame("snapshot", "{\"switchers\":" + server.ListJson() + ",\"log\":" + log + "]}"));
        });
    }

    // The stream's client sends nothing more; a read stays pending to see it go (and keeps
    // this session alive until then).
    void Drain() {
        m_stream.async_read_some(net::buffer(m_drain), [self = Self()](beast::error_code ec, size_t) {
            if (ec) return self->Close();
            self->Drain();
        });
    }

    void WriteNext() override {
        // The time starts again for each text, so a client that stops taking data fails its write
        // and is closed.
        beast::get_lowest_layer(m_stream).expires_after(std::chrono::milliseconds(WEB_WRITE_TIMEOUT_MS));
        net::async_write(m_stream, net::buffer(m_queue.front()), [self = Self()](beast::error_code ec, size_t) {
            if (ec) return self->Close();
            // The size is subtracted while the string still exists, before pop_front destroys it.
            self->m_nQueued -= self->m_queue.front().size();
            self->m_queue.pop_front();
            if (!self->m_queue.empty() && !self->m_bClosed) self->WriteNext();
        });
    }

    void Close() override {
        if (m_bClosed) return;
        m_bClosed = true;
        beast::error_code ec;
        // Acts on the TCP socket beneath any TLS layer, without a closing handshake. Pending
        // operations then end with an error, and their handlers release the session. The result is
        // ignored, as the peer may have gone already.
        beast::get_lowest_layer(m_stream).socket().shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(m_stream).close();
    }

    // Ends the sending side only, so the client can read the last answer to its end. The socket is
    // closed when the session is destroyed.
    void Shutdown() {
        beast::error_code ec;
        beast::get_lowest_layer(m_stream).socket().shutdown(tcp::socket::shutdown_send, ec);
    }

    std::shared_ptr<CWebServer::Impl> m_server;
    Stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    http::request<http::string_body> m_request;
    std::string m_strAllow;
    bool m_bAuthHeader = false;
    net::steady_timer m_deadline;  // a routing request's answer
    char m_drain[256];             // what an event stream's client sends, thrown away
    bool m_bWaiting = false;       // a routing request waits for its outcome
};

}  // namespace

void CWebServer::Impl::Accept() {
    acceptor.async_accept(ioc, [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
        // Shutdown closes the acceptor, which ends the pending accept with this error and breaks
        // the chain of accepts.
        if (ec == net::error::operation_aborted) return;
        if (!ec) {
            // Event streams and unfinished TLS handshakes count too. A client over the limit is
            // closed without an HTTP answer.
            if (self->nClients >= WEB_MAX_CLIENTS) {
                socket.close(ec);
            } else {
                // Lets small event frames leave at once instead of waiting to be joined with later
                // data.
                socket.set_option(tcp::no_delay(true), ec);
                beast::tcp_stream stream(std::move(socket));
                if (self->tls) {
                    auto session = std::make_shared<CSession<beast::ssl_stream<beast::tcp_stream>>>(
                        self, beast::ssl_stream<beast::tcp_stream>(std::move(stream), *self->tls));
                    session->Register();
                    session->Run();
                } else {
                    auto session = std::make_shared<CSession<beast::tcp_stream>>(self, std::move(stream));
                    session->Register();
                    session->Run();
                }
            }
        }
        self->Accept();
    });
}

void CWebServer::Impl::Shutdown() {
    // Set first, so a handler that is already queued with success starts neither another read nor
    // another keepalive round.
    bStopping = true;
    beast::error_code ec;
    acceptor.close(ec);
    keepalive.cancel();
    for (auto& weak : sessions)
        if (auto session = weak.lock()) session->Close();
    sessions.clear();
    events.clear();
}

void CWebServer::Impl::Broadcast(const std::string& event, const std::string& data) {
    const std::string frame = SseFrame(event, data);
    // Send may close a client but does not change this list, so only the erase of an expired entry
    // moves the iterator specially.
    for (auto it = events.begin(); it != events.end();) {
        if (auto client = it->lock()) {
            client->Send(frame);
            ++it;
        } else {
            it = events.erase(it);
        }
    }
}

// A line that begins with a colon is a comment to an event-stream reader, so the page sees
// nothing. On a quiet stream it forces a write, which fails or times out when the client has
// vanished and so gets it dropped.
void CWebServer::Impl::Keepalive() {
    keepalive.expires_after(std::chrono::milliseconds(WEB_KEEPALIVE_MS));
    keepalive.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (ec || self->bStopping) return;
        for (auto it = self->events.begin(); it != self->events.end();) {
            if (auto client = it->lock()) {
                client->Send(": still here\n\n");
                ++it;
            } else {
                it = self->events.erase(it);
            }
        }
        self->Keepalive();
    });
}

CWebServer::CWebServer(WebConfig config, CWebBackend& backend)
    : m_p(std::make_shared<Impl>(std::move(config), backend)) {}

CWebServer::~CWebServer() { Stop(); }

// Runs on the caller's thread before the web thread exists, so it may use Impl directly. On
// failure it returns 0 with the reason in error, and no thread has been started.
int CWebServer::Start(std::string& error) {
    Impl& s = *m_p;
    beast::error_code ec;
    if (!s.config.strTlsCert.empty()) {
        s.tls.emplace(ssl::context::tls_server);
        // With these versions switched off, TLS 1.2 is the oldest one accepted.
        s.tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                           ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
        s.tls->use_certificate_chain_file(s.config.strTlsCert, ec);
        if (ec) {
            error = "tls_cert " + s.config.strTlsCert + ": " + ec.message();
            return 0;
        }
        s.tls->use_private_key_file(s.config.strTlsKey, ssl::context::pem, ec);
        if (ec) {
            error = "tls_key " + s.config.strTlsKey + ": " + ec.message();
            return 0;
        }
    }
    // make_address takes numeric addresses only, so "localhost" is turned into one here; any other
    // name fails with an error.
    const std::string host = s.config.strHost == "localhost" ? "127.0.0.1" : s.config.strHost;
    const net::ip::address address = net::ip::make_address(host, ec);
    if (ec) {
        error = "host " + s.config.strHost + ": " + ec.message();
        return 0;
    }
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(s.config.nPort));
    const std::string where = s.config.strHost + ":" + std::to_string(s.config.nPort);
    // Each step runs only while ec is clear, so the message below tells of the first one that
    // failed.
    s.acceptor.open(endpoint.protocol(), ec);
    if (!ec) s.acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) s.acceptor.bind(endpoint, ec);
    if (!ec) s.acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + where + ": " + ec.message();
        return 0;
    }
    // Read back from the socket, because port 0 lets the system choose one.
    s.nPort = s.acceptor.local_endpoint().port();
    // The first accept and the timer are set going before the thread starts, since run() returns
    // as soon as it has no work.
    s.Accept();
    s.Keepalive();
    s.thread = std::thread([p = m_p] { p->ioc.run(); });
    return 1;
}

void CWebServer::Stop() {
    // Makes a second call do nothing, such as the destructor's after an explicit Stop, and also a
    // Stop without a successful Start.
    if (!m_p->thread.joinable()) return;
    // Every connection is closed and its last handler runs; then the thread has no work left.
    net::post(m_p->ioc, [p = m_p] { p->Shutdown(); });
    m_p->thread.join();
    // After run() has returned the context counts as stopped, and poll would do nothing without
    // this. The remaining handlers then run on the caller's thread, the web thread being gone.
    m_p->ioc.restart();
    m_p->ioc.poll();  // anything handed over after the last client went
}

int CWebServer::Port() const { return m_p->nPort; }

// Can be called before Start: the posted work waits in the context until the thread runs it.
void CWebServer::SetSwitchers(std::vector<WebSwitcherState> switchers) {
    net::post(m_p->ioc, [p = m_p, list = std::move(switchers)]() mutable {
        p->switchers = std::move(list);
        // This snapshot has no "log" member, unlike the one that opens a stream.
        p->Broadcast("snapshot", "{\"switchers\":" + p->ListJson() + "}");
    });
}

void CWebServer::Update(WebSwitcherState state) {
    net::post(m_p->ioc, [p = m_p, state = std::move(state)]() mutable {
        for (WebSwitcherState& s : p->switchers)
            if (s.strId == state.strId) {
                // The state is moved from here, so the loop has to end with this match. A state
                // whose id is not in the list is dropped without an event.
                s = std::move(state);
                p->Broadcast("switcher", Dump(StateObject(s)));
                return;
            }
    });
}

void CWebServer::Log(std::string id, std::string text) {
    net::post(m_p->ioc, [p = m_p, id = std::move(id), text = std::move(text)] {
        p->Broadcast("log", p->AddLog(id, text));
    });
}

std::string WebStateJson(const WebSwitcherState& state) { return Dump(StateObject(state)); }

namespace {

WebRoute Reply(int status, std::string body, bool bKeepAlive = true) {
    WebRoute r;
    r.nStatus = status;
    r.strBody = std::move(body);
    r.bKeepAlive = bKeepAlive;
    return r;
}

// strAllow becomes the Allow header, which names the method that would have worked.
WebRoute MethodNotAllowed(const char* allow) {
    WebRoute r = Reply(405, ErrorBody("method not allowed", std::string("use ") + allow));
    r.strAllow = allow;
    return r;
}

// Without a token, only a name of this machine is taken as the Host: a page whose own name
// an attacker points at 127.0.0.1 (DNS rebinding) reaches nothing.
bool HostAccepted(std::string_view given, const std::string& token) {
    if (!token.empty()) return true;
    std::string host(given);
    // "[::1]:8080" gives "::1" and "localhost:8080" gives "localhost". A bracket that is never
    // closed gives an empty host, which is refused below.
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        host = close == std::string::npos ? std::string() : host.substr(1, close - 1);
    } else if (const size_t colon = host.find(':'); colon != std::string::npos) {
        host.resize(colon);
    }
    beast::error_code ec;
    // Parsed only to learn whether the host is numeric: any IP address passes, not just a loopback
    // one, and "localhost" is the only name that does.
    net::ip::make_address(host, ec);
    return !host.empty() && (!ec || host == "localhost");
}

bool Authorised(std::string_view value, const std::string& token) {
    // With no token configured, a change needs none.
    if (token.empty()) return true;
    const std::string_view scheme = "Bearer ";
    // substr shortens to what is there, so a short value simply differs, and the cut on the next
    // line stays in range: "Bearer abc" leaves "abc".
    if (value.substr(0, scheme.size()) != scheme) return false;
    return WebTokenEquals(std::string(value.substr(scheme.size())), token);
}

}  // namespace

// Tests the Host, then the files, the event stream, the list and the single switcher, in that
// order, and answers 404 when none fits. It changes nothing itself: files, streams and routing
// changes are returned as a kind for the session to carry out.
WebRoute WebRouteRequest(const WebRequestView& request, const std::string& token,
                         const std::vector<WebSwitcherState>& switchers) {
    if (!HostAccepted(request.host, token))
        return Reply(421, ErrorBody("misdirected", "this server answers to its address or localhost only"), false);
    const std::string target(request.target);
    const bool bRead = request.method == "GET" || request.method == "HEAD";
    for (const StaticFile& f : STATIC_FILES)
        if (target == f.path) {
            if (!bRead) return MethodNotAllowed("GET");
            WebRoute r;
            r.eKind = WebRoute::Kind::File;
            r.strFile = f.file;
            r.strType = f.type;
            return r;
        }
    const std::string api = "/api/switchers";
    if (target == "/api/events") {
        // HEAD is refused here, unlike on the other paths that are read.
        if (request.method != "GET") return MethodNotAllowed("GET");
        WebRoute r;
        r.eKind = WebRoute::Kind::Events;
        return r;
    }
    if (target == api) {
        if (!bRead) return MethodNotAllowed("GET");
        return Reply(200, ListJsonOf(switchers));
    }
    if (target.rfind(api + "/", 0) == 0) {
        std::string rest = target.substr(api.size() + 1);
        const std::string leaf = "/routing";
        // For "x1/routing" the last 8 characters match and the id left is "x1". The leaf must be
        // preceded by something, so a bare "/routing" is looked up as an id.
        const bool bRouting = rest.size() > leaf.size() && rest.compare(rest.size() - leaf.size(), leaf.size(), leaf) == 0;
        if (bRouting) rest.resize(rest.size() - leaf.size());
        const WebSwitcherState* s = nullptr;
        for (const WebSwitcherState& each : switchers)
            if (each.strId == rest) {
                s = &each;
                break;
            }
        // Looked up before the method and the token are checked, so an unknown id gives 404
        // whatever was asked.
        if (!s) return Reply(404, ErrorBody("not found", "no switcher has that id"));
        if (!bRouting) {
            if (!bRead) return MethodNotAllowed("GET");
            return Reply(200, Dump(StateObject(*s)));
        }
        if (request.method != "PUT") return MethodNotAllowed("PUT");
        // Only a change asks for the token, and the body is not parsed until it has been accepted.
        if (!Authorised(request.authorization, token)) {
            WebRoute r = Reply(401, ErrorBody("unauthorized", "a change needs the token (Authorization: Bearer ...)"));
            r.bAuthenticate = true;
            return r;
        }
        const int routing = ParseRoutingBody(std::string(request.body));
        if (routing < 0) return Reply(400, ErrorBody("bad request", "the body must be {\"routing\":\"A\"} or {\"routing\":\"B\"}"));
        WebRoute r;
        r.eKind = WebRoute::Kind::Routing;
        r.strId = rest;
        r.nRouting = routing;
        return r;
    }
    return Reply(404, ErrorBody("not found", "nothing is served at this path"));
}

// A 504 means that the request was sent but not acknowledged, so the device may have switched all
// the same. Both 409 answers mean that nothing was sent; their error text tells them apart.
WebRoute WebRoutingAnswer(const WebRoutingResult& r) {
    switch (r.eOutcome) {
        case WebRoutingOutcome::Acknowledged: return Reply(200, Dump(StateObject(r.state)));
        case WebRoutingOutcome::NotConnected: return Reply(409, ErrorBody("not connected", r.strReason));
        case WebRoutingOutcome::NoAnswer: return Reply(504, ErrorBody("no answer", r.strReason));
        case WebRoutingOutcome::Unknown: return Reply(404, ErrorBody("not found", r.strReason));
        case WebRoutingOutcome::Refused: break;
    }
    return Reply(409, ErrorBody("refused", r.strReason));
}

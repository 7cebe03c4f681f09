// The page and the HTTP API of mq5830d (docs/http.md), on Boost.Beast: one thread of its
// own runs every web client with asynchronous reads and writes, so a slow or stalled
// client holds nothing but its own buffers, and never the server's loop or another client.
// The server hands its switchers over as values (SetSwitchers, Update, Log, from any
// thread); a change of routing goes to the server through CWebBackend, whose answer comes
// back by callback.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "web/WebBackend.h"
#include "web/WebConfig.h"

// Limits on what a client may send and how long it may take.
constexpr size_t WEB_HEADER_LIMIT = 8 * 1024;   // the request line and every header
constexpr size_t WEB_BODY_LIMIT = 1024;         // a routing request is a few bytes
constexpr int WEB_READ_TIMEOUT_MS = 15000;      // a request arrives whole within this
constexpr int WEB_WRITE_TIMEOUT_MS = 15000;     // a client takes an answer or an event within this
constexpr size_t WEB_EVENT_BACKLOG = 256 * 1024;  // bytes of events a client may fall behind
constexpr int WEB_KEEPALIVE_MS = 15000;         // a comment on the event stream while all is quiet
constexpr size_t WEB_MAX_CLIENTS = 256;         // connections at once; more are closed at once
constexpr size_t WEB_LOG_LINES = 50;            // the recent events a new page is shown
// Ours: a routing request is answered 504 past this, whatever the link does. The link
// itself gives up sooner on a device that stays silent (then the answer is 504 at once).
constexpr int WEB_SWITCH_DEADLINE_MS = 10000;

// The page's folder when the configuration names none (set by the build to the installed one).
const char* WebDefaultRoot();

class CWebServer {
public:
    CWebServer(WebConfig config, CWebBackend& backend);
    ~CWebServer();  // stops
    CWebServer(const CWebServer&) = delete;
    CWebServer& operator=(const CWebServer&) = delete;

    // Binds and starts the web thread: 1, or 0 with the reason in `error`.
    int Start(std::string& error);
    void Stop();
    int Port() const;  // the port bound (the configured one, or the system's choice for 0)

    // From any thread; none of them waits for a web client.
    void SetSwitchers(std::vector<WebSwitcherState> switchers);
    void Update(WebSwitcherState state);
    void Log(std::string id, std::string text);

    struct Impl;  // the web thread's state (WebServer.cpp)

private:
    std::shared_ptr<Impl> m_p;
};

// Both sides of the token compared in time that depends on their lengths only.
bool WebTokenEquals(const std::string& given, const std::string& expected);
// The routing of a request's body {"routing":"A"} or {"routing":"B"}; -1 for anything else.
int ParseRoutingBody(const std::string& body);
// A switcher as the API shows it.
std::string WebStateJson(const WebSwitcherState& state);

// One request as the routing takes it, once Beast has parsed it within the limits above.
struct WebRequestView {
    std::string_view method;         // as sent: "GET", "PUT", ...
    std::string_view target;
    std::string_view host;           // the first Host header; empty: none
    std::string_view authorization;  // the first Authorization header; empty: none
    std::string_view body;
};
// The view of a request Beast has parsed (`http::request<http::string_body>`): it points
// into the request, which must outlive it.
template <class ParsedRequest>
WebRequestView WebRequestViewOf(const ParsedRequest& request) {
    const auto view = [](const auto& text) { return std::string_view(text.data(), text.size()); };
    return {view(request.method_string()), view(request.target()), view(request["Host"]),
            view(request["Authorization"]), request.body()};
}
// What the server does with a request: send an answer, a page's file or the event stream,
// or hand a change of routing to the backend. Decided from the request, the token and the
// switchers alone, so that it can be tried without a socket.
struct WebRoute {
    enum class Kind { Answer, File, Events, Routing };
    Kind eKind = Kind::Answer;
    int nStatus = 200;           // Answer: the status and its JSON body
    std::string strBody;
    bool bKeepAlive = true;      // Answer: the connection may stay open (if the client wants)
    std::string strAllow;        // Answer: the Allow header; empty: none
    bool bAuthenticate = false;  // Answer: WWW-Authenticate: Bearer
    std::string strFile;         // File: its name in the page's folder, and its type
    std::string strType;
    std::string strId;           // Routing: the switcher and the routing asked for
    int nRouting = 0;
};
WebRoute WebRouteRequest(const WebRequestView& request, const std::string& token,
                         const std::vector<WebSwitcherState>& switchers);
// The answer to a routing request, once its outcome has come.
WebRoute WebRoutingAnswer(const WebRoutingResult& result);

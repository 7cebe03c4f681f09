// libFuzzer target: a request to the web module's HTTP API as any client on the network may
// send it. The input is one flags byte and the request's bytes as they come over the
// connection; Beast's parser takes them with the server's own limits, and the routing
// decides on a fixed list of switchers, with or without a token, on a backend that answers
// at once with the outcome the flags choose. Whatever arrives, the server answers with a
// status it documents and a body that is valid JSON (valid UTF-8 too), takes a change of
// routing only by PUT to a switcher it serves, with {"routing":"A"|"B"} and, when a token is
// set, only with that token; and no Host but this machine's names passes without one.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "protocol/LinkBuffer.h"
#include "web/WebServer.h"

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr const char* TOKEN = "s3cret-token";

void Require(bool condition) {
    if (!condition) std::abort();
}

bool ValidJson(const std::string& text) { return !nlohmann::json::parse(text, nullptr, false).is_discarded(); }

// Answers at once with the outcome it was given, as the server does for a switcher that is
// not connected or an id it no longer serves.
class CFuzzBackend : public CWebBackend {
public:
    explicit CFuzzBackend(WebRoutingResult result) : m_result(std::move(result)) {}
    void RequestRouting(const std::string& id, int routing, std::function<void(WebRoutingResult)> done) override {
        WebRoutingResult r = m_result;
        r.state.strId = id;
        r.state.nRouting = routing;
        done(r);
    }

private:
    WebRoutingResult m_result;
};

std::vector<WebSwitcherState> Switchers() {
    WebSwitcherState hall;
    hall.strId = "hall";
    hall.strName = "Hall";
    hall.strLink = "tcp";
    hall.strTarget = "tcp 127.0.0.1:8899";
    hall.bOnline = hall.bKnown = true;
    hall.nRouting = 1;
    hall.strVersion = std::string("KQ-DV1.00\0\xff", 11);
    WebSwitcherState markup;
    markup.strId = "sim-2_x";
    markup.strName = "<img src=x onerror=alert(1)> \xe4\xb8\xad\xff";
    markup.strLink = "serial";
    markup.strTarget = "serial /dev/ttyUSB0";
    markup.strProblem = "open";
    return {hall, markup};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    const std::string token = (flags & 1) ? TOKEN : "";

    // As the session reads: the same limits; a request cut short waits for more (here: none comes).
    http::request_parser<http::string_body> parser;
    parser.header_limit(WEB_HEADER_LIMIT);
    parser.body_limit(WEB_BODY_LIMIT);
    parser.eager(true);
    boost::asio::const_buffer input(data + 1, size - 1);
    beast::error_code ec;
    while (input.size() > 0 && !parser.is_done()) {
        const size_t n = parser.put(input, ec);
        if (ec || n == 0) break;
        input += n;
    }
    if (!parser.is_done()) return 0;  // an error answer (400, 413, 431) or a read still waiting
    const http::request<http::string_body>& request = parser.get();

    const WebRequestView view = WebRequestViewOf(request);
    const std::vector<WebSwitcherState> switchers = Switchers();
    const WebRoute route = WebRouteRequest(view, token, switchers);
    const bool bRead = view.method == "GET" || view.method == "HEAD";

    switch (route.eKind) {
        case WebRoute::Kind::Answer: {
            static const std::set<int> statuses = {200, 400, 401, 404, 405, 421};
            Require(statuses.count(route.nStatus) == 1);
            Require(ValidJson(route.strBody));
            Require(route.nStatus != 200 || bRead);
            Require(route.bAuthenticate == (route.nStatus == 401));
            Require(route.nStatus != 401 || !token.empty());
            Require(route.nStatus != 421 || token.empty());
            Require(route.strAllow.empty() == (route.nStatus != 405));
            break;
        }
        case WebRoute::Kind::File:
            Require(bRead && !route.strFile.empty() && route.strFile.find('/') == std::string::npos);
            break;
        case WebRoute::Kind::Events:
            Require(view.method == "GET" && view.target == "/api/events");
            break;
        case WebRoute::Kind::Routing: {
            Require(view.method == "PUT");
            bool bServed = false;
            for (const WebSwitcherState& s : switchers) bServed = bServed || s.strId == route.strId;
            Require(bServed);
            Require(view.target == "/api/switchers/" + route.strId + "/routing");
            Require(route.nRouting == ParseRoutingBody(std::string(view.body)));
            Require(route.nRouting == ROUTING_A || route.nRouting == ROUTING_B);
            Require(token.empty() || view.authorization == std::string("Bearer ") + TOKEN);

            // The outcome the flags choose, with the request's own bytes as the device's text.
            WebRoutingResult result;
            result.eOutcome = static_cast<WebRoutingOutcome>((flags >> 1) % 5);
            result.strReason = std::string(view.target);
            result.state = switchers.front();
            result.state.strVersion = std::string(view.body);
            result.state.strName = std::string(view.host);
            CFuzzBackend backend(result);
            WebRoute answer;
            bool bCalled = false;
            backend.RequestRouting(route.strId, route.nRouting, [&](WebRoutingResult r) {
                answer = WebRoutingAnswer(r);
                bCalled = true;
            });
            Require(bCalled && answer.eKind == WebRoute::Kind::Answer);
            static const std::set<int> outcomes = {200, 404, 409, 504};
            Require(outcomes.count(answer.nStatus) == 1);
            Require(ValidJson(answer.strBody));
            break;
        }
    }
    Require(ValidJson(WebStateJson(switchers.back())));
    return 0;
}

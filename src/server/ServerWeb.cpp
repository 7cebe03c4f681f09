/*
 * Takes a routing request from the web thread to the server's loop and brings its outcome back.
 * RequestRouting posts a call that runs m_route; Wait parks the callback under the switcher's id
 * until Settled, LinkDown or Stop answers it. Changed compares a new state with the one kept in
 * m_last, so the page's log gets differences and not repeats.
 */
#include "server/ServerWeb.h"

#include "protocol/LinkBuffer.h"
#include "web/WebServer.h"

namespace {

const char* Word(int routing) { return routing == ROUTING_B ? "B" : "A"; }

}  // namespace

CServerWeb::CServerWeb(const WebConfig& config, PostFn post, RouteFn route)
    : m_post(std::move(post)), m_route(std::move(route)), m_pWeb(std::make_unique<CWebServer>(config, *this)) {}

CServerWeb::~CServerWeb() { Stop(); }

int CServerWeb::Start(std::vector<WebSwitcherState> switchers, std::string& error) {
    for (const WebSwitcherState& s : switchers) m_last[s.strId] = s;
    m_pWeb->SetSwitchers(std::move(switchers));
    return m_pWeb->Start(error);
}

void CServerWeb::Stop() {
    // Waiting callbacks are answered before the web server stops; clearing the map keeps a second
    // Stop, from the destructor, from answering them again.
    for (auto& [id, waiters] : m_waiting)
        for (Waiter& w : waiters) {
            WebRoutingResult r;
            r.eOutcome = WebRoutingOutcome::NotConnected;
            r.strReason = "the server is stopping";
            r.state = m_last[id];
            w.done(std::move(r));
        }
    m_waiting.clear();
    m_pWeb->Stop();
}

void CServerWeb::Changed(const WebSwitcherState& state) {
    WebSwitcherState& before = m_last[state.strId];
    // A short account of what changed, for the page's log of recent events.
    if (state.bOnline != before.bOnline) m_pWeb->Log(state.strId, state.bOnline ? "online" : "offline");
    // A switcher that goes offline with B and returns with B adds no routing line; returning with
    // A logs "routing A".
    if (state.bKnown && state.bOnline && (!before.bKnown || state.nRouting != before.nRouting))
        m_pWeb->Log(state.strId, std::string("routing ") + Word(state.nRouting));
    if (!state.strProblem.empty() && state.strProblem != before.strProblem) m_pWeb->Log(state.strId, state.strProblem);
    before = state;
    m_pWeb->Update(state);
}

void CServerWeb::Wait(const std::string& id, int routing, std::function<void(WebRoutingResult)> done) {
    m_waiting[id].push_back({routing, std::move(done)});
}

// With the list taken out first, a callback that calls Wait starts a new list instead of growing
// the one being walked.
std::vector<CServerWeb::Waiter> CServerWeb::TakeWaiters(const std::string& id) {
    std::vector<Waiter> waiters;
    if (const auto it = m_waiting.find(id); it != m_waiting.end()) {
        waiters = std::move(it->second);
        m_waiting.erase(it);
    }
    return waiters;
}

void CServerWeb::Settled(const WebSwitcherState& state) {
    for (Waiter& w : TakeWaiters(state.strId)) {
        WebRoutingResult r;
        r.state = state;
        // One acknowledgement answers the whole list: with waiters for A and then B and the device
        // at B, the first is refused, the second acknowledged.
        if (state.nRouting == w.nRouting) {
            r.eOutcome = WebRoutingOutcome::Acknowledged;
        } else {
            // Another request (MQTT, another browser) was taken after this one.
            r.eOutcome = WebRoutingOutcome::Refused;
            r.strReason = std::string("the device holds ") + Word(state.nRouting) + ": a later request went over this one";
        }
        w.done(std::move(r));
    }
}

void CServerWeb::LinkDown(const WebSwitcherState& state, const std::string& reason) {
    for (Waiter& w : TakeWaiters(state.strId)) {
        WebRoutingResult r;
        r.eOutcome = WebRoutingOutcome::NoAnswer;
        r.strReason = "the device did not acknowledge the switch" + (reason.empty() ? std::string() : " (" + reason + ")");
        r.state = state;
        w.done(std::move(r));
    }
}

void CServerWeb::RequestRouting(const std::string& id, int routing, std::function<void(WebRoutingResult)> done) {
    // The id is captured by value because the call may run after this one has returned; mutable
    // lets done be moved on.
    m_post([this, id, routing, done = std::move(done)]() mutable { m_route(id, routing, std::move(done)); });
}

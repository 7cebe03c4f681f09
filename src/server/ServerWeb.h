// The server's side of the page and the HTTP API: it implements what the web module asks
// of a server (CWebBackend) on the server's loop, and tells the web module each change.
// Everything here runs on the server's loop except RequestRouting, which the web thread
// calls and which only hands the request to the loop.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "web/WebBackend.h"
#include "web/WebConfig.h"

class CWebServer;

class CServerWeb : public CWebBackend {
public:
    // `post` hands a call to the server's loop; `route` runs there and starts the request.
    using PostFn = std::function<void(std::function<void()>)>;
    using RouteFn = std::function<void(const std::string& id, int routing, std::function<void(WebRoutingResult)> done)>;
    CServerWeb(const WebConfig& config, PostFn post, RouteFn route);
    ~CServerWeb() override;

    int Start(std::vector<WebSwitcherState> switchers, std::string& error);
    // Answers every request still waiting, then closes every web client.
    void Stop();

    // The loop: the switcher's state as it now is (published, a problem, online, offline).
    void Changed(const WebSwitcherState& state);
    // The loop: a switch was sent; `done` is answered by Settled or LinkDown.
    void Wait(const std::string& id, int routing, std::function<void(WebRoutingResult)> done);
    // The loop: the device acknowledged the switch under way; the state is what it holds now.
    void Settled(const WebSwitcherState& state);
    // The loop: the link closed with switches waiting: the device never acknowledged them.
    void LinkDown(const WebSwitcherState& state, const std::string& reason);

    void RequestRouting(const std::string& id, int routing, std::function<void(WebRoutingResult)> done) override;

private:
    struct Waiter {
        int nRouting;
        std::function<void(WebRoutingResult)> done;
    };
    PostFn m_post;
    RouteFn m_route;
    std::unique_ptr<CWebServer> m_pWeb;
    // The requests waiting on a switcher, taken out of the map.
    std::vector<Waiter> TakeWaiters(const std::string& id);
    std::map<std::string, std::vector<Waiter>> m_waiting;  // by switcher id
    std::map<std::string, WebSwitcherState> m_last;        // what the web was told, for its log
};
